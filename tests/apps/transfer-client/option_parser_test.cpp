/*
 * Checks the command-line parser in two ways. Where long names are given in full, the same
 * arguments go through it and through glibc's getopt_long_only, and both results are reduced to
 * one comparable record of options, messages and operands. Where the two differ on purpose, the
 * expected record is written out by hand. The glibc side works on process-wide state (standard
 * error, an environment variable and getopt's globals), so these parses must not run at the same
 * time as other threads that use them.
 */
#include "apps/transfer-client/option_parser.h"
#include "support/command_line_words.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using TestSupport::Words;

// Options with a short letter use that letter as their code, so "-v" and "--verbose" report the
// same event. The others start at 300, above any character code, and cannot collide with a letter.
// Two spellings may share one code, as 301 shows.
const std::vector<LongOption> Table = {
    {"help", false, 'h'},  {"verbose", false, 'v'},   {"recursive", false, 'r'}, {"file", true, 'f'},
    {"list", false, 'l'},  {"password", true, 300},   {"socketBuffer", true, 301}, {"socketbuffer", true, 301},
    {"udp", false, 302},   {"udpMtu", true, 303},
};
// A colon after a letter means that it takes a value. The '?' is listed as a letter of its own,
// and its code, 63, is also the one reported for an error.
const std::string ShortOptions = "?hvrf:l";

// What one parse did: each option met as "code=value", the parser's
// messages, and the arguments left over.
struct ParseRun {
    // In the order met, with errors included as "63=".
    std::vector<std::string> options;
    std::string messages;
    // The program name, the first argument, is not among them.
    std::vector<std::string> operands;
};

// An option without a value leaves nothing after the sign: 'v' is 118, so it becomes "118=".
std::string Event(int code, const std::string& value)
{
    return std::to_string(code) + "=" + value;
}

ParseRun ParseWithOurs(const std::vector<std::string>& arguments, OptionOrdering ordering)
{
    ParseRun run;
    std::ostringstream messages;
    // The callback fills the options while the parse is still running; the operands are known only
    // when it returns.
    run.operands = ParseOptionList(arguments, Table, ShortOptions, ordering, messages,
                                   [&](int code, const std::string& value) { run.options.push_back(Event(code, value)); });
    run.messages = messages.str();
    return run;
}

// glibc's getopt_long_only over the same table, its messages caught from
// standard error.
ParseRun ParseWithGlibc(const std::vector<std::string>& arguments, OptionOrdering ordering)
{
    // The entries borrow their name pointers from Table, which outlives the call. The null flag
    // pointer makes getopt return the entry's code instead of storing it somewhere.
    std::vector<option> table;
    for (const auto& entry : Table)
        table.push_back({entry.name.c_str(), entry.takesValue ? required_argument : no_argument, nullptr, entry.code});
    // getopt finds the end of the table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});
    // A copy, because getopt wants pointers to non-const text. It reorders only the pointers in
    // argv, never these strings.
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Must come before the first getopt call, which reads the variable once when it starts a new
    // scan.
    if (ordering == OptionOrdering::RequireOrder)
        ::setenv("POSIXLY_CORRECT", "1", 1);
    std::FILE* captured = std::tmpfile();
    // Text still buffered from earlier would otherwise end up in the captured file.
    std::fflush(stderr);
    const int savedError = ::dup(2);
    ::dup2(::fileno(captured), 2);

    ParseRun run;
    optind = 0; // a full new start, the environment read again
    int index = 0;
    // An unknown option or a missing value returns '?' and the loop goes on, so one run can record
    // several errors. A null optarg becomes an empty value, as our parser reports it.
    for (int code; (code = getopt_long_only(static_cast<int>(words.size()), argv.data(), ShortOptions.c_str(),
                                            table.data(), &index)) != -1;)
        run.options.push_back(Event(code, optarg != nullptr ? optarg : ""));
    // Read from argv and not from words: when permuting, getopt has moved the operand pointers to
    // the end, and optind is the first of them.
    for (int i = optind; i < static_cast<int>(words.size()); ++i)
        run.operands.push_back(argv[static_cast<std::size_t>(i)]);

    // Pushes the messages into the file while descriptor 2 still leads there; only then is the
    // real standard error put back.
    std::fflush(stderr);
    ::dup2(savedError, 2);
    ::close(savedError);
    ::unsetenv("POSIXLY_CORRECT");
    // The duplicated descriptor shares its file position with this stream, so the position is now
    // behind the last message.
    std::rewind(captured);
    for (int c; (c = std::fgetc(captured)) != EOF;)
        run.messages.push_back(static_cast<char>(c));
    std::fclose(captured);
    return run;
}

