// A response document as the client takes it from the server. The client
// reads a response with the reader of the request it sent, whatever the
// document names, so the first byte of the input picks the message (its
// position in rpc_readers.h, modulo their count) and the rest is the
// document, packaged as the client packages responses. Any document gives
// a response or a clean failure, whose text quotes no more than a cut of
// what was sent.

#include "core/common/rpc/packaged_result.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/rpc_readers.h"

#include <cstring>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    const FuzzSupport::RpcMessageReaders& readers =
        FuzzSupport::AllRpcMessageReaders[input.Byte() % FuzzSupport::RpcMessageCount];
    try {
        const Veltrane::Core::Common::Rpc::PackagedResult result(input.Rest());
        readers.readResponse(result.GetPayload());
    } catch (const std::exception& failure) {
        FuzzSupport::Expect(std::strlen(failure.what()) <= FuzzSupport::MostFailureTextBytes,
                            "a failure quotes at most a cut of the document");
    }
    return 0;
}
