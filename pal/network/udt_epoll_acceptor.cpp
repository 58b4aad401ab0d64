/*
 * Waits on one listening socket through a transport epoll set and passes accepted sockets to a
 * callback. The constructor creates the set and puts the listener in it; WaitAndAccept then waits
 * on the set, accepts from that listener and runs the callback on the calling thread. Release ends
 * both, for the destructor and for move assignment.
 */
#include "pal/network/udt_epoll_acceptor.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "udt/udt.h"

#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace Pal::Network {

namespace {

constexpr int waitTimedOut = Udt::CodeNumber(Udt::UdtErrorCode::Timeout);

} // namespace

UdtEpollAcceptor::UdtEpollAcceptor(UdtSocket listener)
{
    const std::int32_t epollId = UDT::epoll_create();
    if (epollId == -1)
        Pal::ThrowRuntimeException("epoll_create failure");
    if (UDT::epoll_add_usock(epollId, listener.GetHandle(), nullptr) < 0) {
        TraceUdtError("UDP::epoll_add_usock");
        // The destructor does not run when the constructor throws, so the set is closed here,
        // after the trace has read the last error.
        UDT::epoll_close(epollId);
        Pal::ThrowRuntimeException("UDP::epoll_add_usock error");
    }
    // UdtSocket's move assignment swaps, so the parameter receives the socket that listener_
    // opened by default and closes it when destroyed.
    listener_ = std::move(listener);
    epollId_ = epollId;
}

UdtEpollAcceptor::~UdtEpollAcceptor()
{
    Release();
}

UdtEpollAcceptor::UdtEpollAcceptor(UdtEpollAcceptor&& other) noexcept
    : listener_(std::move(other.listener_)), epollId_(std::exchange(other.epollId_, -1))
{
}

UdtEpollAcceptor& UdtEpollAcceptor::operator=(UdtEpollAcceptor&& other) noexcept
{
    if (this != &other) {
        Release();
        listener_ = std::move(other.listener_);
        other.listener_.Close();
        epollId_ = std::exchange(other.epollId_, -1);
    }
    return *this;
}

void UdtEpollAcceptor::Release() noexcept
{
    if (epollId_ != -1) {
        UDT::epoll_close(epollId_);
        epollId_ = -1;
    }
    listener_.Close();
}

bool UdtEpollAcceptor::WaitAndAccept(const std::function<void(UdtSocket&&)>& onAccepted, std::int64_t timeoutSeconds)
{
    std::set<int> ready;
    int count = 0;
    if (!UDT::epoll_wait(epollId_, &ready, nullptr, timeoutSeconds * 1000, nullptr, nullptr, &count)) {
        if (count == -1) {
            // An expired wait arrives as a failure with count -1 and the time-out code; with
            // another code it throws.
            if (UDT::last_error_code() == waitTimedOut)
                return false;
            TraceUdtError("UDP::epoll_wait");
            Pal::ThrowRuntimeException("Socket epoll_wait failed");
        }
        return false;
    }
    if (count < 1 || count != static_cast<int>(ready.size()))
        return true;
    try {
        // If the callback does not move the socket out, it is closed on leaving this block.
        UdtSocket accepted = listener_.Accept();
        if (!onAccepted)
            throw std::bad_function_call();
        onAccepted(std::move(accepted));
    } catch (const std::exception& error) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Info, std::string("Server data channel accept failure: ") + error.what());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace Pal::Network
