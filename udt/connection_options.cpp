// A connection's options: reading and checking the caller's values, and
// writing the current ones back.

#include "pal/threading/annotated_mutex.h"
#include "udt/connection.h"

#include "udt/ccc.h"
#include "udt/ccc_factory.h"
#include "udt/connection_sizes.h"
#include "udt/exception.h"
#include "udt/receive_buffer.h"
#include "udt/send_buffer.h"
#include "udt/send_queue.h"
#include "udt/socket_manager.h"

#include <algorithm>
#include <cstring>

namespace Udt {

namespace {

// Copies the bytes instead of casting the pointer, since the caller's value need not be aligned
// for T. A longer length is accepted and only the first sizeof(T) bytes are read; null or a
// shorter length throws.
template <typename T>
T ReadValue(const void* value, int length)
{
    if (value == nullptr || length < static_cast<int>(sizeof(T)))
        throw UdtException(UdtErrorCode::BadParameters);
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

// Integers of 4 bytes, or 8 where a caller hands a 64-bit value.
std::int64_t ReadInteger(const void* value, int length)
{
    // Lengths from 4 to 7 take the 32-bit path and use just the first 4 bytes. A null value also
    // goes that way, so that ReadValue rejects it.
    if (value != nullptr && length >= 8)
        return ReadValue<std::int64_t>(value, length);
    return ReadValue<std::int32_t>(value, length);
}

// Accepts both a one-byte bool and a 32-bit integer. With 4 bytes or more the whole integer
// counts, so 256 is true even though its low byte is zero; with 1 to 3 bytes only the first byte
// is looked at.
bool ReadBool(const void* value, int length)
{
    if (value == nullptr || length < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    if (length >= static_cast<int>(sizeof(std::int32_t)))
        return ReadValue<std::int32_t>(value, length) != 0;
    return *static_cast<const unsigned char*>(value) != 0;
}

// A positive size, or bad parameters.
std::int64_t ReadSize(const void* value, int length)
{
    const std::int64_t size = ReadInteger(value, length);
    if (size < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    return size;
}

// The length is the caller's capacity on entry and the number of bytes written on return. When the
// value does not fit, the length is set to 0 before the throw, so a caller that catches the
// exception does not take its buffer as filled.
template <typename T>
void WriteValue(void* value, int* length, T result)
{
    if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(T))) {
        if (length != nullptr)
            *length = 0;
        throw UdtException(UdtErrorCode::BadParameters);
    }
    std::memcpy(value, &result, sizeof(T));
    *length = static_cast<int>(sizeof(T));
}

// Fails an option read, leaving no length behind.
[[noreturn]] void FailRead(int* length, UdtErrorCode code)
{
    if (length != nullptr)
        *length = 0;
    throw UdtException(code);
}

} // namespace

void UdtConnection::SetOption(UdtOption option, const void* value, int length)
{
    if (broken_ || closing_)
        throw UdtException(UdtErrorCode::ConnectionBroken);
    // All three locks are held while a setting changes, which keeps out any send or receive that
    // holds its own lock. Code needing more than one of them must take them in this same order, or
    // two threads could deadlock.
    Pal::Threading::LockGuard connectionGuard(connectionLock_);
    Pal::Threading::LockGuard sendGuard(sendLock_);
    Pal::Threading::LockGuard receiveGuard(receiveLock_);
    // A false result means the option is not a size, not that it failed; bad values leave by
    // exception.
    if (!SetSizeOption(option, value, length))
        SetBehaviourOption(option, value, length);
}

bool UdtConnection::SetSizeOption(UdtOption option, const void* value, int length)
{
    switch (option) {
    case UdtOption::Mss: {
        if (opened_)
            throw UdtException(UdtErrorCode::BoundSocket);
        const std::int64_t mss = ReadInteger(value, length);
        if (mss < smallestMss)
            throw UdtException(UdtErrorCode::BadParameters);
        // A packet may not exceed either UDP buffer, so asking for 9000 with a send buffer of 8000
        // stores 8000. SetUdpBufferOption keeps the other side of this rule by never letting a
        // buffer fall below mss_.
        mss_ = static_cast<std::int32_t>(std::min<std::int64_t>({mss, udpSendBufferBytes_, udpReceiveBufferBytes_}));
        return true;
    }
    case UdtOption::FlightFlagSize:
        if (connecting_ || connected_)
            throw UdtException(UdtErrorCode::ConnectedSocket);
        // Counted in packets, not bytes. A request of 5 is raised to 32, while 0 or less is
        // refused by ReadSize before the clamp.
        flightFlagSize_ =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(ReadSize(value, length), 32, largestFlowWindow));
        return true;
    // The caller gives bytes but packets are stored, converted with the mss_ of this moment. A
    // later change of Mss leaves the packet count alone and so changes the size in bytes.
    case UdtOption::SendBuffer:
        // At least one packet: a buffer of none could never take data.
        sendBufferPackets_ = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(ReadSize(value, length) / (mss_ - ipUdpHeaderBytes), 1, largestFlowWindow));
        return true;
    case UdtOption::ReceiveBuffer: {
        const std::int64_t bytes = ReadSize(value, length);
        const std::int64_t unit = mss_ - ipUdpHeaderBytes;
        // At least 32 packets, rounded down above that: with a unit of 1000, 20000 bytes gives 32
        // and 50500 gives 50.
        const std::int64_t packets = bytes > unit * 32 ? bytes / unit : 32;
        // The flight window caps the result even below 32000 bytes' worth of larger requests, so a
        // caller wanting a bigger buffer has to raise FlightFlagSize first.
        receiveBufferPackets_ = static_cast<std::int32_t>(std::min<std::int64_t>(packets, flightFlagSize_));
        return true;
    }
    case UdtOption::UdpSendBuffer:
    case UdtOption::UdpReceiveBuffer:
        SetUdpBufferOption(option == UdtOption::UdpSendBuffer, value, length);
        return true;
    default:
        return false;
    }
}

