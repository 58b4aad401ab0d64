/*
 * Pins down the path helpers, mostly through tables of inputs and expected texts: joining,
 * splitting, validating, classifying and resolving paths. Many of these rules work on the text
 * alone, and the functions differ on purpose in which separators they accept, so a table row often
 * marks the border between two of them. The tests of standard folders and user paths set
 * environment variables for a scope and must do so before the call they check. Those that touch
 * the disk work in a temporary folder or with entries of the system's user database.
 */
#include "pal/io/path.h"

#include "pal/io/file_system.h"
#include "support/temp_dir.h"

#include "pal/diagnostics/exception.h"
#include "support/trace_capture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_environment.h"

namespace {

using namespace Pal::IO;
using testing::StrEq;
using testing::ThrowsMessage;

using ScopedVariable = TestSupport::ScopedEnvironment;

// Gives an empty string when the user has no entry or no home folder, which is possible for a bare
// numeric user id. Callers must check for that.
std::string PasswdHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

struct JoinCase {
    std::string left, right, joined;
};

TEST(PathCombine, JoinsWithExactlyOneSeparator)
{
    const std::vector<JoinCase> cases = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"a/", "/b", "a/b"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"a//", "/b", "a//b"},        // only the one seam separator goes
        {"a\\b", "c\\d", "a/b/c/d"},  // backslashes become "/" once joined
        {"a\\", "b", "a//b"},         // a backslash does not count at the seam
        {"", "x\\y", "x\\y"},         // an empty side returns the other untouched
        {"x\\y", "", "x\\y"},
    };
    // Both functions share one table, so a change to the joining rule has to be made in both.
    for (const auto& c : cases) {
        EXPECT_EQ(Path::Combine(c.left, c.right), c.joined) << c.left << " + " << c.right;
        EXPECT_EQ(Path::CombineToPath(c.left, c.right).string(), c.joined) << c.left << " + " << c.right;
    }
}

TEST(PathNormalize, ReplacesBackslashesOnly)
{
    // Doubled separators and the "." and ".." components stay: this replaces characters and does
    // not simplify the path.
    EXPECT_EQ(Path::Normalize(std::string("a\\b\\\\c/./../d")), "a/b//c/./../d");
    const std::string kept = "C:\\x";
    EXPECT_EQ(Path::Normalize(kept), "C:/x");
    EXPECT_EQ(kept, "C:\\x");
}

struct SplitCase {
    std::string path, directory, name, extension;
};

