/*
 * Wraps one transport socket handle, id_, where -1 means that the object holds none. Calls that
 * need a socket go through RequireValid and throw when it is closed, while Close, Interrupt and
 * the two take-back calls then do nothing. Sends and receives share Transfer, which reports
 * through its result and an optional NetworkError; option setters share SetOption, which reports a
 * transport failure as false. Set-up calls such as Bind, Connect and Accept throw instead.
 */
#include "pal/network/udt_socket.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/network_error.h"
#include "udt/udt.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace Pal::Network {

namespace {

constexpr int Option(Udt::UdtOption option)
{
    return static_cast<int>(option);
}

constexpr int transportTimeout = Udt::CodeNumber(Udt::UdtErrorCode::Timeout);

// Atomic, so one thread can set it while others read it; zero until set.
std::atomic<std::int32_t> globalOption{0};

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Looks up IPv4 addresses only, to match the AF_INET sockets made here. A returned list is never
// empty, so callers can use its first entry unchecked.
AddressList Resolve(const std::string& host, std::int32_t port)
{
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || list == nullptr)
        Pal::ThrowRuntimeException("getaddrinfo failed for " + host + ":" + std::to_string(port));
    return AddressList(list);
}

} // namespace

void SetUdtGlobalOption(std::int32_t value)
{
    globalOption = value;
}

std::int32_t GetUdtGlobalOption()
{
    return globalOption;
}

void TraceUdtError(const char* label)
{
    // Checked first so that no text is built when the level is off. Callers trace straight after
    // the failing call, while the last error is still that call's.
    if (!Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
        return;
    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
        std::string(label) + " error: errorCode: " + std::to_string(UDT::last_error_code())
            + " error: " + UDT::last_error_text());
}

// A default-constructed object already owns an open transport socket; it is not an empty
// placeholder.
UdtSocket::UdtSocket() : id_(UDT::socket(AF_INET, SOCK_STREAM, 0))
{
    if (id_ == -1) {
        TraceUdtError("UDT::socket");
        Pal::ThrowRuntimeException("Cannot create UDP socket.");
    }
}

UdtSocket::UdtSocket(std::int32_t id) : id_(id)
{
}

UdtSocket::~UdtSocket()
{
    Close();
}

UdtSocket::UdtSocket(UdtSocket&& other) noexcept : id_(std::exchange(other.id_, -1))
{
}

UdtSocket& UdtSocket::operator=(UdtSocket&& other) noexcept
{
    // After the swap the other object owns this one's former handle, which stays open until that
    // object is closed or destroyed.
    if (this != &other)
        std::swap(id_, other.id_);
    return *this;
}

void UdtSocket::Close()
{
    if (id_ == -1)
        return;
    UDT::close(id_);
    id_ = -1;
}

// Closes the transport socket but leaves id_ as it is, so a thread using this object does not see
// the handle change. The owner's later Close still runs and resets id_.
void UdtSocket::Interrupt() const
{
    if (id_ != -1)
        UDT::close(id_);
}

void UdtSocket::RequireValid() const
{
    if (id_ == -1)
        Pal::ThrowRuntimeException("Socket is currently closed.");
}

// There are three outcomes. Success returns the count, say 1200 bytes; a failure with a negative
// count returns -1 and sets Timeout or Error; a failure with a count of zero or more returns 0 and
// sets WouldBlock. Since a success may also count 0, a caller that must tell the two apart has to
// pass error and look at it.
std::int32_t UdtSocket::Transfer(bool sending, char* buffer, std::int32_t length, NetworkError* error, bool lend)
{
    RequireValid();
    // Clears what an earlier call left, so that a code found afterwards belongs to this transfer.
    // On a closed socket the throw above leaves error untouched.
    if (error != nullptr)
        error->Reset();
    int count = 0;
    const bool done = sending ? (lend ? UDT::send_lent(id_, buffer, length, &count)
                                      : UDT::send(id_, buffer, length, &count))
                              : (lend ? UDT::recv_lent(id_, buffer, length, &count)
                                      : UDT::recv(id_, buffer, length, &count));
    if (done)
        return count;
    if (count < 0) {
        TraceUdtError(sending ? "UDP::send" : "UDP::recv");
        if (error != nullptr)
            error->Set(UDT::last_error_code() == transportTimeout ? NetworkErrorCode::Timeout : NetworkErrorCode::Error);
        return -1;
    }
    // A finite time-out ran out.
    if (error != nullptr)
        error->Set(NetworkErrorCode::WouldBlock);
    return 0;
}

