// The cost of masking the secrets of a text that did not parse, as the
// control channel quotes it in a failure: texts of growing size made of
// nothing but secret attributes, the worst case for the masking. Prints the
// time per text and per MiB; a linear masking keeps the time per MiB flat.
// See README.md.

#include "core/common/rpc/secret_masking.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// About `bytes` of attributes, every one of them a secret.
std::string SecretsText(std::size_t bytes)
{
    static const char* const attributes[] = {" cleartextPassword=\"hunter2\"", " passwordHash=\"$S$0123456789ABCDEF\"",
                                             " connectionID=\"0a1b2c3d\"", " connectionCookie='c00k1e'"};
    std::string text = "<authentication";
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += attributes[i % 4];
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t largestKiB = 1024;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kilobytes") == 0 && i + 1 < argc) {
            largestKiB = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::printf("secret_masking_bench [--kilobytes N]   largest text in KiB (1024)\n");
            return 1;
        }
    }
    std::printf("%10s %12s %12s\n", "KiB", "ms", "ms per MiB");
    for (std::size_t kib = 64; kib <= largestKiB; kib *= 2) {
        const std::string text = SecretsText(kib * 1024);
        const auto start = Clock::now();
        const std::string masked = Veltrane::Core::Common::Rpc::MaskSecrets(text);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (masked.find("hunter2") != std::string::npos) {
            std::printf("a secret was left unmasked\n");
            return 1;
        }
        std::printf("%10zu %12.2f %12.2f\n", kib, ms, ms * 1024.0 / static_cast<double>(kib));
    }
    return 0;
}
