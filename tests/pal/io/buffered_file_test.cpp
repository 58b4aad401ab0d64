/*
 * Exercises a file object from opening to moving and closing, together with static helpers that
 * read or write a file in one call. Most checks compare the bytes on disk or the exact failure
 * text; the open flags are taken from what the kernel reports under /proc, independent of the
 * object's own account. Page-aligned buffers feed the direct I/O checks, which are skipped where
 * the file system has no such mode. Files are often opened in inner scopes, because the destructor
 * has to close them before the content is read back.
 */
#include "pal/io/buffered_file.h"

#include "support/temp_dir.h"
#include "tests/pal/io/file_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using Pal::IO::File;
using namespace FileTestSupport;

namespace {

// The host's status flags of the one descriptor of this process that is
// open on the path, as /proc reports them; -1 when there is none.
int HostFlagsOfOpenFile(const std::string& path)
{
    // The links in /proc/self/fd show resolved paths, so the wanted path is resolved as well. This
    // throws when the path does not exist, so callers may ask only about files that are on disk.
    const std::string wanted = boost::filesystem::canonical(path).string();
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
        boost::system::error_code error;
        // A descriptor may be gone by the time its link is read; the error code turns that into a
        // skipped entry instead of an exception.
        const auto target = boost::filesystem::read_symlink(entry.path(), error);
        if (error || target.string() != wanted)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        // The file consists of names followed by values, so reading word by word finds "flags:"
        // and then its number. That number is octal: on x86 Linux "02002" becomes 1026, which is
        // O_APPEND with O_RDWR.
        while (info >> key) {
            if (key == "flags:") {
                std::string octal;
                info >> octal;
                return static_cast<int>(std::stol(octal, nullptr, 8));
            }
        }
    }
    return -1;
}

TEST(FileOpen, ModeLettersChooseTheOpenFlags)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "f";
    struct Case {
        const char* mode;
        int accessMode;
        int statusBits;
    };
    // A plus sign widens access only next to a letter: alone it opens for reading, just as "r"
    // does, while "r+", "w+" and "a+" open for both directions.
    const Case cases[] = {
        {"r", O_RDONLY, 0},
        {"+", O_RDONLY, 0},
        {"r+", O_RDWR, 0},
        {"w", O_WRONLY, 0},
        {"w+", O_RDWR, 0},
        {"a", O_WRONLY, O_APPEND},
        {"a+", O_RDWR, O_APPEND},
        {"ws", O_WRONLY, O_SYNC},
        {"r+s", O_RDWR, O_SYNC},
    };
    for (const auto& c : cases) {
        TestSupport::WriteFile(path, "x");
        File file(path, c.mode);
        const int flags = HostFlagsOfOpenFile(path);
        EXPECT_EQ(flags & O_ACCMODE, c.accessMode) << c.mode;
        // On Linux O_SYNC contains the bit of O_DSYNC, so comparing the whole value also catches a
        // file opened with the weaker flag alone.
        EXPECT_EQ(flags & (O_APPEND | O_SYNC), c.statusBits) << c.mode;
    }
}

TEST(FileOpen, WriteModesCreateOrEmptyAndAppendModesAddAtTheEnd)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "data";
    {
        File file(path, "w");
        file.Write(std::string("first"));
    }
    // The umask applies to a newly created file: 022 leaves 0644, and 077 would leave 0600.
    EXPECT_EQ(ModeOf(path), 0644 & ~CurrentUmask());
    {
        File file(path, "a");
        // O_APPEND moves each write to the end whatever the position is. Without it the five bytes
        // of "+more" would replace the five of "first".
        file.Seek(0);
        file.Write(std::string("+more"));
    }
    EXPECT_EQ(TestSupport::ReadFile(path), "first+more");
    {
        File file(path, "w+");
        char buffer[8];
        // Opening with "w+" has emptied the file, so the read meets the end at once and reports 0
        // instead of failing.
        EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    }
    EXPECT_EQ(TestSupport::ReadFile(path), "");
}