TEST(PathSplitPath, DividesAtTheLastSeparatorAndDot)
{
    // The directory ends at the last separator of either kind, and the extension is what follows
    // the last dot, without the dot. "/x/y.tar.gz" gives "/x", "y.tar" and "gz". The root keeps
    // its slash, a name that starts with its only dot is all extension, and "name." looks the same
    // as "name" afterwards.
    const std::vector<SplitCase> cases = {
        {"/x/y.tar.gz", "/x", "y.tar", "gz"},
        {"/y", "/", "y", ""},
        {"y", "", "y", ""},
        {"a\\b\\c.txt", "a\\b", "c", "txt"},
        {"a/b\\c", "a/b", "c", ""},
        {"dir/.profile", "dir", "", "profile"},
        {"dir/", "dir", "", ""},
        {"name.", "", "name", ""},
    };
    for (const auto& c : cases) {
        // Filled with "x" so that an output the function leaves untouched fails the comparison
        // with an empty string.
        std::string directory = "x", name = "x", extension = "x";
        Path::SplitPath(c.path, &directory, &name, &extension);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

// The outputs are emptied before the exception is thrown, so a caller that catches it does not
// find old values in them.
TEST(PathSplitPath, EmptyPathFailsAfterClearingTheOutputs)
{
    std::string directory = "x", name = "x", extension = "x";
    EXPECT_THAT([&] { Path::SplitPath("", &directory, &name, &extension); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Path is empty")));
    EXPECT_EQ(directory + name + extension, "");
}

TEST(PathSplitPath, OutputsNotWantedMayBeNull)
{
    std::string directory;
    Path::SplitPath("/a/b.c", &directory, nullptr, nullptr);
    EXPECT_EQ(directory, "/a");
}

struct TextCase {
    std::string input, output;
};

TEST(PathGetDirectoryName, IgnoresOneTrailingSlash)
{
    // One trailing slash is dropped, then the text is cut at the last slash. "/a//" becomes "/a/"
    // and then "/a"; "/a/b/" becomes "/a/b" and then "/a". The root is its own directory.
    const std::vector<TextCase> cases = {
        {"/a/b/", "/a"}, {"/a/b", "/a"}, {"/", "/"}, {"b", ""}, {"/a", "/"},
        {"a/b", "a"},    {"a\\b", ""},    // backslashes are no separators here
        {"//", "/"},     {"/a//", "/a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::GetDirectoryName(c.input), c.output) << c.input;
    EXPECT_THAT([] { Path::GetDirectoryName(""); }, ThrowsMessage<Pal::RuntimeException>(StrEq("Path is empty")));
}

TEST(PathGetFileName, TakesTheLastComponent)
{
    // "/" is returned whole, but "//" loses one slash and has nothing after the other, so its name
    // is empty. A backslash is part of the name here.
    const std::vector<TextCase> cases = {
        {"/a/b/", "b"}, {"/a/b", "b"}, {"/", "/"}, {"", ""}, {"a", "a"}, {"a\\b", "a\\b"}, {"//", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::GetFileName(c.input), c.output) << c.input;
}

TEST(PathGetExtension, KeepsTheDot)
{
    // Unlike the extension from SplitPath, this one includes the dot. A dot in a folder name does
    // not count, as "/a.d/b" shows, and one trailing slash is ignored.
    const std::vector<TextCase> cases = {
        {"/a/b.txt", ".txt"}, {"/a/b", ""}, {"/a.d/b", ""}, {"/a/b.tar.gz", ".gz"}, {"/a/b.txt/", ".txt"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::GetExtension(c.input), c.output) << c.input;
}

TEST(PathGetFileNameStrict, ReturnsTheNameAfterEitherSeparator)
{
    // Both separators end a folder here, unlike in GetFileName, which returns "a\b" whole. The
    // bytes C3 A9 are a letter outside ASCII in valid UTF-8 and pass unchanged.
    const std::vector<TextCase> cases = {
        {"a/b.txt", "b.txt"}, {"a\\b.txt", "b.txt"}, {"b.txt", "b.txt"}, {"", ""},
        {"dir/\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"}, {"\\single", "single"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::GetFileNameStrict(c.input), c.output) << c.input;
}

TEST(PathGetFileNameStrict, RefusesCharactersUnsafeOnOtherSystems)
{
    // The string with the NUL needs its length of 3, otherwise it would end after "a". Two leading
    // backslashes are refused too, even when the name at the end is harmless.
    const std::vector<std::string> refused = {
        "a|b", "a\"b", "a<b", "a>b", "dir/a\tb", "a\nb", std::string("a\0b", 3), "\\\\server\\share\\file",
        "\\\\",
    };
    for (const auto& path : refused)
        EXPECT_THAT([&] { Path::GetFileNameStrict(path); },
                    ThrowsMessage<Pal::RuntimeException>(StrEq("Path has invalid characters")))
            << path;
}

// The name alone is judged: the folders above it answer for their own
// names, so that one of them does not refuse all it holds.
TEST(PathGetFileNameStrict, JudgesTheNameNotTheFoldersAboveIt)
{
    // The last row has folder bytes that are not valid UTF-8, and still passes, because the name
    // after the slash is "x".
    const std::vector<TextCase> cases = {
        {"say \"hi\"/a.txt", "a.txt"}, {"a|b/c", "c"}, {"<x>\\y", "y"}, {"tab\tdir/z", "z"},
        {"r\xE9sum\xE9/x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::GetFileNameStrict(c.input), c.output) << c.input;
    EXPECT_THAT([] { Path::GetFileNameStrict("fine/a|b"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Path has invalid characters")));
    // The exception to judging the name alone: two leading backslashes are refused although the
    // name would be "fine".
    EXPECT_THAT([] { Path::GetFileNameStrict("\\\\server/fine"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Path has invalid characters")));
}

TEST(PathGetFileNameStrict, TextThatIsNotUtf8FailsNamingThePathWithItsBytesEscaped)
{
    // The message shows the whole path, not just the name at fault. Within the quotes, a quote
    // becomes &" and an ampersand becomes &&, so the bytes FF, quote, ampersand read \xFF&"&&.
    const std::vector<TextCase> cases = {
        {"dir/\xFF.txt", "\"dir/\\xFF.txt\""},
        {"dir/\xC3", "\"dir/\\xC3\""},
        // Every byte outside printable ASCII, and the backslash, so that the
        // text reads back unambiguously; quotes as in every quoted path.
        {"\xC3\xA9\\\xFF\x01", "\"\\xC3\\xA9\\x5C\\xFF\\x01\""},
        {"\xFF\"&", "\"\\xFF&\"&&\""},
    };
    for (const auto& c : cases)
        EXPECT_THAT([&] { Path::GetFileNameStrict(c.input); },
                    ThrowsMessage<Pal::RuntimeException>(StrEq("Path is not valid UTF-8: " + c.output)))
            << c.input;
    // Checked from the front: the first fault found is the one reported.
    EXPECT_THAT([] { Path::GetFileNameStrict("a|\xFF"); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Path has invalid characters")));
}

TEST(PathFindNameFault, TellsWhatTheStrictNameWouldRefuse)
{
    struct Case {
        std::string text;
        Path::NameFault fault;
    };
    // Separators are no fault in this check. Where a text has two faults the first one decides:
    // "a|" before the byte FF reports the character, while FF before "|" reports the encoding.
    const std::vector<Case> cases = {
        {"", Path::NameFault::None},
        {"dir/\xC3\xA9t\xC3\xA9 & co.txt", Path::NameFault::None},
        {"a\\b", Path::NameFault::None},
        {"a|b", Path::NameFault::InvalidCharacters},
        {"a\x7f", Path::NameFault::None}, // as the strict name takes it
        {"a\tb", Path::NameFault::InvalidCharacters},
        {"\xFF", Path::NameFault::NotUtf8},
        {"a|\xFF", Path::NameFault::InvalidCharacters},
        {"\xFF|", Path::NameFault::NotUtf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Path::FindNameFault(c.text), c.fault) << c.text;
}

struct NumberedCase {
    std::string name;
    bool found;
    std::string prefix, number, suffix;
};

TEST(PathSplitNumberedFileName, FindsTheLastRunOfDigitsBeforeTheExtension)
{
    // The digits come from the last run before the last dot and need not touch it: "a1b.dpx"
    // splits into "a", "1" and "b.dpx". In "12.5.dpx" the run is "5", so "12." belongs to the
    // prefix. A name without a dot has no number, nor has ".123", whose digits follow its only
    // dot. The number stays text and keeps its leading zeros.
    const std::vector<NumberedCase> cases = {
        {"frame0012.dpx", true, "frame", "0012", ".dpx"},
        {"shot_v2_0100.exr", true, "shot_v2_", "0100", ".exr"},
        {"a1b.dpx", true, "a", "1", "b.dpx"},
        {"12.5.dpx", true, "12.", "5", ".dpx"},
        {"0042.tar.gz", true, "", "0042", ".tar.gz"},
        {"frame.dpx", false, "", "", ""},
        {".123", false, "", "", ""},
        {"frame0012", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& c : cases) {
        // On failure the outputs must be emptied as well, not left at their old values.
        std::string prefix = "x", number = "x", suffix = "x";
        EXPECT_EQ(Path::SplitNumberedFileName(c.name, &prefix, &number, &suffix), c.found) << c.name;
        EXPECT_EQ(prefix, c.prefix) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
        EXPECT_EQ(suffix, c.suffix) << c.name;
    }
}

TEST(PathSplitAbsolutePath, SplitsAfterTheFirstComponentAndTrims)
{
    struct Case {
        std::string path, root, rest;
    };
    // The root keeps its leading slash and the rest loses the slash between them. Blanks, tabs and
    // line ends are trimmed from both parts after the split, so "/Volumes \t" becomes "/Volumes"
    // and " Data/x \r\n" becomes "Data/x".
    const std::vector<Case> cases = {
        {"/Volumes/Data/x", "/Volumes", "Data/x"},
        {"/Volumes", "/Volumes", ""},
        {"/Volumes/", "/Volumes", ""},
        {"/Volumes \t/ Data/x \r\n", "/Volumes", "Data/x"},
        {"/", "/", ""},
    };
    for (const auto& c : cases) {
        std::string root = "x", rest = "x";
        Path::SplitAbsolutePath(c.path, &root, &rest);
        EXPECT_EQ(root, c.root) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

TEST(PathSplitAbsolutePath, FailuresQuoteThePath)
{
    // Quoting doubles an ampersand and puts one before a quote. "//server/share" does begin with a
    // slash, but its first component is empty and so cannot be a root.
    const std::vector<TextCase> cases = {
        {"Volumes/Data", "Full path is not absolute: \"Volumes/Data\""},
        {"", "Full path is not absolute: \"\""},
        {"a\"b&c", "Full path is not absolute: \"a&\"b&&c\""},
        {"//server/share", "Invalid path root: \"//server/share\""},
    };
    for (const auto& c : cases) {
        std::string root, rest;
        EXPECT_THAT([&] { Path::SplitAbsolutePath(c.input, &root, &rest); },
                    ThrowsMessage<Pal::RuntimeException>(StrEq(c.output)))
            << c.input;
    }
}

TEST(PathValidateRelativePath, AcceptsPathsThatStayBelowTheirFolder)
{
    // Two dots are refused only as a whole component, so "a..b", "..a", "b.." and "..." are
    // ordinary names. "1:x" and ":" pass because a drive needs a letter before the colon.
    const std::vector<std::string> accepted = {
        "", "a", ".", "a/b", "./a", "a..b", "..a", "a/b..", "...", "a/.../b", "a\\b", "1:x", ":",
        "\xC3\xA9t\xC3\xA9/x",
    };
    for (const auto& path : accepted)
        EXPECT_NO_THROW(Path::ValidateRelativePath(path)) << path;
}

TEST(PathValidateRelativePath, RefusalsSayWhy)
{
    const std::string drive = "Relative path cannot begin with a windows drive letter.";
    const std::string slash = "Relative path cannot begin with /";
    const std::string dots = "Cannot embed '..' in relative paths.";
    const std::string control = "Relative path cannot contain NUL or control characters.";
    // Rows with two faults fix which message wins: "C:/.." reports the drive and "/.." the slash.
    // "a/.." with a line end after it reports the control character. The byte 7F is refused here,
    // although the strict file name accepts it.
    const std::vector<TextCase> cases = {
        {"D:x", drive},      {"d:", drive},         {"C:/..", drive},  // the drive letter is tested first
        {"/a", slash},       {"/", slash},          {"/..", slash},
        {"\\a", slash},      {"\\tmp\\x\\outside.txt", slash}, {"\\", slash}, // either separator
        {"..", dots},        {"../a", dots},        {"a/..", dots},    {"a/../b", dots},
        {"a\\..\\b", dots},  {"..\\a", dots},       {"a/..\\b", dots}, {"a/..\n", control},
        {"a\nb", control},   {"a\tb", control},     {"a\x7f", control}, {std::string("a\0b", 3), control},
        {"x/\x1f", control},
    };
    for (const auto& c : cases)
        EXPECT_THAT([&] { Path::ValidateRelativePath(c.input); },
                    ThrowsMessage<Pal::RuntimeException>(StrEq(c.output)))
            << c.input;
}

TEST(PathShapeTests, RootsDrivesAndAbsolutePaths)
{
    struct Case {
        std::string path;
        bool root, drive, absolute;
    };
    // A root is a single separator of either kind, or a letter followed by ":/"; "C:\" is
    // therefore no root, though it has a drive. Absolute means a leading separator or a drive
    // letter. The letter must be ASCII, so neither "1:/" nor the two-byte letter counts as a
    // drive.
    const std::vector<Case> cases = {
        {"/", true, false, true},        {"\\", true, false, true},     {"C:/", true, true, true},
        {"z:/", true, true, true},       {"C:", false, true, true},     {"C:\\", false, true, true},
        {"C:/x", false, true, true},     {"1:/", false, false, false},  {"/a", false, false, true},
        {"\\a", false, false, true},     {"a", false, false, false},    {"", false, false, false},
        {"//", false, false, true},      {"\xC3\xA9:/", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Path::IsRootPath(c.path), c.root) << c.path;
        EXPECT_EQ(Path::HasDriveLetter(c.path), c.drive) << c.path;
        EXPECT_EQ(Path::IsAbsolutePath(c.path), c.absolute) << c.path;
    }
}

TEST(PathDotDirectories, OnlyExistingDirectoriesWhoseTextEndsInADot)
{
    TestSupport::TempDir temp;
    mkdir((temp / "name.").c_str(), 0755);
    mkdir((temp / "plain").c_str(), 0755);
    TestSupport::WriteFile(temp / "file.", "x");

    struct Case {
        std::string path;
        bool current, parent;
    };
    // The text must end in a dot and name an existing directory. "plain/.." meets both tests,
    // since two dots also end in one. "file." is not a directory and "missing." does not exist, so
    // both fail in spite of their dot.
    const std::vector<Case> cases = {
        {temp / ".", true, false},
        {temp / "plain/..", true, true},
        {temp / "name.", true, false},
        {temp / "plain", false, false},
        {temp / "file.", false, false},
        {temp / "missing.", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Path::IsCurrentDirectoryPath(c.path), c.current) << c.path;
        EXPECT_EQ(Path::IsDotDirectory(c.path), c.current) << c.path;
        EXPECT_EQ(Path::IsParentDirectoryPath(c.path), c.parent) << c.path;
    }
}

TEST(PathExecutable, NamesThisTestProgram)
{
    const std::string executable = Path::GetExecutablePath();
    // Ties the test to the name of the built program; renaming that program means changing it here
    // and below.
    EXPECT_EQ(Path::GetFileName(executable), "veltrane_tests");
    EXPECT_TRUE(FileSystem::IsFile(executable));
    EXPECT_EQ(Path::Combine(Path::GetExecutableDirectory(), "veltrane_tests"), executable);
}

TEST(PathStandardFolders, UserFolderPrefersAnAbsoluteXdgDataHome)
{
    // Stays in force for the whole test, while each block below sets its own XDG_DATA_HOME. A
    // relative or an empty value is ignored, and the folder then comes from HOME plus
    // .local/share.
    ScopedVariable home("HOME", "/home/tester");
    {
        ScopedVariable xdg("XDG_DATA_HOME", "/data/tester");
        EXPECT_EQ(Path::GetSpecialFolder(Path::FolderDomain::User), "/data/tester");
        EXPECT_EQ(Path::GetUserApplicationDataPath("Qov", "Veltrane"), "/data/tester/Qov/Veltrane");
    }
    {
        ScopedVariable xdg("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(Path::GetUserApplicationDataPath("Qov", "Veltrane"), "/home/tester/.local/share/Qov/Veltrane");
    }
    {
        ScopedVariable xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(Path::GetUserApplicationDataPath("Qov", "Veltrane"), "/home/tester/.local/share/Qov/Veltrane");
    }
}

TEST(PathStandardFolders, UserFolderFallsBackToHomeThenTheUserDatabase)
{
    ScopedVariable xdg("XDG_DATA_HOME", boost::none);
    {
        // The trailing slash must not show up doubled in the result.
        ScopedVariable home("HOME", "/home/tester/");
        EXPECT_EQ(Path::GetUserApplicationDataPath("Qov", "Veltrane"), "/home/tester/.local/share/Qov/Veltrane");
    }
    const std::string passwdHome = PasswdHome();
    if (passwdHome.empty())
        GTEST_SKIP() << "this user has no home folder in the user database";
    // A missing HOME and an empty one have to behave alike: both lead to the home folder in the
    // user database.
    for (const boost::optional<std::string>& value : {boost::optional<std::string>(), boost::optional<std::string>("")}) {
        ScopedVariable home("HOME", value);
        EXPECT_EQ(Path::GetUserApplicationDataPath("Qov", "Veltrane"),
                  Path::Combine(passwdHome, ".local/share/Qov/Veltrane"));
    }
}

TEST(PathStandardFolders, MachineFolderIsVarLibUnlessOverridden)
{
    {
        ScopedVariable machine("VELTRANE_MACHINE_DATA_DIR", boost::none);
        EXPECT_EQ(Path::GetMachineApplicationDataPath("Qov", "Veltrane"), "/var/lib/Qov/Veltrane");
    }
    {
        // The override replaces /var/lib alone; the company and product folders are still
        // appended, with one separator in spite of the trailing slash.
        ScopedVariable machine("VELTRANE_MACHINE_DATA_DIR", "/srv/state/");
        EXPECT_EQ(Path::GetMachineApplicationDataPath("Qov", "Veltrane"), "/srv/state/Qov/Veltrane");
    }
}

// Both folders lie in a fresh temporary folder and do not exist yet. Asking for the paths must
// leave it that way, so creating them is up to the caller.
TEST(PathStandardFolders, LookupsCreateNothing)
{
    TestSupport::TempDir temp;
    ScopedVariable xdg("XDG_DATA_HOME", temp / "user");
    ScopedVariable machine("VELTRANE_MACHINE_DATA_DIR", temp / "machine");
    EXPECT_EQ(Path::GetUserApplicationDataPath("Qov", "Veltrane"), temp / "user/Qov/Veltrane");
    EXPECT_EQ(Path::GetMachineApplicationDataPath("Qov", "Veltrane"), temp / "machine/Qov/Veltrane");
    EXPECT_FALSE(FileSystem::Exists(temp / "user"));
    EXPECT_FALSE(FileSystem::Exists(temp / "machine"));
}

TEST(PathStandardFolders, UnknownDomainFails)
{
    EXPECT_THAT([] { Path::GetSpecialFolder(static_cast<Path::FolderDomain>(0)); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Failed to get the OSType directory.")));
}

// The folder's canonical form, so that expectations survive symbolic links
// in the temporary root.
std::string Canonical(const std::string& path)
{
    // With a null buffer realpath allocates the result, which has to be released with free. It
    // returns null when the path cannot be resolved; the text is then used as it came, and freeing
    // null does nothing.
    char* resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return result;
}

TEST(PathResolveUserPath, ExpandsTheHomeFolderAndResolvesLinks)
{
    TestSupport::TempDir temp;
    // HOME is set to the resolved form because ResolveUserPath resolves links as well. A linked
    // temporary root would otherwise make the results differ from the expected text.
    const std::string home = Canonical(temp.Path());
    mkdir((temp / "real").c_str(), 0755);
    ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "link").c_str()), 0);
    ScopedVariable variable("HOME", home);

    // In the fourth row the backslashes first become slashes. The link leads to "real", its parent
    // is the home folder, and "real" below that is the result.
    const std::vector<TextCase> cases = {
        {"~", home},
        {"~/", home},
        {"~/link/", home + "/real"},
        {"~\\link\\.\\..\\real", home + "/real"},
        {"~/missing/x", home + "/missing/x"},  // nothing to resolve: the expanded text
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::ResolveUserPath(c.input, ""), c.output) << c.input;
}

TEST(PathResolveUserPath, NamedUsersComeFromTheUserDatabase)
{
    const passwd* root = getpwnam("root");
    if (root == nullptr || root->pw_dir == nullptr)
        GTEST_SKIP() << "no root entry in the user database";
    // Copied into a string of its own at once, because getpwnam returns shared storage that a
    // later lookup may overwrite.
    const std::string rootHome = Canonical(root->pw_dir);
    EXPECT_EQ(Path::ResolveUserPath("~root/veltrane-missing", ""), rootHome + "/veltrane-missing");
    // The second argument names the user whose home a bare "~" stands for; "~root" carries the
    // name in the text itself.
    EXPECT_EQ(Path::ResolveUserPath("~/veltrane-missing", "root"), rootHome + "/veltrane-missing");
}

TEST(PathResolveUserPath, UnknownUserFails)
{
    // Only the start of the message is compared, as the text after the colon is left open.
    EXPECT_THAT([] { Path::ResolveUserPath("~veltrane-no-such-user/x", ""); },
                ThrowsMessage<Pal::RuntimeException>(
                    testing::StartsWith("Failed to get the user home directory: ")));
}

TEST(PathResolveUserPath, MissingHomeFallsBackToTheRootWithATrace)
{
    ScopedVariable home("HOME", boost::none);
    // Has to exist before the call, or the trace would not be captured. With no HOME, "~" becomes
    // the root here, whereas the application data folder falls back to the user database.
    TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    EXPECT_EQ(Path::ResolveUserPath("~/veltrane-missing", ""), "/veltrane-missing");
    EXPECT_TRUE(traces.Contains("1:Unable to obtain home directory"));
}

TEST(PathResolveUserPath, OtherTextsAreTakenFromTheRoot)
{
    // Text without a leading slash gets one and is not taken from the current directory.
    // Separators are unified and a trailing slash is dropped even if nothing exists at the path.
    // An empty text and a drive root come back unchanged. The /tmp row compares with the resolved
    // form, since /tmp may itself be a link.
    const std::vector<TextCase> cases = {
        {"", ""},
        {"veltrane-missing\\x", "/veltrane-missing/x"},
        {"/veltrane-missing/x/", "/veltrane-missing/x"},
        {"//", "/"},
        {"/", "/"},
        {"C:/", "C:/"},
        {"/tmp/../tmp/", Canonical("/tmp")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Path::ResolveUserPath(c.input, ""), c.output) << c.input;
}

} // namespace
