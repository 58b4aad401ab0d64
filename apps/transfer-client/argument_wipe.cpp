/*
 * Blanks secret option values in place within argv, so the caller must have copied them first.
 */
#include "apps/transfer-client/argument_wipe.h"

#include <cstring>

namespace Veltrane::Applications::DornavellCopy {

namespace {

// The long options whose values are secrets.
constexpr const char* SecretOptions[] = {"password", "internal_connectionID"};

void Wipe(char* text)
{
    // Keeps the length and the final NUL, so the word stays a valid string.
    std::memset(text, 'x', std::strlen(text));
}

} // namespace

void WipeSecretArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (std::strcmp(word, "--") == 0)
            return;
        char* name = word[0] == '-' ? word + (word[1] == '-' ? 2 : 1) : nullptr;
        if (name == nullptr)
            continue;
        for (const char* secret : SecretOptions) {
            const std::size_t length = std::strlen(secret);
            // This is a prefix match: "passwordfile" passes it too, but its next character is 'f',
            // so nothing is wiped.
            if (std::strncmp(name, secret, length) != 0)
                continue;
            if (name[length] == '\0' && i + 1 < argc)
                Wipe(argv[++i]);
            else if (name[length] == '=')
                Wipe(name + length + 1);
            break;
        }
    }
}

} // namespace Veltrane::Applications::DornavellCopy