TEST(FileOpen, RefusedArgumentsAndModes)
{
    TestSupport::TempDir dir;
    // The name holds the characters that quoting changes. In failure texts a quote becomes &" and
    // an ampersand becomes &&, so this name reads a &"b&" && c.
    const std::string path = dir / "a \"b\" & c";
    TestSupport::WriteFile(path, "x");
    File file(path, "r");
    EXPECT_EQ(FailureOf([&] { file.Open("", "r"); }), "Filename not specified");
    EXPECT_EQ(FailureOf([&] { file.Open(path, ""); }), "Mode not specified");
    EXPECT_TRUE(file.IsOpen()); // refused before anything was closed

    EXPECT_EQ(FailureOf([&] { file.Open(path, "rb"); }),
              "Unexpected file mode for file \"" + dir.Path() + "/a &\"b&\" && c\"");
    EXPECT_FALSE(file.IsOpen()); // the first file is closed all the same
}

TEST(FileOpen, ASecondOpenClosesTheFirstFileEvenWhenItFails)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "a", "a");
    File file(dir / "a", "r");
    EXPECT_EQ(FailureOf([&] { file.Open(dir / "missing", "r"); }), "Cannot open file \"" + dir.Path() + "/missing\"");
    EXPECT_FALSE(file.IsOpen());
    // IsOpen only tells what the object believes; asking the kernel shows that the descriptor was
    // not leaked.
    EXPECT_EQ(HostFlagsOfOpenFile(dir / "a"), -1);
    // ...and what it remembered went with it.
    EXPECT_EQ(FailureOf([&] { file.Write(std::string("x")); }), "File '\"\"' is not open for writing");
}

TEST(FileOpen, ConstructorPassesTheOpenFailureOn)
{
    TestSupport::TempDir dir;
    EXPECT_EQ(FailureOf([&] { File file(dir / "missing", "r"); }), "Cannot open file \"" + dir.Path() + "/missing\"");
}

TEST(FileReadWrite, RoundTripAndRefusals)
{
    TestSupport::TempDir dir;
    File file(dir / "rw", "w+");
    file.Write(std::vector<char>{'a', 'b', 'c'});
    file.Write(std::vector<char>{}); // nothing to write is no failure
    // The position moves back from 3 to 1, so two bytes remain. The read asks for eight and
    // returns 2: a short count at the end of the file is no failure.
    ASSERT_TRUE(file.Seek(1));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_TRUE(file.SetLength(1));

    // These arguments are refused while the file is open, so the texts differ from those for a
    // closed file below.
    EXPECT_EQ(FailureOf([&] { file.Write(nullptr, 1); }), "Invalid write buffer");
    EXPECT_EQ(FailureOf([&] { file.Write("x", -1); }), "Cannot write a negative number of bytes.");
    EXPECT_EQ(FailureOf([&] { file.Read(nullptr, 1); }), "Invalid read buffer");

    file.Close();
    // Closing twice is allowed and has no further effect.
    file.Close();
    EXPECT_EQ(FailureOf([&] { file.Read(buffer, 1); }), "File '\"\"' is not open for reading");
    EXPECT_EQ(FailureOf([&] { file.Write("x", 1); }), "File '\"\"' is not open for writing");
    // On a closed file Seek and SetLength return false, whereas Read and Write throw.
    EXPECT_FALSE(file.Seek(0));
    EXPECT_FALSE(file.SetLength(0));
}

TEST(FileLifetime, MovingHandsTheFileOver)
{
    TestSupport::TempDir dir;
    File first(dir / "1", "w");
    File second(dir / "2", "w");
    // The target gives up its own file "2" and takes over "1"; the source is left closed but
    // usable.
    second = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(HostFlagsOfOpenFile(dir / "2"), -1); // the target's own file was closed
    second.Write(std::string("one"));
    File third(std::move(second));
    EXPECT_FALSE(second.IsOpen());
    // The write position travels with the file, so "!" lands behind "one" although a different
    // object wrote that.
    third.Write(std::string("!"));
    third.Close();
    EXPECT_EQ(TestSupport::ReadFile(dir / "1"), "one!");
    first = File(); // a moved-from file can be assigned to again
    EXPECT_FALSE(first.IsOpen());
}

