/*
 * Checks how XML documents are printed, loaded and saved. Most tests build the same small request
 * with BuildRequest and compare it with RequestText, so the two have to change together. Save
 * tests pass a pair in braces: the permissions for a new file, then whether the save goes through
 * a temporary file and a rename. Files are made in a temporary folder of the test's own, and the
 * umask and the current folder, which belong to the whole process, are put back after use.
 */
#include "pal/xml/xml_document.h"

#include "pal/diagnostics/exception.h"
#include "pal/xml/xml_attributes.h"
#include "pal/xml/xml_new_element.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

// What a request looks like: nested elements, attributes, an empty element.
void BuildRequest(tinyxml2::XMLDocument& document)
{
    // An element is linked to its parent when its scope ends, so the document is complete only
    // after this function returns. Locals go in reverse order: options joins request, request
    // joins data, and data joins the document last.
    Pal::Xml::XmlNewElement data(&document, "data");
    Pal::Xml::SetStringAttribute("version", "1.0", data.Element());
    Pal::Xml::XmlNewElement request(data.Element(), "request");
    // The ampersand and the quotes are there to make the printer escape them, as &amp; and &quot;
    // in RequestText.
    Pal::Xml::SetStringAttribute("name", "list & \"more\"", request.Element());
    Pal::Xml::SetInt32Attribute("protocolVersion", 1, request.Element());
    {
        Pal::Xml::XmlNewElement items(request.Element(), "items");
        {
            // The inner block ends this scope before the second item starts. Were both open
            // together, the later one would be linked first and the two would print in the other
            // order.
            Pal::Xml::XmlNewElement item(items.Element(), "item");
            Pal::Xml::SetBoolAttribute("recursive", true, item.Element());
        }
        Pal::Xml::XmlNewElement item(items.Element(), "item");
    }
    // Opened after the items block has closed. With items still open, options would be linked
    // first and printed above it.
    Pal::Xml::XmlNewElement empty(request.Element(), "options");
}

// The expected form has four blanks for each level, true written as 1, childless elements closed
// in one tag, and a line feed after the root.
const char* const RequestText = "<data version=\"1.0\">\n"
                                "    <request name=\"list &amp; &quot;more&quot;\" protocolVersion=\"1\">\n"
                                "        <items>\n"
                                "            <item recursive=\"1\"/>\n"
                                "            <item/>\n"
                                "        </items>\n"
                                "        <options/>\n"
                                "    </request>\n"
                                "</data>\n";

// Masking with 07777 drops the file type bits, so a regular file's 0100644 becomes 0644. A failed
// stat gives -1, which equals no mode, so a missing file fails the comparison.
int ModeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// The iterator leaves out the entries . and .. but promises no order. The callers here expect a
// single name, so the result is not sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(XmlDocumentToString, PrintsIndentedWithALineFeedAfterTheRoot)
{
    tinyxml2::XMLDocument document;
    BuildRequest(document);
    EXPECT_EQ(Pal::Xml::DocumentToString(document), RequestText);
}

