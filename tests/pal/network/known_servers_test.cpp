/*
 * Checks the file that remembers one fingerprint for each host and port, and the verdict given
 * when a server shows its fingerprint again. Checking and pinning are one call, so the order of
 * the calls below decides each verdict.
 */
#include "pal/network/known_servers.h"

#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/tls_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Pal::Network::KnownServers;

TEST(KnownServers, PinsPerHostAndPort)
{
    TestSupport::TempDir folder;
    const KnownServers store(folder / "a/b/known_servers");
    EXPECT_FALSE(store.Find("server", 30303));
    // Host names and fingerprints compare without regard to case, so the next call with "server"
    // and "aa11" finds this entry.
    EXPECT_EQ(store.CheckOrPin("Server", 30303, "AA11"), KnownServers::Verdict::FirstUse);
    EXPECT_EQ(store.CheckOrPin("server", 30303, "aa11"), KnownServers::Verdict::Known);
    EXPECT_EQ(store.CheckOrPin("server", 30303, "BB22"), KnownServers::Verdict::Changed);
    EXPECT_EQ(store.CheckOrPin("server", 30304, "BB22"), KnownServers::Verdict::FirstUse);
    EXPECT_EQ(store.CheckOrPin("other", 30303, "CC33"), KnownServers::Verdict::FirstUse);

    // BB22 for port 30303 was judged as changed and did not replace AA11. Hosts are stored in
    // lower case, fingerprints as first given.
    EXPECT_EQ(TestSupport::ReadFile(folder / "a/b/known_servers"),
              "server:30303 AA11\nserver:30304 BB22\nother:30303 CC33\n");
    struct stat status = {};
    ASSERT_EQ(::stat((folder / "a/b/known_servers").c_str(), &status), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(KnownServers, DefaultFileFollowsTheUserDataFolder)
{
    TestSupport::TempDir folder;
    TestSupport::ScopedEnvironment dataHome("XDG_DATA_HOME", folder.Path());
    EXPECT_EQ(KnownServers::ForCurrentUser().File().string(), folder / "Qov/Veltrane/known_servers");
}

} // namespace