TEST(FileAlignment, EnsureIoAlignedNamesWhatIsOff)
{
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    Pal::PageAlignedBuffer memory(page * 2);
    char* buffer = BytesOf(memory);
    // The result is the number of whole pages: 0 bytes give 0 and two pages give 2.
    EXPECT_EQ(File::EnsureIoAligned(buffer, 0), 0);
    EXPECT_EQ(File::EnsureIoAligned(buffer, page * 2), 2);
    EXPECT_EQ(FailureOf([&] { File::EnsureIoAligned(buffer, 100); }),
              "Buffer size 100 not I/O aligned; alignment =" + std::to_string(page) + " modulo =100");
    // Here the size is a whole page and the address is off, so the modulo is that of the address:
    // 8 bytes past a page boundary leave 8. In the case before, the modulo 100 came from the size.
    EXPECT_EQ(FailureOf([&] { File::EnsureIoAligned(buffer + 8, page); }),
              "Buffer size " + std::to_string(page) + " I/O aligned; alignment =" + std::to_string(page) +
                  " modulo =8");
}

TEST(FileAlignment, DirectFilesMoveWholePagesOnly)
{
    TestSupport::TempDir dir;
    if (IsOnTmpfs(dir.Path()))
        GTEST_SKIP() << "the test folder lies on tmpfs, which has no direct I/O";
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    Pal::PageAlignedBuffer memory(page * 2);
    char* buffer = BytesOf(memory);
    const std::string path = dir / "direct";
    {
        File file(path, "wd");
        EXPECT_EQ(HostFlagsOfOpenFile(path) & (O_DIRECT | O_ACCMODE), O_DIRECT | O_WRONLY);
        EXPECT_EQ(FailureOf([&] { file.Write(buffer, 100); }),
                  "Buffer size 100 not I/O aligned; alignment =" + std::to_string(page) + " modulo =100");
        std::memset(buffer, 'd', static_cast<std::size_t>(page) * 2);
        file.Write(buffer, page * 2);
    }
    // Exactly two pages also prove that the refused write of 100 bytes put nothing into the file.
    EXPECT_EQ(TestSupport::ReadFile(path), std::string(static_cast<std::size_t>(page) * 2, 'd'));
    File file(path, "rd");
    // Clearing the buffer makes sure that a 'd' found in its last byte came from the read and not
    // from the earlier fill.
    std::memset(buffer, 0, static_cast<std::size_t>(page) * 2);
    EXPECT_EQ(file.Read(buffer, page * 2), page * 2);
    EXPECT_EQ(buffer[page * 2 - 1], 'd');
    EXPECT_EQ(FailureOf([&] { file.Read(buffer + 1, page); }),
              "Buffer size " + std::to_string(page) + " I/O aligned; alignment =" + std::to_string(page) +
                  " modulo =1");
}

TEST(FileWholeFile, WritersCreateReplaceAndAppend)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "whole";
    File::WriteAllText(path, "");
    EXPECT_TRUE(boost::filesystem::is_regular_file(path));
    EXPECT_EQ(ModeOf(path), 0644 & ~CurrentUmask());
    File::WriteAllText(path, "long old content");
    // The new text is shorter than the old one, so a writer that did not cut the file first would
    // leave "newg old content".
    File::WriteAllText(path, "new");
    EXPECT_EQ(TestSupport::ReadFile(path), "new");
    File::WriteAllText(path, "");
    EXPECT_EQ(TestSupport::ReadFile(path), "");
    File::WriteAllBytes(path, std::vector<char>{'1', '\0', '2'});
    // An octal escape takes at most three digits, so the literal is '1', a zero byte and '2'. The
    // length has to be given because the constructor would otherwise stop at the zero byte.
    EXPECT_EQ(File::ReadAllText(path), std::string("1\0002", 3)); // zero bytes stay
    EXPECT_EQ(File::ReadAllBytes(path).size(), 3u);

    const std::string log = dir / "log";
    File::AppendAllText(log, "");
    EXPECT_FALSE(boost::filesystem::exists(log)); // an empty text touches nothing
    File::AppendAllText(log, "a\n");
    File::AppendAllText(log, "b\n");
    EXPECT_EQ(TestSupport::ReadFile(log), "a\nb\n");
}