void UdtConnection::SetUdpBufferOption(bool sending, const void* value, int length)
{
    // Uses ReadInteger, not ReadSize, so zero and negative requests are raised to mss_ instead of
    // being refused.
    const std::int32_t bytes =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(ReadInteger(value, length), mss_, 0x7FFFFFFF));
    (sending ? udpSendBufferBytes_ : udpReceiveBufferBytes_) = bytes;
    // Without a send queue the size is only remembered in the field. With one, the new size is
    // handed over first and then applied.
    if (sendQueue_ == nullptr)
        return;
    if (sending)
        sendQueue_->SetUdpSendBufferSize(bytes);
    else
        sendQueue_->SetUdpReceiveBufferSize(bytes);
    sendQueue_->ApplyUdpBufferSizes();
}

void UdtConnection::SetBehaviourOption(UdtOption option, const void* value, int length)
{
    switch (option) {
    case UdtOption::SendSynchronous:
        syncSending_ = ReadBool(value, length);
        break;
    case UdtOption::ReceiveSynchronous:
        syncReceiving_ = ReadBool(value, length);
        break;
    case UdtOption::CongestionControl:
        if (connecting_ || connected_)
            throw UdtException(UdtErrorCode::BoundSocket);
        if (value == nullptr)
            throw UdtException(UdtErrorCode::BadParameters);
        // Here value is itself the factory pointer, not the address of data to copy. It must have
        // been an IVirtualFactory pointer when it became void, since the cast back cannot adjust
        // for a derived type. The connection keeps its own clone.
        ccFactory_ = static_cast<const IVirtualFactory*>(value)->Clone();
        break;
    case UdtOption::Linger:
        linger_ = ReadValue<UdtLinger>(value, length);
        break;
    case UdtOption::Rendezvous:
        if (connecting_ || connected_)
            throw UdtException(UdtErrorCode::BoundSocket);
        rendezvous_ = ReadBool(value, length);
        break;
    case UdtOption::SendTimeout:
        sendTimeoutMs_ = static_cast<std::int32_t>(ReadInteger(value, length));
        break;
    case UdtOption::ReceiveTimeout:
        receiveTimeoutMs_ = static_cast<std::int32_t>(ReadInteger(value, length));
        break;
    case UdtOption::ReuseAddress:
        if (opened_)
            throw UdtException(UdtErrorCode::BoundSocket);
        reuseAddress_ = ReadBool(value, length);
        break;
    case UdtOption::MaxBandwidth:
        maxBandwidth_ = ReadInteger(value, length);
        break;
    // Also reached by options that can only be read, such as State, Events and SendData.
    default:
        throw UdtException(UdtErrorCode::NotSupported);
    }
}

