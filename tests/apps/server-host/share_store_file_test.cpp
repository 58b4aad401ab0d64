// The host's share store file: what it writes reads back the same, and a
// file it could not have written is refused when read.

#include "apps/server-host/share_store.h"

#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ShareStoreFileTest {
namespace {

using namespace Veltrane::Applications::ServerHost;
using Veltrane::Core::Types::IO::MountPointInformation;

TEST(ShareStoreFile, ReadsBackWhatItWrites)
{
    TestSupport::TempDir folder;
    const std::vector<MountPointInformation> shares = {
        {"Files", "/srv/files", false, "local"},
        {"Média & <more> %00", "/srv/files/média \"quoted\"/100%", true, ""},
    };
    WriteShares(shares, folder / "shares.xml");
    EXPECT_EQ(ReadShares(folder / "shares.xml"), shares);
}

// Names and folders are written up to a NUL byte, so one that reads with a NUL
// (written "%00", or as "%" and two bytes that are no hex digits) would not
// read back the same once the store is written again.
TEST(ShareStoreFile, RefusesAStoredTextWithANulByte)
{
    TestSupport::TempDir folder;
    const auto file = [](const std::string& name, const std::string& path) {
        return "<data version=\"1.0\"><mountPointInformations><mountPointInformation><mountPoint displayName=\"" +
               name + "\" type=\"\" physicalRootPath=\"" + path +
               "\" isBuffered=\"0\"/></mountPointInformation></mountPointInformations></data>";
    };
    struct Case {
        std::string stored;
        std::string failure;
    };
    const std::string refused = "The share store " + folder / "shares.xml" + " holds a NUL byte in share ";
    const Case cases[] = {
        {file("Media%00x", "%2Fsrv%2Fmedia"), refused + "Media\\x00x"},
        {file("Media%zzx", "%2Fsrv%2Fmedia"), refused + "Media\\x00x"},
        {file("Media", "%2Fsrv%2Fmedia%00%2F.."), refused + "Media"},
    };
    for (const Case& test : cases) {
        TestSupport::WriteFile(folder / "shares.xml", test.stored);
        EXPECT_EQ(TestSupport::FailureOf([&] { ReadShares(folder / "shares.xml"); }), test.failure) << test.stored;
    }
}

} // namespace
} // namespace ShareStoreFileTest