TEST(FileWholeFile, WritersReportFailures)
{
    TestSupport::TempDir dir;
    EXPECT_EQ(FailureOf([&] { File::WriteAllText(dir / "no/such/folder", "x"); }),
              "Cannot open file \"" + dir.Path() + "/no/such/folder\"");
    EXPECT_EQ(FailureOf([&] { File::AppendAllText(dir.Path(), "x"); }), "Cannot open file \"" + dir.Path() + "\"");
}

TEST(FileWholeFile, ReadAllLinesSplitsAtLineFeeds)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "lines";
    struct Case {
        std::string bytes;
        bool skipEmpty;
        std::vector<std::string> lines;
    };
    // Each line feed ends a line and nothing else does: a carriage return stays in the text,
    // "\n\n" makes two empty lines, and a final feed starts no further one. With skipEmpty the
    // empty lines are dropped, but "a\r" stays because it is not empty.
    const Case cases[] = {
        {"a\r\n\nb", true, {"a\r", "b"}},
        {"a\r\n\nb", false, {"a\r", "", "b"}},
        {"a\nb\n", false, {"a", "b"}}, // no empty last line
        {"\n\n", false, {"", ""}},
        {"", false, {}},
        {"only", true, {"only"}},
    };
    for (const auto& c : cases) {
        TestSupport::WriteFile(path, c.bytes);
        EXPECT_EQ(File::ReadAllLines(path, c.skipEmpty), c.lines) << c.bytes;
    }
}

TEST(FileWholeFile, MissingFiles)
{
    TestSupport::TempDir dir;
    // Reading lines treats a missing file as one without lines, while reading its text throws.
    EXPECT_TRUE(File::ReadAllLines(dir / "missing").empty());
    EXPECT_EQ(FailureOf([&] { File::ReadAllText(dir / "missing"); }), "Cannot open file \"" + dir.Path() + "/missing\"");
    TestSupport::WriteFile(dir / "empty", "");
    EXPECT_EQ(File::ReadAllText(dir / "empty"), "");
}

// A file that opens but cannot be read is a failure naming it, never an
// empty or a cut-off content; a size the system cannot tell does not
// stop the reading short.
TEST(FileWholeFile, ReadersFailWhenTheOpenedFileCannotBeRead)
{
    TestSupport::TempDir dir;
    // Linux lets a folder be opened for reading and refuses only the read, so the failure arises
    // after a successful open.
    const std::string inDirectory = "Cannot read file \"" + dir.Path() + "\": Is a directory";
    EXPECT_EQ(FailureOf([&] { File::ReadAllBytes(dir.Path()); }), inDirectory);
    EXPECT_EQ(FailureOf([&] { File::ReadAllLines(dir.Path()); }), inDirectory);
    // Its first page is never mapped: the read fails with an I/O error.
    const std::string memory = "/proc/self/mem";
    const std::string inMemory = "Cannot read file \"" + memory + "\": Input/output error";
    EXPECT_EQ(FailureOf([&] { File::ReadAllText(memory); }), inMemory);
    EXPECT_EQ(FailureOf([&] { File::ReadAllLines(memory); }), inMemory);

    // Files under /proc report a size of 0. A reader that sized its buffer by that would return an
    // empty text, so the start and a later line are both checked.
    const std::string status = File::ReadAllText("/proc/self/status");
    EXPECT_EQ(status.rfind("Name:", 0), 0u);
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    EXPECT_GT(File::ReadAllLines("/proc/self/status").size(), 5u);
}

} // namespace
