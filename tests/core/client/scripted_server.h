#pragma once

// A control server for the client's tests: real TLS on 127.0.0.1:30303,
// real documents read and written with the message codecs, and a script of
// answers per request name. It also misbehaves on request: it stalls, cuts
// an answer into pieces, answers late, answers another request, or drops
// the connection. Connections are served one at a time.

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/header_fields.h"
#include "core/common/rpc/message_reader.h"
#include "core/common/rpc/protocol/control/control_messages.h"
#include "core/types/identifiers.h"
#include "pal/network/socket.h"
#include "pal/network/ssl_stream.h"
#include "support/tls_test_support.h"

#include <boost/optional.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml2.h>

namespace ClientTest {

namespace Control = Veltrane::Core::Common::Rpc::Protocol::Control;
namespace Ids = Veltrane::Core::Types::Identifiers;

constexpr int ControlPort = 30303;
constexpr std::chrono::seconds Patience(30);

// Ends a thread's wait in Accept on the loopback port at once, with a
// connection of its own: only the accepting thread touches its listener,
// and it tests its stop flag after each accept. Failing that, the
// accept's own time limit ends the wait.
inline void WakeAccept(int port)
{
    try {
        Pal::Network::Socket knock;
        knock.Connect("127.0.0.1", port, 1);
    } catch (const std::exception&) {
    }
}

// The answer to a request.
struct Reply {
    enum class Kind {
        Text,  // write the text, in pieces when cuts are given
        Stall, // answer nothing until Release, then write the text if any
        Drop,  // end the connection without answering
    };
    Kind kind = Kind::Text;
    std::string text;
    // Offsets at which the text is cut into separate writes.
    std::vector<std::size_t> cuts;

    static Reply With(std::string text) { return Reply{Kind::Text, std::move(text), {}}; }
    static Reply InPieces(std::string text, std::vector<std::size_t> cuts)
    {
        return Reply{Kind::Text, std::move(text), std::move(cuts)};
    }
    static Reply Stall(std::string lateText = {}) { return Reply{Kind::Stall, std::move(lateText), {}}; }
    static Reply Drop() { return Reply{Kind::Drop, {}, {}}; }
};

// The text of a response to the request element: its message ID repeated.
template <typename Response>
std::string Answer(const tinyxml2::XMLElement* request, Response response, std::string (*write)(const Response&))
{
    Control::MessageHeader header;
    header.messageID = Veltrane::Core::Common::Rpc::ReadMessageID(request);
    Control::SetResponseHeader(header, response);
    return write(response);
}

// A session's status as a server reports it, with the transfer record.
inline Veltrane::Core::Common::Channel::OverallStatus SessionStatus(
    std::unique_ptr<Veltrane::Core::Common::Channel::TransferStatusRecord> transfer = nullptr)
{
    return Veltrane::Core::Common::Channel::OverallStatus(Ids::SessionID::NewID(), Pal::Time::DateTimeOffset(),
                                                          "user", Ids::ServerApplicationID::NewID(), "", "", {},
                                                          boost::none, std::move(transfer), {});
}

// The message element of a request text, as the server parsed it.
struct ParsedRequest {
    explicit ParsedRequest(const std::string& text)
        : message(Veltrane::Core::Common::Rpc::ParseRequestPayload(text, &document))
    {
    }
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* message;
};

struct ReceivedRequest {
    std::string name;
    std::string text;
};

// What the authentication reply says.
struct LoginSettings {
    std::string password = "secret";
    std::string softwareVersion = "7.7.0";
    std::vector<std::string> shares{"share"};
    bool isAdministrator = true;
    bool isReadOnly = false;
    bool downloadsRequireConfirmation = false;
    bool givesConnectionID = true;
    boost::optional<std::int32_t> udpPort;
    boost::optional<Veltrane::Core::Types::IO::ChannelType> preferredChannelType;
    Veltrane::Core::Types::Network::UploadDownloadLimits limits;
};

class ScriptedServer {
public:
    using Handler = std::function<Reply(const tinyxml2::XMLElement* message)>;

    explicit ScriptedServer(LoginSettings settings = {},
                            Ids::ServerApplicationID veltraneID = Ids::ServerApplicationID::NewID(),
                            Ids::ConnectionID connectionID = Ids::ConnectionID::NewID())
        : settings_(std::move(settings)), veltraneID_(veltraneID), connectionID_(connectionID)
    {
        listener_.Listen("127.0.0.1", ControlPort);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer()
    {
        stopping_ = true;
        Release();
        DropConnection();
        WakeAccept(ControlPort);
        thread_.join();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // The script for a request name; replaces the built-in answer.
    void On(const std::string& name, Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[name] = std::move(handler);
    }
    // The server's ID in later logins.
    void SetVeltraneID(const Ids::ServerApplicationID& id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        veltraneID_ = id;
    }
    const Ids::ServerApplicationID& GetVeltraneID() const { return veltraneID_; }
    const Ids::ConnectionID& GetConnectionID() const { return connectionID_; }
    // The session ID of the last login.
    Ids::SessionID LastSessionID() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastSessionID_;
    }

    // Ends the control connection being served, as a server that went away.
    void DropConnection()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ != nullptr)
            current_->Interrupt();
    }
    // Ends a stall.
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<ReceivedRequest> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<std::string> RequestNames() const
    {
        std::vector<std::string> names;
        for (const auto& request : Requests())
            names.push_back(request.name);
        return names;
    }
    std::vector<std::string> TextsOf(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (const auto& request : Requests())
            if (request.name == name)
                texts.push_back(request.text);
        return texts;
    }
    std::size_t CountOf(const std::string& name) const { return TextsOf(name).size(); }
    // Until `count` requests of that name have come.
    bool WaitFor(const std::string& name, std::size_t count = 1, std::chrono::milliseconds patience = Patience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience, [&] {
            std::size_t seen = 0;
            for (const auto& request : requests_)
                seen += request.name == name ? 1 : 0;
            return seen >= count;
        });
    }
    std::string LastFailure() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastFailure_;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

