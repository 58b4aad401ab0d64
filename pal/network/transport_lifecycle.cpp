#include "pal/network/transport_lifecycle.h"

namespace Pal::Network {

// The transport is not part of the build yet; its start-up joins here.

void StartTransport()
{
}

void StopTransport()
{
}

void SetTransportGlobalOption(int)
{
}

} // namespace Pal::Network