std::int32_t UdtSocket::Send(const char* data, std::int32_t length, NetworkError* error)
{
    // UDT::send only reads the bytes.
    return Transfer(true, const_cast<char*>(data), length, error);
}

std::int32_t UdtSocket::SendLent(const char* data, std::int32_t length, NetworkError* error)
{
    return Transfer(true, const_cast<char*>(data), length, error, true);
}

void UdtSocket::TakeBackLent() noexcept
{
    // Unlike the transfers, this must not throw, so a closed socket is skipped rather than
    // refused.
    if (id_ != -1)
        UDT::take_back_lent(id_);
}

std::int32_t UdtSocket::Receive(char* buffer, std::int32_t length, NetworkError* error)
{
    return Transfer(false, buffer, length, error);
}

std::int32_t UdtSocket::ReceiveLent(char* buffer, std::int32_t length, NetworkError* error)
{
    return Transfer(false, buffer, length, error, true);
}

void UdtSocket::TakeBackReceived() noexcept
{
    if (id_ != -1)
        UDT::take_back_received(id_);
}

void UdtSocket::TransferFully(bool sending, char* buffer, std::int32_t length)
{
    // A time-out moves nothing and the call is simply repeated.
    std::int32_t done = 0;
    // With length 10 and counts 4, 0 and 6, done goes 4, 4, 10 and the loop ends. A length of 0
    // still makes one transport call. A throw can come after part of the data has moved, and the
    // caller is not told how much.
    do {
        const std::int32_t count = Transfer(sending, buffer + done, length - done, nullptr);
        if (count < 0)
            Pal::ThrowRuntimeException(sending ? "Cannot write UDP data." : "Cannot read UDP data.");
        done += count;
    } while (done < length);
}

void UdtSocket::SendFully(const char* data, std::int32_t length)
{
    TransferFully(true, const_cast<char*>(data), length);
}

void UdtSocket::ReceiveFully(char* buffer, std::int32_t length)
{
    TransferFully(false, buffer, length);
}

std::int32_t UdtSocket::GetUnacknowledgedPackets(NetworkError* error)
{
    RequireValid();
    if (error != nullptr)
        error->Reset();
    std::int32_t packets = 0;
    int length = sizeof(packets);
    // The result is -1 if the query fails or if packets remain on a socket that is no longer
    // connected: 5 left after a break gives -1. Zero stays 0 even then, as nothing is outstanding.
    // Without the state check, a caller waiting for zero could wait forever.
    if (UDT::getsockopt(id_, Option(Udt::UdtOption::SendData), &packets, &length) == -1) {
        TraceUdtError("UDP::GetSocketOption");
        packets = -1;
    } else if (packets > 0 && UDT::socket_state(id_) != UDT::UdtSocketStatus::Connected) {
        // Nothing will acknowledge them any more.
        packets = -1;
    }
    if (packets < 0 && error != nullptr)
        error->Set(NetworkErrorCode::Error);
    return packets;
}

bool UdtSocket::SetOption(int option, const void* value, int length)
{
    RequireValid();
    if (UDT::setsockopt(id_, option, value, length) == -1) {
        TraceUdtError("UDP::SetSocketOption");
        return false;
    }
    return true;
}

bool UdtSocket::SetBufferOption(int option, std::int32_t bytes)
{
    RequireValid();
    // Zero means keep the transport's present size and counts as success. SetOption is not reached
    // then, hence the separate check for a closed socket above.
    if (bytes == 0)
        return true;
    return SetOption(option, &bytes, sizeof(bytes));
}

bool UdtSocket::SetLinger(bool enable)
{
    // The second field is 180 either way; enable changes only the first.
    const UDT::UdtLinger linger{enable ? 1 : 0, 180};
    return SetOption(Option(Udt::UdtOption::Linger), &linger, sizeof(linger));
}

bool UdtSocket::SetSendTimeout(std::int32_t seconds)
{
    // The transport takes milliseconds: 30 seconds become 30000. Values up to 2147483 seconds fit
    // the 32-bit product.
    const std::int32_t milliseconds = seconds * 1000;
    return SetOption(Option(Udt::UdtOption::SendTimeout), &milliseconds, sizeof(milliseconds));
}

