#include "apps/transfer-client/argument_wipe.h"

#include <cstring>

namespace Veltrane::Applications::DornavellCopy {

namespace {

void Wipe(char* text)
{
    std::memset(text, 'x', std::strlen(text));
}

} // namespace

void WipePasswordArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (std::strcmp(word, "--") == 0)
            return;
        char* name = word[0] == '-' ? word + (word[1] == '-' ? 2 : 1) : nullptr;
        if (name == nullptr)
            continue;
        if (std::strcmp(name, "password") == 0 && i + 1 < argc)
            Wipe(argv[++i]);
        else if (std::strncmp(name, "password=", 9) == 0)
            Wipe(name + 9);
    }
}

} // namespace Veltrane::Applications::DornavellCopy
