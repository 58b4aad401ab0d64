#include "apps/transfer-client/argument_wipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Veltrane::Applications::DornavellCopy::WipePasswordArguments;

// The argument memory after the wipe, one word at a time.
std::vector<std::string> Wiped(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    WipePasswordArguments(static_cast<int>(words.size()), argv.data());
    return std::vector<std::string>(argv.begin(), argv.end() - 1);
}

TEST(ArgumentWipe, OverwritesEveryPasswordValueAndNothingElse)
{
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"prog", "--password", "secret", ".", "u@h:/x"}, {"prog", "--password", "xxxxxx", ".", "u@h:/x"}},
        {{"prog", "-password", "-s3", "."}, {"prog", "-password", "xxx", "."}},
        {{"prog", "--password=secret", "-password=ab"}, {"prog", "--password=xxxxxx", "-password=xx"}},
        {{"prog", "--password"}, {"prog", "--password"}},
        {{"prog", "--passwordFile", "f", "secret"}, {"prog", "--passwordFile", "f", "secret"}},
        {{"prog", "secret", "--", "--password", "x"}, {"prog", "secret", "--", "--password", "x"}},
        {{"prog", "password", "pw"}, {"prog", "password", "pw"}},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(Wiped(given), expected) << given[1];
}

} // namespace
