// The known-servers file of pinned certificates, which lives in the user's
// folder and may have been edited or damaged: any file gives an answer for
// a server, a server not yet pinned is pinned by the first check, and the
// pinned fingerprint is the one found and known afterwards.

#include "fuzz/fuzz_support.h"
#include "pal/network/known_servers.h"
#include "pal/text/string_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Pal::Network::KnownServers;
    const KnownServers servers(FuzzSupport::WriteInputFile("known_servers", FuzzSupport::AsText(data, size)));
    const std::string fingerprint(64, 'A');
    for (const char* host : {"Server.Example", "127.0.0.1", "::1"}) {
        servers.Find(host, 30303);
        const KnownServers::Verdict verdict = servers.CheckOrPin(host, 30303, fingerprint);
        const auto pinned = servers.Find(host, 30303);
        FuzzSupport::Expect(pinned.has_value(), "a checked server is pinned");
        const bool same = Pal::StringUtils::EqualsIgnoreCase(*pinned, fingerprint);
        FuzzSupport::Expect(same == (verdict != KnownServers::Verdict::Changed),
                            "the verdict agrees with the pinned fingerprint");
        FuzzSupport::Expect(servers.CheckOrPin(host, 30303, *pinned) == KnownServers::Verdict::Known,
                            "the pinned fingerprint is known");
    }
    return 0;
}