TEST(XmlDocumentToString, AddsNothingTheDocumentDoesNotHold)
{
    tinyxml2::XMLDocument empty;
    EXPECT_EQ(Pal::Xml::DocumentToString(empty), "");

    tinyxml2::XMLDocument declared;
    // The declaration is printed because it was parsed. BuildRequest adds none, and RequestText
    // accordingly starts at the root.
    ASSERT_EQ(declared.Parse("<?xml version=\"1.0\"?><data/>"), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(Pal::Xml::DocumentToString(declared), "<?xml version=\"1.0\"?>\n<data/>\n");
}

TEST(XmlNodeToString, PrintsOneSubtree)
{
    tinyxml2::XMLDocument document;
    BuildRequest(document);
    const tinyxml2::XMLElement* items = document.RootElement()->FirstChildElement("request")->FirstChildElement("items");
    // Indentation starts at zero for the chosen node, although items lies two levels deep in its
    // document.
    EXPECT_EQ(Pal::Xml::NodeToString(items), "<items>\n    <item recursive=\"1\"/>\n    <item/>\n</items>\n");
}

TEST(XmlLoadFile, ReadsAWellFormedFile)
{
    TestSupport::TempDir temp;
    TestSupport::WriteFile(temp / "in.xml", RequestText);
    tinyxml2::XMLDocument document;
    Pal::Xml::LoadFile(temp / "in.xml", document);
    EXPECT_EQ(Pal::Xml::DocumentToString(document), RequestText);
}

// A folder counts as not found even though the path exists. A file that can be opened but holds no
// well-formed document, even an empty one, gets the other text.
TEST(XmlLoadFile, FailuresHaveTheirOwnTexts)
{
    TestSupport::TempDir temp;
    TestSupport::WriteFile(temp / "broken.xml", "<data><open></data>");
    TestSupport::WriteFile(temp / "empty.xml", "");
    ASSERT_EQ(mkdir((temp / "folder.xml").c_str(), 0755), 0);
    struct Case {
        std::string path, message;
    };
    const std::vector<Case> cases = {
        {temp / "missing.xml", "File not found."},
        {temp / "folder.xml", "File not found."},
        {"", "File not found."},
        {temp / "broken.xml", "Could not load XML file."},
        {temp / "empty.xml", "Could not load XML file."},
    };
    for (const auto& c : cases) {
        // A new document for each case keeps the error state of one load out of the next.
        tinyxml2::XMLDocument document;
        EXPECT_THAT([&] { Pal::Xml::LoadFile(c.path, document); },
                    ThrowsMessage<Pal::RuntimeException>(StrEq(c.message)))
            << c.path;
    }
}

TEST(XmlSaveFile, WritesThePrintedFormAndReplacesTheOldContent)
{
    TestSupport::TempDir temp;
    const std::string path = temp / "out.xml";
    // The old content is far longer than the new, so a save that did not truncate the file would
    // leave a tail of x behind the root.
    TestSupport::WriteFile(path, std::string(10000, 'x'));
    tinyxml2::XMLDocument document;
    BuildRequest(document);
    Pal::Xml::SaveFile(document, path);
    EXPECT_EQ(TestSupport::ReadFile(path), RequestText);

    tinyxml2::XMLDocument loaded;
    Pal::Xml::LoadFile(path, loaded);
    EXPECT_EQ(Pal::Xml::DocumentToString(loaded), RequestText);
}

TEST(XmlSaveFile, PermissionsApplyToFilesItCreates)
{
    TestSupport::TempDir temp;
    // Fixed so that the expected modes do not depend on who runs the test. With 022 the group and
    // others lose write permission, while 0600 passes through unchanged.
    const mode_t mask = umask(022);
    tinyxml2::XMLDocument document;
    BuildRequest(document);

    Pal::Xml::SaveFile(document, temp / "plain.xml");
    EXPECT_EQ(ModeOf(temp / "plain.xml"), 0644);

    Pal::Xml::SaveFile(document, temp / "secret.xml", {0600, false});
    EXPECT_EQ(ModeOf(temp / "secret.xml"), 0600);

    // In place, an existing file keeps its own permissions.
    chmod((temp / "plain.xml").c_str(), 0640);
    // The requested 0600 is ignored here because the file already exists with 0640.
    Pal::Xml::SaveFile(document, temp / "plain.xml", {0600, false});
    EXPECT_EQ(ModeOf(temp / "plain.xml"), 0640);
    umask(mask);
}

TEST(XmlSaveFile, AtomicReplacementSwapsInANewFile)
{
    TestSupport::TempDir temp;
    const std::string path = temp / "accounts.xml";
    TestSupport::WriteFile(path, "<old/>\n");
    chmod(path.c_str(), 0644);
    // A reader that opened the old file keeps reading the old document.
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    tinyxml2::XMLDocument document;
    BuildRequest(document);
    // Unlike a save in place, this gives the path the requested 0600 although the old file had
    // 0644, because a new file takes over the name.
    Pal::Xml::SaveFile(document, path, {0600, true});

    EXPECT_EQ(TestSupport::ReadFile(path), RequestText);
    EXPECT_EQ(ModeOf(path), 0600);
    char old[16] = {};
    // The open descriptor still refers to the replaced file, whose text is 7 bytes long. The
    // zeroed 16-byte buffer leaves a terminator after them for the string comparison.
    EXPECT_EQ(read(reader, old, sizeof old), 7);
    EXPECT_STREQ(old, "<old/>\n");
    close(reader);
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"accounts.xml"}));
}

TEST(XmlSaveFile, AtomicSaveWorksInTheCurrentFolder)
{
    TestSupport::TempDir temp;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.Path());
    tinyxml2::XMLDocument document;
    BuildRequest(document);
    // The path has no folder part, so the temporary file's place cannot be read from it.
    Pal::Xml::SaveFile(document, "bare.xml", {0600, true});
    std::filesystem::current_path(previous);
    EXPECT_EQ(TestSupport::ReadFile(temp / "bare.xml"), RequestText);
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"bare.xml"}));
}

TEST(XmlSaveFile, FailedSavesLeaveNoTemporaryFile)
{
    TestSupport::TempDir temp;
    tinyxml2::XMLDocument document;
    BuildRequest(document);
    EXPECT_THAT([&] { Pal::Xml::SaveFile(document, temp / "missing/out.xml", {0644, false}); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Cannot open FILE*.")));
    // Only the start of the message is compared, so the reason after the colon may vary between
    // systems.
    EXPECT_THAT([&] { Pal::Xml::SaveFile(document, temp / "missing/out.xml", {0644, true}); },
                ThrowsMessage<Pal::RuntimeException>(
                    StartsWith("Cannot create a temporary file for \"" + temp / "missing/out.xml\": ")));

    // A folder in the way: the rename fails and the folder stays.
    ASSERT_EQ(mkdir((temp / "taken").c_str(), 0755), 0);
    EXPECT_THAT([&] { Pal::Xml::SaveFile(document, temp / "taken", {0600, true}); },
                ThrowsMessage<Pal::RuntimeException>(StartsWith("Cannot replace file \"" + temp / "taken\": ")));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "taken"));
    // The one remaining name shows that the temporary file was removed after the failed rename,
    // and that no folder "missing" was created by the earlier saves.
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"taken"}));
}

TEST(XmlSaveFile, WriteErrorsAreReported)
{
    // On Linux this device opens normally but refuses writes as if the disk were full. The
    // document is small enough to sit in a stream buffer, so the error may surface only when the
    // buffer is flushed.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    tinyxml2::XMLDocument document;
    BuildRequest(document);
    EXPECT_THAT([&] { Pal::Xml::SaveFile(document, "/dev/full"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Could not save XML file.")));
}

} // namespace
