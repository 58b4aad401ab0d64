/*
 * Passes transport start, stop and the start-up setting straight on to the transport, and keeps no
 * state itself.
 */
#include "pal/network/transport_lifecycle.h"

#include "pal/network/udt_socket.h"
#include "udt/udt.h"

namespace Pal::Network {

void StartTransport()
{
    UDT::startup();
}

void StopTransport()
{
    UDT::cleanup();
}

void SetTransportGlobalOption(int value)
{
    SetUdtGlobalOption(value);
}

} // namespace Pal::Network
