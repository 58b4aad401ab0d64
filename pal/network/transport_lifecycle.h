#pragma once

// The reliable UDP transport's share of the network layer's start and stop.
// The platform start calls these under its mutex.
namespace Pal::Network {

// Starts the transport's socket manager and its collector thread.
void StartTransport();
// Closes every transport socket and stops the collector.
void StopTransport();
// Hands the optional start-up setting to the transport.
void SetTransportGlobalOption(int value);

} // namespace Pal::Network
