// A request document as the server takes it from a control connection:
// parsed with its envelope checked, dispatched by the message element's
// name, and read by that message's request reader. Every reader of the
// catalogue is reached through its name; any document gives a request or a
// clean failure, whose text quotes no more than a cut of what was sent.

#include "core/common/rpc/envelope.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/rpc_readers.h"

#include <cstring>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tinyxml2::XMLDocument document;
    try {
        const tinyxml2::XMLElement* message =
            Veltrane::Core::Common::Rpc::ParseRequestPayload(FuzzSupport::AsText(data, size), &document);
        if (const FuzzSupport::RpcMessageReaders* readers = FuzzSupport::FindRpcMessageReaders(message->Name()))
            readers->readRequest(message);
    } catch (const std::exception& failure) {
        FuzzSupport::Expect(std::strlen(failure.what()) <= FuzzSupport::MostFailureTextBytes,
                            "a failure quotes at most a cut of the document");
    }
    return 0;
}
