#include "core/common/rpc/secret_masking.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Common::Rpc::MaskSecrets;

TEST(MaskSecrets, HidesTheValuesOfSecretAttributesOnly)
{
    struct Case {
        std::string text;
        std::string masked;
    };
    const std::vector<Case> cases = {
        {"<authentication username=\"bob\" cleartextPassword=\"hunter2\" clientType=\"1\"/>",
         "<authentication username=\"bob\" cleartextPassword=\"***\" clientType=\"1\"/>"},
        {"<a connectionID='0a1b2c' passwordHash = \"$S$AB\"/>", "<a connectionID='***' passwordHash = \"***\"/>"},
        {"<a connectionCookie=\"c1\"/><b connectionCookie=\"c2\"/>",
         "<a connectionCookie=\"***\"/><b connectionCookie=\"***\"/>"},
        // Broken documents: an unquoted value, one cut off by the end.
        {"<a cleartextPassword=secret more=\"x\">", "<a cleartextPassword=*** more=\"x\">"},
        {"<a cleartextPassword=\"secret", "<a cleartextPassword=\"***\""},
        {"<a cleartextPassword=", "<a cleartextPassword="},
        {"<a cleartextPassword=\"\"/>", "<a cleartextPassword=\"***\"/>"},
        // The name alone, as text, is left as it is.
        {"<a note=\"the cleartextPassword is secret\"/>", "<a note=\"the cleartextPassword is secret\"/>"},
        {"<a username=\"bob\"/>", "<a username=\"bob\"/>"},
        // One secret's value holding another's name: the names are masked in
        // a fixed order (cleartextPassword, passwordHash, connectionID,
        // connectionCookie), each over the text the previous one left.
        {"<a connectionID=\"x passwordHash=\"secret\"/>", "<a connectionID=\"***\"***\"/>"},
        {"<a connectionID=apasswordHash=\"b c\"d e/>", "<a connectionID=*** e/>"},
        {"<a cleartextPassword=\"connectionID='k'\" connectionID='v'/>",
         "<a cleartextPassword=\"***\" connectionID='***'/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecrets(c.text), c.masked) << c.text;
}

} // namespace