// Unlike SetOption, this does not refuse a broken or closing connection, so its state can still be
// queried then.
void UdtConnection::GetOption(UdtOption option, void* value, int* length)
{
    if (option == UdtOption::State) {
        // The socket manager's table lock comes before this connection's locks.
        WriteValue<std::int32_t>(value, length, static_cast<std::int32_t>(owner_.GetStatus(socketId_)));
        return;
    }
    Pal::Threading::LockGuard connectionGuard(connectionLock_);
    if (!GetSettingOption(option, value, length))
        GetStateOption(option, value, length);
}

bool UdtConnection::GetSettingOption(UdtOption option, void* value, int* length)
{
    // Buffer sizes are kept in packets and turned back into bytes here, so a caller may read back
    // a rounded figure: with a unit of 1000, a send buffer set to 10500 reads as 10000.
    const std::int32_t unit = mss_ - ipUdpHeaderBytes;
    switch (option) {
    case UdtOption::Mss:
        WriteValue<std::int32_t>(value, length, mss_);
        return true;
    case UdtOption::SendSynchronous:
        // Writes sizeof(bool) bytes, although SetOption also takes a 32-bit integer. A caller
        // passing an int should clear it first and check the returned length.
        WriteValue<bool>(value, length, syncSending_);
        return true;
    case UdtOption::ReceiveSynchronous:
        WriteValue<bool>(value, length, syncReceiving_);
        return true;
    case UdtOption::FlightFlagSize:
        WriteValue<std::int32_t>(value, length, flightFlagSize_);
        return true;
    case UdtOption::SendBuffer:
        WriteValue<std::int32_t>(value, length, unit * sendBufferPackets_);
        return true;
    case UdtOption::ReceiveBuffer:
        WriteValue<std::int32_t>(value, length, unit * receiveBufferPackets_);
        return true;
    case UdtOption::Linger:
        WriteValue<UdtLinger>(value, length, linger_);
        return true;
    case UdtOption::UdpSendBuffer:
        WriteValue<std::int32_t>(value, length, udpSendBufferBytes_);
        return true;
    case UdtOption::UdpReceiveBuffer:
        WriteValue<std::int32_t>(value, length, udpReceiveBufferBytes_);
        return true;
    case UdtOption::Rendezvous:
        WriteValue<bool>(value, length, rendezvous_);
        return true;
    case UdtOption::SendTimeout:
        WriteValue<std::int32_t>(value, length, static_cast<std::int32_t>(sendTimeoutMs_.load()));
        return true;
    case UdtOption::ReceiveTimeout:
        WriteValue<std::int32_t>(value, length, static_cast<std::int32_t>(receiveTimeoutMs_.load()));
        return true;
    case UdtOption::ReuseAddress:
        WriteValue<bool>(value, length, reuseAddress_);
        return true;
    case UdtOption::MaxBandwidth:
        // Needs room for 8 bytes; a 4-byte buffer is refused.
        WriteValue<std::int64_t>(value, length, maxBandwidth_);
        return true;
    default:
        return false;
    }
}

void UdtConnection::GetStateOption(UdtOption option, void* value, int* length)
{
    switch (option) {
    case UdtOption::CongestionControl:
        if (!opened_)
            FailRead(length, UdtErrorCode::UnboundSocket);
        {
            // Taken while GetOption already holds connectionLock_, so ccLock_ comes after it in
            // the lock order.
            Pal::Threading::LockGuard ccGuard(ccLock_);
            // Hands out the pointer, not a copy. The connection still owns the object, so the
            // caller must not delete it or use it after the connection lets it go.
            WriteValue<CCC*>(value, length, cc_.get());
        }
        break;
    case UdtOption::Events:
        WriteValue<std::int32_t>(value, length, ReadyEvents());
        break;
    case UdtOption::SendData:
        // Reads as 0 while there is no buffer, so asking early is not an error.
        WriteValue<std::int32_t>(value, length, sendBuffer_ ? sendBuffer_->CurrentSize() : 0);
        break;
    case UdtOption::ReceiveData:
        WriteValue<std::int32_t>(value, length, receiveBuffer_ ? receiveBuffer_->DataSize() : 0);
        break;
    default:
        FailRead(length, UdtErrorCode::NotSupported);
    }
}

std::int32_t UdtConnection::ReadyEvents()
{
    // A broken connection reports the error alone, without looking at its buffers. Otherwise read
    // and write are tested separately and may both be set, or neither.
    if (broken_)
        return UdtEpollError;
    std::int32_t events = 0;
    if (HasUnreadData())
        events |= UdtEpollRead;
    if (HasSendRoom())
        events |= UdtEpollWrite;
    return events;
}

} // namespace Udt
