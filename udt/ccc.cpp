/*
 * Both calls back to the connection hold a temporary strong reference, so it stays alive until the
 * call returns.
 */
#include "udt/ccc.h"

#include "udt/connection.h"

namespace Udt {

void CCC::SendCustomMessage(UdtPacket& packet) const
{
    if (const auto connection = connection_.lock())
        connection->SendControl(packet);
}

const UdtPerformance* CCC::GetPerformanceInfo()
{
    const auto connection = connection_.lock();
    return connection && connection->Sample(&performance_, false) ? &performance_ : nullptr;
}

} // namespace Udt
