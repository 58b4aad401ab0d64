#include "pal/network/initialization.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <csignal>
#include <memory>

namespace {

// This binary starts no platform scope of its own, so the counting shows.
TEST(PlatformStartup, OnlyTheFirstStartAndTheLastStopCount)
{
    EXPECT_FALSE(Pal::Network::IsInitialized());
    auto outer = std::make_unique<Pal::InitializationScope>();
    EXPECT_TRUE(Pal::Network::IsInitialized());
    auto inner = std::make_unique<Pal::InitializationScope>(boost::optional<int>(0));
    EXPECT_TRUE(Pal::Network::IsInitialized());
    inner.reset();
    EXPECT_TRUE(Pal::Network::IsInitialized());
    outer.reset();
    EXPECT_FALSE(Pal::Network::IsInitialized());

    // The layer starts again after its last stop, TLS library included.
    {
        Pal::InitializationScope again;
        EXPECT_TRUE(Pal::Network::IsInitialized());
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        EXPECT_NE(context, nullptr);
        SSL_CTX_free(context);
    }
    EXPECT_FALSE(Pal::Network::IsInitialized());
}

TEST(PlatformStartup, FunctionsPairLikeScopes)
{
    Pal::Initialize();
    Pal::Initialize(5);
    Pal::Uninitialize();
    EXPECT_TRUE(Pal::Network::IsInitialized());
    Pal::Uninitialize();
    EXPECT_FALSE(Pal::Network::IsInitialized());
    // A stop without a start changes nothing.
    Pal::Uninitialize();
    Pal::Initialize();
    EXPECT_TRUE(Pal::Network::IsInitialized());
    Pal::Uninitialize();
    EXPECT_FALSE(Pal::Network::IsInitialized());
}

TEST(PlatformStartup, StartIgnoresBrokenPipes)
{
    std::signal(SIGPIPE, SIG_DFL);
    Pal::InitializationScope scope;
    struct sigaction action = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

} // namespace
