#pragma once

// What every test of the client core starts with: a network namespace of
// its own (the client always uses ports 30303 and 30304), a started
// platform layer, and certificate pins kept in a folder of the test's own.

#include "core/client/remote_client.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/network/network_test_support.h"
#include "support/private_network.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ClientTest {

namespace Client = Veltrane::Core::Client;
namespace Ids = Veltrane::Core::Types::Identifiers;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Configuration::ClientType;
using Veltrane::Core::Types::IO::ChannelType;

class ClientTestBase : public testing::Test {
protected:
    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    TestSupport::TempDir dataHome_;
    TestSupport::ScopedEnvironment pins_{"XDG_DATA_HOME", dataHome_.Path()};
};

// "user error <code>" for a user error, else the failure's message.
inline std::string UserFailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Veltrane::Core::Types::Exceptions::UserException& e) {
        return "user error " + std::to_string(e.GetCode());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no failure>";
}

inline Client::RemoteClient MakeRemoteClient(ChannelType defaultChannelType = ChannelType::Tcp,
                                             const boost::optional<std::int32_t>& socketBufferSize = boost::none,
                                             bool simulated = false,
                                             const Ids::ClientApplicationID& applicationID = Ids::ClientApplicationID::NewID())
{
    return Client::RemoteClient(applicationID, simulated, defaultChannelType, socketBufferSize, boost::none, 60);
}

inline Veltrane::Core::Types::Identifiers::SessionID LogIn(Client::RemoteClient& client,
                                                           const boost::optional<ChannelType>& channelType = boost::none)
{
    return client.Open("127.0.0.1", "user", "secret", channelType, ClientType::TransferClient);
}

// The client's status of its transfer once that has ended, polled as the
// programs poll it; none when it did not end in time.
inline boost::optional<Veltrane::Core::Common::Channel::TransferStatusRecord> WaitUntilFinished(
    Client::RemoteClient& client, std::chrono::seconds patience = std::chrono::seconds(120))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = client.GetOverallStatus();
        if (status && status->GetTransferStatus() != nullptr && status->GetTransferStatus()->IsFinished())
            return *status->GetTransferStatus();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return boost::none;
}

} // namespace ClientTest
