#include "core/common/user/account_name.h"

#include "pal/text/peer_text.h"

namespace Veltrane::Core::Common::User {

std::string FindAccountNameFault(const std::string& userName)
{
    // A NUL would end the name early for a comparison of C strings; the
    // other control bytes make names that no one can type or read.
    if (Pal::PeerText::HasControlBytes(userName))
        return "a user name may not hold a control byte";
    return "";
}

} // namespace Veltrane::Core::Common::User
