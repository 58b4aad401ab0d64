#pragma once

// The table of every message and direction: its sample structure, its exact
// document and its two codecs, for tests that run over all of them.
#include "message_goldens.h"

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/protocol/control/message_header.h"
#include "core/common/rpc/packaged_result.h"
#include "pal/xml/xml_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <tinyxml2.h>

namespace Samples {

using Veltrane::Core::Common::Rpc::Protocol::Control::MessageHeader;

// A received document taken apart the way each end does it: the server
// parses requests, the client packages responses.
class ReceivedMessage {
public:
    ReceivedMessage(const std::string& text, bool isRequest)
    {
        if (isRequest) {
            element_ = Veltrane::Core::Common::Rpc::ParseRequestPayload(text, &document_);
        } else {
            result_ = Veltrane::Core::Common::Rpc::PackagedResult(std::string(text));
            element_ = result_.GetPayload();
        }
    }

    tinyxml2::XMLElement* Element() const { return element_; }

private:
    tinyxml2::XMLDocument document_;
    Veltrane::Core::Common::Rpc::PackagedResult result_;
    tinyxml2::XMLElement* element_ = nullptr;
};

struct MessageCase {
    std::string name;
    bool isRequest = true;
    const char* golden = nullptr;
    // The sample's document.
    std::function<std::string()> writeSample;
    // The sample with the protocol version replaced.
    std::function<std::string(std::int32_t)> writeSampleWithProtocolVersion;
    // Reads the element and expects the sample's fields.
    std::function<void(const tinyxml2::XMLElement*)> expectSample;
    // Reads the element and returns the header it read.
    std::function<MessageHeader(const tinyxml2::XMLElement*)> readHeader;
};

inline std::ostream& operator<<(std::ostream& stream, const MessageCase& messageCase)
{
    return stream << messageCase.name;
}

// Every message and direction, in the order of the protocol's list; built
// in message_cases.cpp, so that the table's many instantiations compile once.
std::vector<MessageCase> AllMessageCases();

} // namespace Samples
