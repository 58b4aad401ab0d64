#include "udt/multiplexer.h"

#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/udp_channel.h"

namespace Udt {

void UdtMultiplexer::Shutdown()
{
    // The receive worker answers handshakes through the send queue's
    // channel: it stops first, and the channel closes once neither runs.
    std::call_once(shutdown_, [this] {
        receiveQueue->Stop();
        sendQueue->Stop();
        channel->Close();
    });
}

} // namespace Udt
