/*
 * Checks how lists of file entries, paths, resume offsets, difference indexes and relative paths
 * become XML child elements and are read back. A test usually fills a Written, compares its exact
 * text, then passes it through Received to the matching reader and expects the original list.
 * Literal XML covers input the writers would not produce, such as missing or negative attributes.
 * FailureOf turns a refused read into text that is compared in full, so rewording a message breaks
 * these tests. Attribute order, indentation and percent-encoding are pinned in the same way.
 */
#include "core/common/rpc/file_lists.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Types::IO::RelativeFileInformation;
using Veltrane::Core::Types::IO::ResumeData;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

Pal::Time::UtcDateTime At(const std::string& text) { return Pal::Time::UtcDateTime::Parse(text); }

// Covers the full text of two entries, the round trip, and the empty list.
TEST(FileLists, FileInformationsAreWrittenAsFileDataItems)
{
    // The first entry is chosen to strain the format: its name holds a slash, a space and a plus,
    // and its size of 5000000000 does not fit in 32 bits. The second is a directory dated at the
    // epoch, so its size and time are both zero and must still be written.
    const std::vector<RelativeFileInformation> files = {
        RelativeFileInformation("dir/a b+c.txt", 5000000000, 0644, At("2016-05-04T10:20:30"), false),
        RelativeFileInformation("dir", 0, 0755, At("1970-01-01T00:00:00"), true),
    };
    Written written;
    Rpc::WriteFileInformations(files, written.Element());
    // Permissions are octal in the source but decimal in the XML: 0644 becomes 420 and 0755
    // becomes 493. The time is in whole seconds since 1970, so 2016-05-04T10:20:30 becomes
    // 1462357230. The slash, space and plus in the name become %2F, %20 and %2B.
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <fileInformations>\n"
                              "        <fileData name=\"dir%2Fa%20b%2Bc.txt\" isDirectory=\"0\" permissions=\"420\" "
                              "size=\"5000000000\" lastModifiedTime=\"1462357230\"/>\n"
                              "        <fileData name=\"dir\" isDirectory=\"1\" permissions=\"493\" size=\"0\" "
                              "lastModifiedTime=\"0\"/>\n"
                              "    </fileInformations>\n"
                              "</m>\n");
    // The temporary Received lives until the end of the full expression, so the read finishes
    // before it is destroyed.
    EXPECT_EQ(Rpc::ReadFileInformations(Received(written).Element()), files);

    Written empty;
    Rpc::WriteFileInformations({}, empty.Element());
    // An empty list still writes its container. Without that element the reader would fail instead
    // of returning an empty list.
    EXPECT_EQ(empty.Text(), "<m>\n    <fileInformations/>\n</m>\n");
    EXPECT_TRUE(Rpc::ReadFileInformations(Received(empty).Element()).empty());
}

TEST(FileLists, FileDataReadsTimesAsSecondsSince1970AndDerivesTheParentEntry)
{
    // The unknown element between the two items is skipped, which is why two entries are expected
    // from three children. The first item also leaves out permissions, and the read still
    // succeeds.
    const Received received("<m><fileInformations>"
                            "<fileData name=\"x/..\" isDirectory=\"1\" size=\"0\" lastModifiedTime=\"0\"/>"
                            "<other/>"
                            "<fileData name=\"f\" isDirectory=\"no\" permissions=\"-1\" size=\"3\" "
                            "lastModifiedTime=\"86401\"/>"
                            "</fileInformations></m>");
    const std::vector<RelativeFileInformation> files = Rpc::ReadFileInformations(received.Element());
    ASSERT_EQ(files.size(), 2u);
    // The parent flag has no attribute of its own; it follows from the name ending in "..".
    EXPECT_TRUE(files[0].IsParentDirectory());
    EXPECT_EQ(files[0].GetLastWriteTime(), At("1970-01-01T00:00:00"));
    EXPECT_FALSE(files[1].IsDirectory());
    // Unlike size and time, a negative permissions value is not refused but read as 0.
    EXPECT_EQ(files[1].GetPermissions(), 0u);
    // 86401 is one day of 86400 seconds plus one second, hence 00:00:01 on 2 January.
    EXPECT_EQ(files[1].GetLastWriteTime(), At("1970-01-02T00:00:01"));
}

TEST(FileLists, FileDataRefusals)
{
    struct Case {
        std::string item;
        std::string failure;
    };
    // Each item breaks one rule: a negative time, a negative size, or one of the three required
    // attributes left out. None of them gives isDirectory or permissions, and no failure mentions
    // those two.
    const std::vector<Case> cases = {
        {"<fileData name=\"f\" size=\"1\" lastModifiedTime=\"-1\"/>", "Invalid state."},
        {"<fileData name=\"f\" size=\"-1\" lastModifiedTime=\"0\"/>",
         "Invalid file size -1 for 'f', cannot be negative."},
        {"<fileData size=\"1\" lastModifiedTime=\"0\"/>", "String attribute missing: name"},
        {"<fileData name=\"f\" lastModifiedTime=\"0\"/>", "Int64 attribute missing: size"},
        {"<fileData name=\"f\" size=\"1\"/>", "Int64 attribute missing: lastModifiedTime"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] {
                      Rpc::ReadFileInformations(Received("<m><fileInformations>" + c.item + "</fileInformations></m>")
                                                    .Element());
                  }),
                  c.failure)
            << c.item;
    // A missing container is a failure, whereas an empty one reads as an empty list.
    EXPECT_EQ(FailureOf([] { Rpc::ReadFileInformations(Received("<m/>").Element()); }),
              "File information list missing from response");
}

