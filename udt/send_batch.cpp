/*
 * Points each pointer at its packet once, then hands the added packets to the channel and empties
 * the batch.
 */
#include "udt/send_batch.h"

#include "udt/udp_channel.h"

namespace Udt {

UdtSendBatch::UdtSendBatch(UdpChannel& channel)
    : channel_(channel)
{
    for (std::size_t i = 0; i < pointers_.size(); ++i)
        pointers_[i] = &packets_[i];
}

void UdtSendBatch::Flush()
{
    if (count_ > 0)
        channel_.SendBatch(pointers_.data(), addresses_.data(), count_);
    count_ = 0;
}

} // namespace Udt
