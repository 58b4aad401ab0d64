#pragma once

// Process-wide start and stop of the TLS library, called only by the network
// layer's start and stop while no TLS stream exists.
namespace Pal::Network {

// Loads the library's error strings and algorithms. Throws "Cannot
// initialize the TLS library." when the library refuses.
void InitializeOpenSsl();
void ShutdownOpenSsl();

} // namespace Pal::Network
