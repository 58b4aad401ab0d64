// The transfer command in this process against veltrane-server: a small
// transfer ends as soon as it is done, not at the next whole second of its
// progress display, and shows the one line of a transfer done within its
// first second.
#include "apps/common/client_engine_host.h"
#include "apps/transfer-client/server_connection.h"
#include "apps/transfer-client/transfer_command.h"
#include "core/common/channel/transfer_tree.h"
#include "pal/network/initialization.h"
#include "program_with_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using TransferClientTest::Alice;

class TransferCommandEnd : public TransferClientTest::ProgramWithServer,
                           public testing::WithParamInterface<std::string> {
protected:
    // The command with the arguments, logged in as alice over the
    // parameter's channel: its output, and how many milliseconds it took.
    std::pair<std::string, std::int64_t> Transfer(const std::vector<std::string>& arguments)
    {
        Pal::InitializationScope platform;
        Veltrane::Applications::Common::ClientEngineHost host(
            Veltrane::Core::Types::Identifiers::ClientApplicationID::NewID(), false,
            Veltrane::Core::Types::IO::ChannelType::Tcp, boost::none, boost::none, 60);
        std::vector<std::string> words{"DornavellCopy", "--nobanner", GetParam(), "--password", Alice.password};
        words.insert(words.end(), arguments.begin(), arguments.end());
        CommandLineOptions options;
        options.Parse(words);
        ConnectToServer(Veltrane::Core::Types::Configuration::ClientType::TransferClient, options, *host.GetClient());
        std::ostringstream output;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(TransferCommand(*host.GetClient(), options, output)) << output.str();
        return {output.str(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count()};
    }
};

TEST_P(TransferCommandEnd, AOneKibibyteFileGoesUpAndComesBackWellWithinASecond)
{
    // The fastest of three runs each way: the transfer itself takes
    // milliseconds, so one run that a loaded machine stalls says nothing,
    // while a command that waits for the display's whole second takes at
    // least 1 s in every run.
    constexpr std::int64_t BoundMilliseconds = 1000;
    constexpr int Runs = 3;
    const std::string local = local_ / "small.bin";
    ChannelTest::WritePatternFile(local, 1024, 3);

    std::int64_t fastestUp = std::numeric_limits<std::int64_t>::max();
    std::int64_t fastestDown = fastestUp;
    for (int run = 1; run <= Runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string folder = "in" + std::to_string(run);
        const auto [upOutput, upTime] = Transfer({local, Remote("/Files/" + folder)});
        EXPECT_EQ(upOutput, "100% complete\n");
        EXPECT_TRUE(ChannelTest::SameContents(local, OnServer(folder + "/small.bin")));
        fastestUp = std::min(fastestUp, upTime);

        const std::string back = local_ / ("back" + std::to_string(run));
        const auto [downOutput, downTime] = Transfer({Remote("/Files/" + folder + "/small.bin"), back});
        EXPECT_EQ(downOutput, "100% complete\n");
        EXPECT_TRUE(ChannelTest::SameContents(local, back + "/small.bin"));
        fastestDown = std::min(fastestDown, downTime);
    }
    EXPECT_LT(fastestUp, BoundMilliseconds);
    EXPECT_LT(fastestDown, BoundMilliseconds);
}

INSTANTIATE_TEST_SUITE_P(Channels, TransferCommandEnd, testing::Values("--tcp", "--udp"),
                         [](const auto& info) { return info.param.substr(2); });

} // namespace
