/*
 * Checks how the command line of the import tool is read, how its usage text ends the process, and
 * how the password is cleared from argument memory. Parse flattens an outcome, the options or a
 * thrown exception into one string, so a single table can hold successes and failures side by
 * side. The usage test needs a child process, because the function it calls exits. The wiping test
 * works on raw character pointers, as a main function would receive them.
 */
#include "apps/account-import/import_options.h"
#include "support/command_line_words.h"

#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::Rosterfeed;
using TestSupport::Words;

// The outcome and the options as one text, or the failure.
std::string Parse(const std::vector<std::string>& words)
{
    // ParseCommandLine expects the program name in front, as in argv. With no further words the
    // source file stays empty, so this first word is not taken for one.
    std::vector<std::string> arguments{"rosterfeed"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    ImportOptions options;
    try {
        const ParseOutcome outcome = ParseCommandLine(arguments, &options);
        if (outcome == ParseOutcome::HelpRequested)
            return "help";
        // The fields are shown for a missing outcome too, so a case also pins down what had been
        // read by then: "--username a" without a file gives "missing user=a password=p file=".
        const std::string fields = "user=" + options.username + " password=" + options.password +
                                   " file=" + options.sourceFile + (options.replace ? " replace" : "");
        return (outcome == ParseOutcome::Import ? "import " : "missing ") + fields;
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
}

struct ImportOptionsCase {
    std::vector<std::string> words;
    std::string expected;
};

TEST(ImportOptions, ReadsTheCommandLine)
{
    // Long options match in any case, but "-H" does not mean "-h": a word with one dash that is
    // not a help word becomes the source file, and a later file replaces an earlier one. An option
    // takes the next word as its value whatever it looks like. So in "--username --password f" the
    // user is "--password", f is the file, and the password stays empty, which counts as missing.
    const std::vector<ImportOptionsCase> cases = {
        {{}, "missing user= password= file="},
        {{"f.csv", "--username", "admin", "--password", "pw"}, "import user=admin password=pw file=f.csv"},
        {{"--USERNAME", "admin", "--Password", "pw", "f.csv", "--REPLACE"},
         "import user=admin password=pw file=f.csv replace"},
        {{"-H", "--username", "a", "--password", "p"}, "import user=a password=p file=-H"},
        {{"-x", "--username", "a", "--password", "p"}, "import user=a password=p file=-x"},
        {{"first.csv", "second.csv", "--username", "a", "--password", "p"},
         "import user=a password=p file=second.csv"},
        {{"--password", "--replace", "--username", "a", "f"}, "import user=a password=--replace file=f"},
        {{"--username", "--password", "f"}, "missing user=--password password= file=f"},
        {{"--password", "", "--username", "a", "f"}, "missing user=a password= file=f"},
        {{"--username", "a", "--password", "p"}, "missing user=a password=p file="},
        {{"--x"}, "invalid_argument: Unknown option: --x"},
        {{"f", "--username"}, "runtime_error: Not enough arguments supplied for --username"},
        {{"f", "--username", "a", "--PASSWORD"}, "runtime_error: Not enough arguments supplied for --PASSWORD"},
        {{"--HELP"}, "help"},
        {{"-h"}, "help"},
        {{"-?"}, "help"},
        {{"/?"}, "help"},
        {{"--username", "a", "--password", "p", "f", "--help"}, "help"},
        {{"-h", "--bogus"}, "help"}, // help ends the walk
        {{"--bogus", "-h"}, "invalid_argument: Unknown option: --bogus"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.words), c.expected) << Words(c.words);
}

TEST(ImportOptions, UsageEndsTheProcessWithItsCode)
{
    EXPECT_EQ(UsageText(), "Usage: source_file --username name --password password [--replace] \n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Standard output goes where the death test can see it.
    const char* usage = "Usage: source_file --username name --password password .--replace. \n";
    // A death test matches its pattern against what the child writes to standard error, so
    // descriptor 1 is first pointed at 2. The dots in the pattern stand for the square brackets,
    // which a regular expression could read as a character set.
    EXPECT_EXIT((::dup2(2, 1), ShowUsageAndExit(0)), testing::ExitedWithCode(0), usage);
    EXPECT_EXIT((::dup2(2, 1), ShowUsageAndExit(1)), testing::ExitedWithCode(1), usage);
}

TEST(ImportOptions, WipesThePasswordFromTheArgumentMemory)
{
    // The words mix an option name used as a value, an option in capitals with a real password,
    // and a last option with no value after it.
    std::vector<std::string> words = {"rosterfeed", "--username", "--password", "--PASSWORD", "secret",
                                      "f.csv",      "--password"};
    // The pointers lead into the strings' own buffers, so words must not change size afterwards.
    // No null pointer ends the list; the count alone bounds it.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    WipePasswordArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(argv[2], "--password"); // a user name, not the option
    // The length is given because a string built from the pointer alone would stop at the first
    // zero byte and hide any letters left behind it.
    EXPECT_EQ(std::string(argv[4], 6), std::string(6, '\0'));
    EXPECT_STREQ(argv[5], "f.csv");
    EXPECT_STREQ(argv[6], "--password");
}

} // namespace
