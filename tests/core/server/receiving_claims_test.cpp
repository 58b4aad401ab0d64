#include "core/server/receiving_claims.h"

#include "core/types/io/part_file_in_use.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Veltrane::Core::Server::Transfer::ReceivingClaims;
using Veltrane::Core::Types::Identifiers::SessionID;
using Veltrane::Core::Types::IO::PartFileInUseException;

std::string FailureOf(ReceivingClaims& claims, const SessionID& session, const std::vector<ReceivingClaims::File>& files)
{
    return TestSupport::FailureOfKind<PartFileInUseException>("PartFileInUseException",
                                                              [&] { claims.Take(session, files); });
}

// An upload's part files are its own from its acceptance: another session's
// upload of one of them is refused, naming it as its client did, and takes
// none of its other files; once the claim goes they are free.
TEST(ReceivingClaims, AnotherSessionsUploadOfAClaimedFileIsRefusedNamingIt)
{
    ReceivingClaims claims;
    const SessionID first = SessionID::NewID();
    const SessionID second = SessionID::NewID();
    ReceivingClaims::Claim claim = claims.Take(first, {{"/share/in/a.bin.veltrane_part", "in/a.bin"}});
    EXPECT_EQ(FailureOf(claims, second,
                        {{"/share/in/free.bin.veltrane_part", "in/free.bin"}, {"/share/in/a.bin.veltrane_part", "in/a.bin"}}),
              "\"in/a.bin\" is being received by another transfer");
    // The refused upload claimed nothing, not even the file that was free.
    EXPECT_EQ(FailureOf(claims, first, {{"/share/in/free.bin.veltrane_part", "in/free.bin"}}), "<no failure>");
    EXPECT_EQ(FailureOf(claims, second, {{"/share/in/b.bin.veltrane_part", "in/b.bin"}}), "<no failure>");

    claim.reset();
    EXPECT_EQ(FailureOf(claims, second, {{"/share/in/a.bin.veltrane_part", "in/a.bin"}}), "<no failure>");
}

// A session's next upload replaces its earlier one before it runs: no
// rival, and the earlier claim's end leaves the new claim whole.
TEST(ReceivingClaims, ASessionsNextUploadTakesOverItsClaim)
{
    ReceivingClaims claims;
    const SessionID session = SessionID::NewID();
    const SessionID other = SessionID::NewID();
    ReceivingClaims::Claim earlier = claims.Take(session, {{"/share/a.bin.veltrane_part", "a.bin"}});
    const ReceivingClaims::Claim next = claims.Take(session, {{"/share/a.bin.veltrane_part", "a.bin"}});
    earlier.reset();
    EXPECT_EQ(FailureOf(claims, other, {{"/share/a.bin.veltrane_part", "a.bin"}}),
              "\"a.bin\" is being received by another transfer");
}

// A claim may outlive the claims it came from.
TEST(ReceivingClaims, AClaimOutlivingItsRegistryIsHarmless)
{
    ReceivingClaims::Claim claim;
    {
        ReceivingClaims claims;
        claim = claims.Take(SessionID::NewID(), {{"/share/a.bin.veltrane_part", "a.bin"}});
    }
    claim.reset();
}

} // namespace