// Command lines on which glibc and we must agree: every long name given in
// full, so glibc's abbreviations never come into play.
TEST(OptionParser, FollowsGlibcWhereNamesAreGivenInFull)
{
    // The comparison sees glibc's messages at all.
    ASSERT_EQ(ParseWithGlibc({"prog", "--bogus"}, OptionOrdering::Permute).messages,
              "prog: unrecognized option '--bogus'\n");
    // Each line is parsed in both orderings. For "a -v b --file x c", permuting gives the options
    // "118=" and "102=x" with the operands a, b, c; in the other ordering there are no options and
    // all six words are operands.
    const std::vector<std::vector<std::string>> cases = {
        {"prog"},
        {"prog", "-v", "--recursive", "-list"},
        {"prog", "a", "-v", "b", "--file", "x", "c"},   // operands move behind the options
        {"prog", "a", "--", "-v", "b"},                 // "--" ends the options
        {"prog", "-", "-v"},                            // "-" alone is an operand
        {"prog", "--file=x", "-file=y", "--file", "-z"}, // a value may begin with "-"
        {"prog", "--file="},
        {"prog", "-vrl", "-fvalue", "-vf", "next"},     // clusters, attached and detached values
        {"prog", "-password", "secret", "--socketbuffer=2"},
        {"prog", "--bogus", "-bogus", "--bogus=3", "-x", "---x"},
        {"prog", "-vx", "-rxl"},                        // unknown letters inside a cluster
        {"prog", "--udp=1", "-udp=1", "--recursive=yes"},
        {"prog", "--password"},
        {"prog", "-f"},
        {"prog", "-vf"},
        {"prog", "-?", "-h", "-l:"},
        {"prog", "a", "b", "-v", "--", "c", "-d"},
        {"./path/to/prog", "--bogus"},                 // the program name as invoked
    };
    for (const auto ordering : {OptionOrdering::Permute, OptionOrdering::RequireOrder}) {
        for (const auto& arguments : cases) {
            const ParseRun ours = ParseWithOurs(arguments, ordering);
            const ParseRun glibc = ParseWithGlibc(arguments, ordering);
            EXPECT_EQ(ours.options, glibc.options) << Words(arguments);
            EXPECT_EQ(ours.messages, glibc.messages) << Words(arguments);
            EXPECT_EQ(ours.operands, glibc.operands) << Words(arguments);
        }
    }
}

struct FullNameCase {
    std::vector<std::string> arguments;
    std::vector<std::string> options;
    std::string messages;
};

// Where glibc would take an abbreviation, a name given in part is refused,
// or, with one dash, read as a cluster of letters.
TEST(OptionParser, TakesLongNamesOnlyInFull)
{
    // With one dash, the first letter decides. In "-ver" the v is a known letter, so the word is
    // read as a cluster: v (118), an error for e, then r (114). In "-u" the letter is unknown, so
    // the whole word is refused. Since -f takes the rest of its word, "-f=x" has the value "=x"
    // and gives "102==x", while -h takes none and leaves '=' and 'x' as two unknown letters.
    const std::vector<FullNameCase> cases = {
        {{"prog", "--verb"}, {"63="}, "prog: unrecognized option '--verb'\n"},
        {{"prog", "--pass", "x"}, {"63="}, "prog: unrecognized option '--pass'\n"},
        {{"prog", "--socket=3"}, {"63="}, "prog: unrecognized option '--socket=3'\n"},
        {{"prog", "-u"}, {"63="}, "prog: unrecognized option '-u'\n"},
        {{"prog", "--=x"}, {"63="}, "prog: unrecognized option '--=x'\n"},
        {{"prog", "-="}, {"63="}, "prog: unrecognized option '-='\n"},
        {{"prog", "-ver"}, {"118=", "63=", "114="}, "prog: invalid option -- 'e'\n"},
        {{"prog", "-f=x"}, {"102==x"}, ""},
        {{"prog", "-h=x"}, {"104=", "63=", "63="},
         "prog: invalid option -- '='\nprog: invalid option -- 'x'\n"},
        {{"prog", "--Verbose"}, {"63="}, "prog: unrecognized option '--Verbose'\n"},
    };
    for (const auto& c : cases) {
        const ParseRun ours = ParseWithOurs(c.arguments, OptionOrdering::Permute);
        EXPECT_EQ(ours.options, c.options) << c.arguments[1];
        EXPECT_EQ(ours.messages, c.messages) << c.arguments[1];
    }
}

// glibc 2.36 names the option as it was typed ('-password'); ours always
// has two dashes.
TEST(OptionParser, NamesALongOptionMissingItsValueWithTwoDashes)
{
    // The last case shows that options before the failing one are still reported: "-f x" gives
    // "102=x" first.
    const std::vector<FullNameCase> cases = {
        {{"prog", "-password"}, {"63="}, "prog: option '--password' requires an argument\n"},
        {{"prog", "--password"}, {"63="}, "prog: option '--password' requires an argument\n"},
        {{"prog", "-f", "x", "-udpMtu"}, {"102=x", "63="}, "prog: option '--udpMtu' requires an argument\n"},
    };
    for (const auto& c : cases) {
        const ParseRun ours = ParseWithOurs(c.arguments, OptionOrdering::Permute);
        EXPECT_EQ(ours.options, c.options) << c.arguments.back();
        EXPECT_EQ(ours.messages, c.messages) << c.arguments.back();
    }
}

TEST(OptionParser, StopsAtTheFirstOperandInRequireOrder)
{
    // After the first operand even "--" is an ordinary word and stays in the list.
    const ParseRun run = ParseWithOurs({"prog", "-v", "a", "-r", "--", "b"}, OptionOrdering::RequireOrder);
    EXPECT_EQ(run.options, (std::vector<std::string>{"118="}));
    EXPECT_EQ(run.operands, (std::vector<std::string>{"a", "-r", "--", "b"}));
}

TEST(OptionParser, OrderingComesFromPosixlyCorrect)
{
    ::unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(OrderingFromEnvironment(), OptionOrdering::Permute);
    ::setenv("POSIXLY_CORRECT", "", 1);
    // Being set is what counts; an empty value is enough.
    EXPECT_EQ(OrderingFromEnvironment(), OptionOrdering::RequireOrder);
    ::unsetenv("POSIXLY_CORRECT");
}

TEST(OptionParser, AcceptsAnEmptyArgumentList)
{
    // Not even a program name is given here, so the parser must not rely on a first element.
    EXPECT_TRUE(ParseWithOurs({}, OptionOrdering::Permute).operands.empty());
}

} // namespace
