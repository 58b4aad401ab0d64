// The server host's file of connection ID digests, which a damaged disk or
// an editor may have changed: any text is read or refused with a failure,
// and the records read are written out as a text that reads back the same.

#include "apps/server-host/connection_id_store.h"
#include "fuzz/fuzz_support.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Veltrane::Applications::ServerHost::ConnectionIdStore;
    std::map<std::string, Veltrane::Applications::ServerHost::IssuedConnection> connections;
    try {
        connections = ConnectionIdStore::Parse(FuzzSupport::AsText(data, size), "connections");
    } catch (const std::exception&) {
        return 0;
    }
    const std::string text = ConnectionIdStore::Format(connections);
    const std::string again = ConnectionIdStore::Format(ConnectionIdStore::Parse(text, "written connections"));
    FuzzSupport::Expect(again == text, "written connection IDs read back the same");
    return 0;
}