TEST(FileLists, TheListsTakeAnotherContainerName)
{
    // Both lists go under the same parent element, so each reader has to find its own container by
    // the name it is given.
    Written written;
    Rpc::WriteFileInformations({RelativeFileInformation("a", false)}, written.Element(), "sources");
    Rpc::WriteResumeDataList({ResumeData(0, 4096)}, written.Element(), "resumes");
    EXPECT_EQ(Rpc::ReadFileInformations(Received(written).Element(), "sources").size(), 1u);
    EXPECT_EQ(Rpc::ReadResumeDataList(Received(written).Element(), "resumes").size(), 1u);
    // The entries are there under "sources", but the default name does not match it, so the read
    // fails as if there were no list.
    EXPECT_EQ(FailureOf([&] { Rpc::ReadFileInformations(Received(written).Element()); }),
              "File information list missing from response");
}

// These items share the fileInformations container with the file entries but use path elements
// that carry only a name.
TEST(FileLists, PathsOfADownloadArePathItemsWithAName)
{
    Written written;
    // The second path holds a bare percent sign, which must itself be written as %25 so that
    // decoding gives "d%" again.
    Rpc::WriteFileInformationPaths({"a b/c", "d%"}, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <fileInformations>\n"
                              "        <path name=\"a%20b%2Fc\"/>\n"
                              "        <path name=\"d%25\"/>\n"
                              "    </fileInformations>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadFileInformationPaths(Received(written).Element()), (std::vector<std::string>{"a b/c", "d%"}));
    EXPECT_EQ(FailureOf([] { Rpc::ReadFileInformationPaths(Received("<m/>").Element()); }),
              "Paths missing from response");
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadFileInformationPaths(Received("<m><fileInformations><path/></fileInformations></m>").Element());
              }),
              "String attribute missing: name");
}

TEST(FileLists, ResumeDataListsRoundTripAndRefuseNegativeOffsets)
{
    Written written;
    // The index is stored explicitly and need not be consecutive: 0 is followed by 3. An offset of
    // 0 is written out, not dropped.
    Rpc::WriteResumeDataList({ResumeData(0, 8192), ResumeData(3, 0)}, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <resumeDataList>\n"
                              "        <resumeData index=\"0\" resumeOffset=\"8192\"/>\n"
                              "        <resumeData index=\"3\" resumeOffset=\"0\"/>\n"
                              "    </resumeDataList>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadResumeDataList(Received(written).Element()),
              (std::vector<ResumeData>{ResumeData(0, 8192), ResumeData(3, 0)}));

    // A missing index reads as 0, while a missing resumeOffset is refused further down.
    EXPECT_EQ(Rpc::ReadResumeDataList(
                  Received("<m><resumeDataList><resumeData resumeOffset=\"4096\"/></resumeDataList></m>").Element()),
              std::vector<ResumeData>{ResumeData(0, 4096)});
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadResumeDataList(
                      Received("<m><resumeDataList><resumeData index=\"1\" resumeOffset=\"-4096\"/></resumeDataList></m>")
                          .Element());
              }),
              "Invalid resumeOffset -4096, cannot be negative.");
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadResumeDataList(Received("<m><resumeDataList><resumeData/></resumeDataList></m>").Element());
              }),
              "Int64 attribute missing: resumeOffset");
    // The comparison is exact, including the two spaces before "missing" that this reader's
    // message has.
    EXPECT_EQ(FailureOf([] { Rpc::ReadResumeDataList(Received("<m/>").Element()); }),
              "File information list  missing from response");
}

TEST(FileLists, FileDifferencesAreIndexes)
{
    Written written;
    // The indexes are deliberately not ascending, so the test fails if writing or reading sorts
    // them.
    Rpc::WriteFileDifferenceDataList({2, 0}, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <fileDifferenceDataList>\n"
                              "        <fileDifferenceData index=\"2\"/>\n"
                              "        <fileDifferenceData index=\"0\"/>\n"
                              "    </fileDifferenceDataList>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadFileDifferenceDataList(Received(written).Element()), (std::vector<std::int32_t>{2, 0}));
    // As with resume data, an item without an index counts as index 0.
    EXPECT_EQ(Rpc::ReadFileDifferenceDataList(
                  Received("<m><fileDifferenceDataList><fileDifferenceData/></fileDifferenceDataList></m>").Element()),
              std::vector<std::int32_t>{0});
    EXPECT_EQ(FailureOf([] { Rpc::ReadFileDifferenceDataList(Received("<m/>").Element()); }),
              "File information list missing from response");
}

TEST(FileLists, RelativePathsCarryTheirPathInValue)
{
    Written written;
    // The empty path keeps its place in the list as value="". An empty value is therefore valid,
    // while an absent value attribute is refused below.
    Rpc::WriteRelativePaths({"a/b c", ""}, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <relativePaths>\n"
                              "        <relativePath value=\"a%2Fb%20c\"/>\n"
                              "        <relativePath value=\"\"/>\n"
                              "    </relativePaths>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadRelativePaths(Received(written).Element()), (std::vector<std::string>{"a/b c", ""}));
    // This reader words a missing container differently from the other lists.
    EXPECT_EQ(FailureOf([] { Rpc::ReadRelativePaths(Received("<m/>").Element()); }),
              "Null pointer: relativePathsTag missing from response");
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadRelativePaths(Received("<m><relativePaths><relativePath/></relativePaths></m>").Element());
              }),
              "String attribute missing: value");
}

} // namespace
