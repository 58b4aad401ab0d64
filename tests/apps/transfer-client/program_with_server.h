#pragma once

// DornavellCopy as a process against a server: the server core runs in the
// test's process on a test host (two shares, "Files" and "Home", and its
// users), in a network namespace of the test's own, so the fixed ports meet
// no other test. The host points the per-user and machine-wide data folders
// into its temporary folder, for the test and for the programs it starts.

#include "program_process.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/test_server_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace TransferClientTest {

class ProgramWithServer : public testing::Test {
protected:
    // "user@127.0.0.1:path".
    static std::string Remote(const std::string& path, const TestSupport::TestUser& user = TestSupport::Alice)
    {
        return std::string(user.name) + "@127.0.0.1:" + path;
    }

    // The program with the user's password and the arguments, in the local
    // folder.
    ProgramRun Run(const std::vector<std::string>& arguments, const TestSupport::TestUser& user = TestSupport::Alice,
                   const std::vector<std::string>& environment = {})
    {
        return RunProgram(WithPassword(arguments, user), local_.Path(), environment);
    }
    std::vector<std::string> WithPassword(const std::vector<std::string>& arguments,
                                          const TestSupport::TestUser& user = TestSupport::Alice) const
    {
        std::vector<std::string> words{"--password", user.password};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    // Standard output without the trace line of the first login, which
    // pins the server's certificate.
    static std::string WithoutPinning(const std::string& out)
    {
        const std::string pinned = "Pinned the certificate of server ";
        std::string kept;
        for (std::size_t start = 0; start < out.size();) {
            std::size_t end = out.find('\n', start);
            end = end == std::string::npos ? out.size() : end + 1;
            if (out.compare(start, pinned.size(), pinned) != 0)
                kept += out.substr(start, end - start);
            start = end;
        }
        return kept;
    }

    // A path in a share's folder on the server.
    std::string OnServer(const std::string& relativePath, const std::string& share = "Files") const
    {
        return host_.SharePath(share) + "/" + relativePath;
    }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    TestSupport::TestServerHost host_;
    TestSupport::RunningTestServer server_{host_};
    TestSupport::TempDir local_;
};

} // namespace TransferClientTest
