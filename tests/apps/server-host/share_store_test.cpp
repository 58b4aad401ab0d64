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

} // namespace
} // namespace ServerHostTest
