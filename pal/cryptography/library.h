#pragma once

// Start and end of the cryptographic library as a whole, called by the
// platform layer's first start and last stop. OpenSSL 3 sets itself up on
// first use and must stay usable after a last stop (the layer may start
// again), so neither has work left to do.
namespace Pal::Cryptography {

void Initialize();
void Shutdown();

} // namespace Pal::Cryptography
