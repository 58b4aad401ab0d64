// The share definitions a replacement may hold: folders whose names the
// server can give back, and stored shares whose folders went.

#include "apps/server-host/share_store.h"

#include "support/failure_text.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace ServerHostTest {
namespace {

namespace fs = boost::filesystem;
using namespace Veltrane::Applications::ServerHost;
using TestSupport::FailureOf;
using Veltrane::Core::Types::IO::MountPointInformation;

class ShareDefinitions : public testing::Test {
protected:
    void SetUp() override { fs::create_directories(storage_ + "/media"); }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const MountPointInformation& share : shares_.GetAll())
            names.push_back(share.GetDisplayName());
        return names;
    }

    TestSupport::TempDir root_;
    const std::string storage_ = root_ / "storage";
    ShareStore shares_{root_ / "shares.xml", storage_, {MountPointInformation("Files", storage_, false, "")}};
    const MountPointInformation files_{"Files", storage_, false, ""};
};

// Listed in its parent share, such a folder would make every listing of it
// fail, and its path could not travel in the share list.
TEST_F(ShareDefinitions, RefusesAFolderWhoseNameTheServerCannotGiveBack)
{
    const std::string unlisted = " is no text the server can list or send (a control byte, '\"', '<', '>', '|', "
                                 "or not UTF-8): ";
    struct Case {
        std::string name;
        std::string folder;
        std::string shown;
    };
    const Case cases[] = {
        {"Tom", "to|m", "to|m"},
        {"Angles", "<tom>", "<tom>"},
        {"Quote", "t\"om", "t\"om"},
        {"Tab", "to\tm", "to\\x09m"},
        {"Latin1", "t\xE9m", "t\\xE9m"},
    };
    for (const Case& c : cases) {
        const std::string folder = storage_ + "/" + c.folder;
        fs::create_directories(folder);
        EXPECT_EQ("The folder of share " + c.name + unlisted + storage_ + "/" + c.shown,
                  FailureOf([&] { shares_.Replace({files_, {c.name, folder, false, ""}}); }))
            << c.folder;
        EXPECT_EQ(std::vector<std::string>{"Files"}, Names()) << c.folder;
    }
    EXPECT_EQ(2, shares_.Replace({files_, {"Media", storage_ + "/media", false, ""}}));
}

// A home folder deleted on disk must not fail every later change of the
// shares: only definitions that are new, or whose folder changed, are
// checked against the disk.
TEST_F(ShareDefinitions, KeepsAStoredShareWhoseFolderWentAndChecksTheOthers)
{
    fs::create_directories(storage_ + "/vic");
    const MountPointInformation vic{"Files_vic", storage_ + "/vic", false, ""};
    ASSERT_EQ(2, shares_.Replace({files_, vic}));
    fs::remove_all(storage_ + "/vic");

    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Warning);
    fs::create_directories(storage_ + "/wes");
    EXPECT_EQ(3, shares_.Replace({files_, vic, {"Files_wes", storage_ + "/wes", false, ""}}));
    EXPECT_EQ((std::vector<std::string>{"Files", "Files_vic", "Files_wes"}), Names());
    const auto lines = trace.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const TestSupport::TraceCapture::Line& line) {
        return line == TestSupport::TraceCapture::Line(
                           2, "The folder of share Files_vic is missing; the share is kept: " + storage_ + "/vic");
    }));

    struct Case {
        MountPointInformation share;
        std::string failure;
    };
    const Case cases[] = {
        {{"Files_xan", storage_ + "/xan", false, ""}, "The folder of share Files_xan is no folder inside "},
        {{"Files_vic", storage_ + "/vic/", false, ""}, "The folder of share Files_vic is no folder inside "},
        {{"Files_vic", root_ / "vic", false, ""}, "The folder of share Files_vic is no folder inside "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0u, FailureOf([&] { shares_.Replace({files_, c.share}); }).find(c.failure))
            << c.share.GetPhysicalRootPath();
        EXPECT_EQ((std::vector<std::string>{"Files", "Files_vic", "Files_wes"}), Names());
    }
    // Left out, it goes.
    EXPECT_EQ(4, shares_.Replace({files_}));
}

} // namespace
} // namespace ServerHostTest