bool UdtSocket::SetReceiveTimeout(std::int32_t seconds)
{
    const std::int32_t milliseconds = seconds * 1000;
    return SetOption(Option(Udt::UdtOption::ReceiveTimeout), &milliseconds, sizeof(milliseconds));
}

bool UdtSocket::SetMaximumSegmentSize(std::int32_t bytes)
{
    RequireValid();
    // Zero is refused here, whereas the buffer setters take it as no change.
    if (bytes <= 0)
        Pal::ThrowRuntimeException("Maximum segment size must be greater than zero");
    return SetOption(Option(Udt::UdtOption::Mss), &bytes, sizeof(bytes));
}

bool UdtSocket::SetSendBufferSize(std::int32_t bytes)
{
    return SetBufferOption(Option(Udt::UdtOption::SendBuffer), bytes);
}

bool UdtSocket::SetReceiveBufferSize(std::int32_t bytes)
{
    return SetBufferOption(Option(Udt::UdtOption::ReceiveBuffer), bytes);
}

bool UdtSocket::SetUdpSendBufferSize(std::int32_t bytes)
{
    return SetBufferOption(Option(Udt::UdtOption::UdpSendBuffer), bytes);
}

bool UdtSocket::SetUdpReceiveBufferSize(std::int32_t bytes)
{
    return SetBufferOption(Option(Udt::UdtOption::UdpReceiveBuffer), bytes);
}

void UdtSocket::Bind(const std::string& host, std::int32_t port)
{
    RequireValid();
    const AddressList address = Resolve(host, port);
    if (UDT::bind(id_, address->ai_addr, static_cast<int>(address->ai_addrlen)) == -1) {
        TraceUdtError("UDP::bind");
        Pal::ThrowRuntimeException("Socket bind failed for " + host + ":" + std::to_string(port));
    }
}

void UdtSocket::Listen(std::int32_t backlog)
{
    RequireValid();
    if (UDT::listen(id_, backlog) == -1) {
        TraceUdtError("UDP::listen");
        Pal::ThrowRuntimeException("UDP::Listen failed");
    }
}

void UdtSocket::Connect(const std::string& host, std::int32_t port, std::int64_t timeoutSeconds)
{
    RequireValid();
    const AddressList address = Resolve(host, port);
    // The clock starts after the name lookup, so the lookup does not use up the time-out. Being
    // steady, it ignores changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (UDT::connect(id_, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0)
            return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        // Checked only after a failed attempt, so even a time-out of 0 tries once, and a running
        // attempt is not cut short. Elapsed time is in whole seconds: with a time-out of 10, a
        // failure at 9.9 seconds counts as 9 and tries again, while one at 10.2 ends the loop.
        if (elapsed >= timeoutSeconds)
            break;
    }
    TraceUdtError("UDP::connect");
    Pal::ThrowRuntimeException("UDP::connect failed");
}

UdtSocket UdtSocket::Accept()
{
    RequireValid();
    sockaddr_in peer{};
    int length = sizeof(peer);
    const std::int32_t accepted = UDT::accept(id_, reinterpret_cast<sockaddr*>(&peer), &length);
    if (accepted == -1) {
        TraceUdtError("UDP::accept");
        Pal::ThrowRuntimeException("Socket accept failed");
    }
    // The new object owns the accepted handle. The peer address is dropped here; GetRemoteHost
    // asks the transport for it again.
    return UdtSocket(accepted);
}

std::string UdtSocket::GetRemoteHost() const
{
    RequireValid();
    sockaddr_in peer{};
    int length = sizeof(peer);
    // The address starts zeroed, so one that was not filled in also fails the family test and
    // gives an empty text.
    if (UDT::getpeername(id_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text)) == nullptr)
        return std::string();
    return text;
}

std::int32_t UdtSocket::GetLocalPort() const
{
    RequireValid();
    sockaddr_in self{};
    int length = sizeof(self);
    if (UDT::getsockname(id_, reinterpret_cast<sockaddr*>(&self), &length) != 0 || self.sin_family != AF_INET)
        return 0;
    // The port is stored in network byte order and must be converted; 0 is returned above when no
    // IPv4 address is available.
    return ntohs(self.sin_port);
}

} // namespace Pal::Network
