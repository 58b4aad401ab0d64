#pragma once

// DornavellCopy as a child process against veltrane-server, in a network
// namespace of the test's own (the client always uses the ports 30303 and
// 30304). The server has the shares "Files" and "Media"; its administrator
// adds the user alice, and both log in with their passwords. The server points the per-user and machine-wide data
// folders into the test's folder, for the test and the programs alike.

#include "apps/common/client_engine_host.h"
#include "core/common/user/user_account_data.h"
#include "core/types/configuration/client_type.h"
#include "pal/network/initialization.h"
#include "dornavell_copy_run.h"
#include "support/private_network.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TransferClientTest {

struct Login {
    const char* name;
    const char* password;
};
constexpr Login Administrator{TestSupport::ServerProcess::AdminName, TestSupport::ServerProcess::AdminPassword};
constexpr Login Alice{"alice", "alice's password"};

class ProgramWithServer : public testing::Test {
protected:
    // The share "Files" and a second one, "Media", in its folder "media".
    ProgramWithServer()
    {
        std::filesystem::create_directories(server_.Storage() + "/media");
        const ProcessEnd share =
            TestSupport::RunServerProgram({"share", server_.State(), "Media", server_.Storage() + "/media"});
        if (share.exitCode != 0)
            throw std::runtime_error("veltrane-server share failed: " + share.errors);
        server_.Start();
        SetAccounts(WithAlice(Accounts()));
    }

    // "user@127.0.0.1:path".
    static std::string Remote(const std::string& path, const Login& user = Alice)
    {
        return std::string(user.name) + "@127.0.0.1:" + path;
    }

    // The program with the user's password and the arguments, in the local
    // folder.
    ProcessEnd Run(const std::vector<std::string>& arguments, const Login& user = Alice) const
    {
        return RunDornavellCopy(WithPassword(arguments, user), local_.Path());
    }
    static std::vector<std::string> WithPassword(const std::vector<std::string>& arguments, const Login& user = Alice)
    {
        std::vector<std::string> words{"--password", user.password};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    // A path in the share "Files" on the server.
    std::string OnServer(const std::string& relativePath) const { return server_.Storage() + "/" + relativePath; }

    // The server's accounts, read and replaced by its administrator.
    static std::vector<Veltrane::Core::Common::User::UserAccountData> Accounts()
    {
        std::vector<Veltrane::Core::Common::User::UserAccountData> accounts;
        AsAdministrator([&](Veltrane::Engine::IClient& client) { accounts = client.GetUserAccountData(); });
        return accounts;
    }
    static void SetAccounts(const std::vector<Veltrane::Core::Common::User::UserAccountData>& accounts)
    {
        AsAdministrator([&](Veltrane::Engine::IClient& client) { client.SetUserAccountData(accounts, true); });
    }
    static std::vector<Veltrane::Core::Common::User::UserAccountData> WithAlice(
        std::vector<Veltrane::Core::Common::User::UserAccountData> accounts)
    {
        accounts.emplace_back(Alice.name, boost::none, false, false, false,
                              Veltrane::Core::Types::Network::UploadDownloadLimits(), "",
                              Veltrane::Core::Common::User::UserAccountData::MakePasswordHash(Alice.name,
                                                                                              Alice.password));
        return accounts;
    }

    // Waits until the server's user report holds the text.
    bool WaitForUserReport(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (server_.UserReportLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    TestSupport::TempDir root_;
    TestSupport::ServerProcess server_{root_.Path(), {}, false};
    TestSupport::TempDir local_;

private:
    // Runs the work with a client logged in as the administrator, in a
    // session of its own.
    template <typename Work>
    static void AsAdministrator(Work work)
    {
        Pal::InitializationScope platform;
        Veltrane::Applications::Common::ClientEngineHost host(
            Veltrane::Core::Types::Identifiers::ClientApplicationID::NewID(), false,
            Veltrane::Core::Types::IO::ChannelType::Tcp, boost::none, boost::none, 60);
        host.GetClient()->Open("127.0.0.1", Administrator.name, Administrator.password, boost::none,
                               Veltrane::Core::Types::Configuration::ClientType::TransferClient);
        work(*host.GetClient());
    }
};

} // namespace TransferClientTest
