// The two files a user hands DornavellCopy: the password file and the
// source list. The input's first byte picks the file (bit 0: the source
// list) and whether group and others may read it (bit 1); the rest is the
// file. Read directly, each must give what its lines say, by rules the
// harness applies on its own; read through the command line, the password
// is the one read.

#include "apps/transfer-client/command_line_files.h"
#include "apps/transfer-client/command_line_options.h"
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Client = Veltrane::Applications::DornavellCopy;

// The file's lines: each up to a line feed, without it and one carriage
// return before it; a last line without a line feed counts.
std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Frame ranges of many thousands of names cost only their size.
bool HasLongNumber(const std::string& bytes)
{
    std::size_t digits = 0;
    for (const char c : bytes) {
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 4)
            return true;
    }
    return false;
}

// Parses the command line; false when it fails as the program reports
// failures (its own errors, the usage text, and the library's failures,
// such as a drive letter in a remote path).
bool Parses(Client::CommandLineOptions& options, const std::vector<std::string>& arguments)
{
    std::ostringstream diagnostics;
    try {
        options.Parse(arguments, diagnostics);
        return true;
    } catch (const std::exception&) {
    }
    return false;
}

void CheckPasswordFile(const std::string& path, const std::string& bytes, bool othersMayRead)
{
    const std::vector<std::string> lines = Lines(bytes);
    std::ostringstream warnings;
    const auto password = Client::ReadPasswordFile(path, warnings);
    FuzzSupport::Expect(lines.empty() ? !password : password && *password == lines.front(),
                        "the password is the file's first line");
    FuzzSupport::Expect(othersMayRead == (warnings.str().find(path) != std::string::npos),
                        "a password file that others may read is warned of, naming it");

    Client::CommandLineOptions options;
    if (Parses(options, {"DornavellCopy", "--passwordFile", path, "--list", "alice@host:/Files"}))
        FuzzSupport::Expect(password ? options.credentials.password == *password
                                     : options.credentials.password.empty(),
                            "the command line takes the password file's password");
}

void CheckSourceList(const std::string& path, const std::string& bytes)
{
    std::vector<std::string> expected;
    for (const std::string& line : Lines(bytes)) {
        if (!line.empty() && line[0] != '#' && !std::isspace(static_cast<unsigned char>(line[0])))
            expected.push_back(line);
    }
    FuzzSupport::Expect(Client::ReadSourceListFile(path) == expected,
                        "the sources are the lines that are neither empty, a comment nor indented");
    if (HasLongNumber(bytes))
        return;
    Client::CommandLineOptions options;
    Parses(options, {"DornavellCopy", "-f", path, "alice@host:/Files/incoming"});
}

std::vector<FuzzSupport::Seed> MakeSeeds();

} // namespace

VELTRANE_FUZZ_SEED_WRITER(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    const std::uint8_t choice = input.Byte();
    const bool sourceList = (choice & 1) != 0;
    const bool othersMayRead = (choice & 2) != 0;
    const std::string bytes = input.Rest();
    const std::string path = FuzzSupport::WriteInputFile(sourceList ? "sources.txt" : "password.txt", bytes);
    ::chmod(path.c_str(), othersMayRead ? 0644 : 0600);
    if (sourceList)
        CheckSourceList(path, bytes);
    else
        CheckPasswordFile(path, bytes, othersMayRead);
    return 0;
}

// Seeds: files as users write them, with the line ends of both systems.
namespace {

std::vector<FuzzSupport::Seed> MakeSeeds()
{
    const auto of = [](std::uint8_t choice, const std::string& bytes) {
        return std::string(1, static_cast<char>(choice)) + bytes;
    };
    const TestSupport::TempDir tree;
    TestSupport::WriteFile(tree / "photos/a.jpg", "a");
    TestSupport::WriteFile(tree / "photos/b.jpg", "b");
    const std::string sources = tree / "photos/a.jpg\n" + tree / "photos/b.jpg\n";
    return {
        {"password", of(0, "alice's password\n")},
        {"password_with_crlf_and_more_lines", of(0, "secret\r\nsecond line\r\n")},
        {"password_without_a_line_end", of(0, "secret")},
        {"password_empty_line", of(0, "\n")},
        {"password_readable_by_others", of(2, "secret\n")},
        {"password_file_empty", of(0, "")},
        {"sources", of(1, sources)},
        {"sources_with_comments_blanks_and_crlf",
         of(1, "# photos\r\n\r\n  indented\r\n" + tree / "photos/a.jpg\r\n\tTab\r\n")},
        {"sources_remote", of(1, "alice@host:/Files/one\nalice@host:/Files/two")},
        {"sources_frames", of(1, tree / "photos/frame[0001..0003].jpg\n")},
    };
}

} // namespace
