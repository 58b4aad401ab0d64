#pragma once

// Requests handed straight to the server's request function, as a
// session's thread hands them over, without a network.

#include "pal/text/string_utils.h"
#include "server_test_client.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace ServerTest {

class DirectRequests : public ::testing::Test {
protected:
    DirectRequests() { host.Attach(server); }

    std::tuple<std::string, bool> Send(const TestSupport::TestUser& user, const std::string& request)
    {
        return server.OnRpcRequest(request, sessionID, user.name, "127.0.0.1:30303", "127.0.0.1:40000");
    }
    // A path part "NUL" travels as the byte 0, which the writers cannot
    // write, URL-encoded as a hostile client would send it.
    std::string FailureFor(const TestSupport::TestUser& user, const std::string& request)
    {
        const std::string hostile = Pal::StringUtils::ReplaceAll(request, "NULBYTE", "%00");
        return TestSupport::FailureOf([&] { Send(user, hostile); });
    }
    // The answer, read by the landed reader.
    template <typename Reader>
    auto Answer(const TestSupport::TestUser& user, const std::string& request, Reader&& reader)
    {
        Rpc::PackagedResult result(std::get<0>(Send(user, request)));
        return reader(result.GetPayload());
    }
    // The host calls other than the account look-up every request makes.
    std::vector<std::string> WorkCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& call : host.Calls())
            if (call.rfind("GetUserAccountDataByName", 0) != 0)
                calls.push_back(call);
        return calls;
    }

    TestSupport::TestServerHost host;
    Veltrane::Core::Server::ServerMain server;
    Types::Identifiers::SessionID sessionID = Types::Identifiers::SessionID::NewID();
};

} // namespace ServerTest