private:
    void Serve()
    {
        while (!stopping_) {
            Pal::Network::Socket socket;
            try {
                socket = listener_.Accept(1);
            } catch (const std::exception&) {
                continue;
            }
            if (!socket.IsValid() || stopping_)
                continue;
            try {
                socket.SetReceiveTimeout(20000);
                Pal::Network::SslStream stream = Pal::Network::SslStream::AcceptServer(
                    std::move(socket), NetworkTest::ServerCertificate().certificatePem,
                    NetworkTest::ServerCertificate().pkcs8KeyPem);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    current_ = &stream;
                }
                ServeConnection(stream);
                std::lock_guard<std::mutex> lock(mutex_);
                current_ = nullptr;
            } catch (const std::exception& e) {
                Note(e.what());
                std::lock_guard<std::mutex> lock(mutex_);
                current_ = nullptr;
            }
        }
    }

    void ServeConnection(Pal::Network::SslStream& stream)
    {
        for (;;) {
            std::string text;
            try {
                text = Veltrane::Core::Common::Rpc::ReadEntireXmlMessage(stream);
            } catch (const std::exception& e) {
                Note(e.what());
                stream.Interrupt();
                return;
            }
            tinyxml2::XMLDocument document;
            const tinyxml2::XMLElement* message =
                Veltrane::Core::Common::Rpc::ParseRequestPayload(text, &document);
            const std::string name = message->Name();
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back({name, text});
                changed_.notify_all();
                const auto found = handlers_.find(name);
                if (found != handlers_.end())
                    handler = found->second;
            }
            Reply reply;
            try {
                reply = handler ? handler(message) : BuiltIn(name, message);
            } catch (const std::exception& e) {
                // A script that fails is a fault of the test: say so.
                ADD_FAILURE() << "scripted answer to " << name << " failed: " << e.what();
                reply = Reply::With(Veltrane::Core::Common::Rpc::MakeExceptionResponse(e.what(), "std::exception"));
            }
            // A connection ended without an orderly close is cut, so that
            // nothing waits for the client's close-notify.
            if (reply.kind == Reply::Kind::Drop) {
                stream.Interrupt();
                return;
            }
            if (reply.kind == Reply::Kind::Stall) {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return released_ || stopping_.load(); });
                released_ = false;
                if (stopping_ || reply.text.empty()) {
                    stream.Interrupt();
                    return;
                }
            }
            Write(stream, reply);
            if (name == Control::MessageNames::CloseController)
                return;
        }
    }

    void Note(const std::string& failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastFailure_ = failure;
    }

    static void Write(Pal::Network::SslStream& stream, const Reply& reply)
    {
        std::size_t from = 0;
        for (const std::size_t cut : reply.cuts) {
            stream.Write(reply.text.substr(from, cut - from));
            from = cut;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        stream.Write(reply.text.substr(from));
    }

    Reply BuiltIn(const std::string& name, const tinyxml2::XMLElement* message)
    {
        if (name == Control::MessageNames::Authentication)
            return Authenticate(message);
        if (name == Control::MessageNames::CloseController)
            return Reply::With(
                Answer(message, Control::CloseControllerResponse(), &Control::WriteCloseControllerResponse));
        return Reply::With(Veltrane::Core::Common::Rpc::MakeExceptionResponse("Internal Server Error.",
                                                                              "std::exception"));
    }

    Reply Authenticate(const tinyxml2::XMLElement* message)
    {
        const auto request = Control::ReadAuthenticationRequest(message);
        const bool byConnectionID = request->connectionID.has_value();
        const bool accepted = byConnectionID ? *request->connectionID == connectionID_
                                             : request->cleartextPassword == settings_.password;
        if (!accepted)
            return Reply::With(Veltrane::Core::Common::Rpc::MakeExceptionResponse("Cannot authenticate user.",
                                                                                  "std::exception"));
        const Ids::SessionID sessionID = Ids::SessionID::NewID();
        Ids::ServerApplicationID veltraneID;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastSessionID_ = sessionID;
            veltraneID = veltraneID_;
        }
        Control::AuthenticationResponse response(
            boost::none, boost::none, veltraneID, sessionID,
            settings_.givesConnectionID ? boost::make_optional(connectionID_) : boost::none, settings_.shares,
            settings_.softwareVersion, settings_.limits, 1, settings_.udpPort, settings_.isAdministrator,
            settings_.isReadOnly, settings_.downloadsRequireConfirmation, settings_.preferredChannelType);
        return Reply::With(Answer(message, std::move(response), &Control::WriteAuthenticationResponse));
    }

    const LoginSettings settings_;
    Ids::ServerApplicationID veltraneID_; // guarded by mutex_ after construction
    const Ids::ConnectionID connectionID_;
    Pal::Network::Socket listener_; // the serving thread's alone once it runs
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;  // guarded by mutex_
    std::vector<ReceivedRequest> requests_;    // guarded by mutex_
    Pal::Network::SslStream* current_ = nullptr; // guarded by mutex_
    Ids::SessionID lastSessionID_;               // guarded by mutex_
    bool released_ = false;                      // guarded by mutex_
    std::string lastFailure_;                    // guarded by mutex_
    std::thread thread_;
};

} // namespace ClientTest
