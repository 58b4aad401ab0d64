#include "apps/transfer-client/frame_sequence.h"

#include "apps/transfer-client/dornavell_copy_exception.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Applications::DornavellCopy;

// The names, "none" for no frame sequence, or the failure.
std::string Expand(const std::string& text)
{
    std::vector<std::string> names;
    try {
        if (!ExpandFrameSequence(text, &names))
            return names.empty() ? "none" : "none, yet names were added";
    } catch (const DornavellCopyException& e) {
        return std::string("error: ") + e.what();
    }
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

struct FrameSequenceCase {
    std::string text;
    std::string expected;
};

TEST(FrameSequence, ExpandsIntoZeroFilledNames)
{
    const std::vector<FrameSequenceCase> cases = {
        {"/data/shot###.dpx,8,10", "/data/shot008.dpx /data/shot009.dpx /data/shot010.dpx"},
        {"shot##.dpx,1,2", "shot01.dpx shot02.dpx"},
        {"/shot#,1,3", "/shot1 /shot2 /shot3"},
        {"f#.exr,0,9", "f0.exr f1.exr f2.exr f3.exr f4.exr f5.exr f6.exr f7.exr f8.exr f9.exr"},
        {"a#b#.x,1,2", "a001.x a002.x"}, // from the first '#' to the last: the width, and no name
        {"f#,v2.txt,1,2", "f1,v2.txt f2,v2.txt"}, // the numbers are the last two fields
        {"/data/report,2019.txt", "none"},
        {"/data/shot#.dpx", "none"},
        {"/data/shot#.dpx,1", "none"},
        {"/data/shot#.dpx,,2", "none"},
        {"/data/shot#.dpx,1,", "none"},
        {"/data/shot#.dpx,a,2", "none"},
        {"/data/shot#.dpx,1,2\r", "none"},
        {"/data/#/shot.dpx,1,2", "none"}, // a '#' in a folder name is no frame number
        {"/data/f##.exr,1,100", "error: Frame sequence argument has inadequate number width for the specified range."},
        {"/data/f###.exr,5,5", "error: Frame sequence argument must specify a range for more than one frame."},
        {"/data/f###.exr,9,1", "error: Frame sequence argument has a reverse range."},
        {"/data/f###.exr,0,99999999999999999999999",
         "error: Frame sequence argument has inadequate number width for the specified range."},
        {"/data/f##########.exr,2147483640,2147483647",
         "error: Frame sequence argument has a frame number above 2147483646."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

// The form is that of the regular expression the original tool matched
// with; the hand-written check must accept exactly the same texts.
TEST(FrameSequence, RecognisesWhatTheRegularExpressionMatches)
{
    const std::regex form(R"((.*)[#]+.*?[.]*.*?[,]\d+[,]\d+)", std::regex::ECMAScript);
    std::vector<std::string> texts = {
        "f#.x,1,2",  "#,1,2",      "f#,1,2,3", ",1,2#",      "f#.x,1,2,",  "f#.x,,1,2", "f#.x,1,,2", "f.x,1,2",
        "f#.x,1 ,2", "f#.x, 1,2",  "f#.x,12",  "##,10,20",  "f#\n,1,2",   "f\r#,1,2",  "#,0,1",     "a,b#c,1,2",
        "#,1,2a",    "f#.x,+1,2",  "",         "#",          "f#.x,１,2",
    };
    texts.push_back(std::string("f#\0x,1,2", 8));
    for (const auto& text : texts) {
        std::vector<std::string> names;
        bool recognised = false;
        try {
            recognised = ExpandFrameSequence(text, &names);
        } catch (const DornavellCopyException&) {
            recognised = true; // a frame sequence whose range is refused
        }
        EXPECT_EQ(recognised, std::regex_match(text, form)) << text;
    }
}

} // namespace
