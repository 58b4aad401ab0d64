#pragma once

// Start and end of the cryptographic library as a whole, called by the
// platform layer's first start and last stop. Initialize sets OpenSSL up on
// the starting thread; the library must stay usable after a last stop (the
// layer may start again), so Shutdown has no work left to do.
namespace Pal::Cryptography {

void Initialize();
void Shutdown();

} // namespace Pal::Cryptography
