/*
 * Turns BSD-style calls on socket and epoll ids into calls on the shared UdtSocketManager
 * instance. Option and data calls go one step further: they look up the connection by id and act
 * on it. Work that may throw runs inside Guard, which hands a failure to Record and returns the
 * call's failure value; last_error and its two companions read back what Record stored. Success
 * stores nothing, so the last error means something only after a call has reported failure.
 * performance_counters and socket_state answer through their return value alone and leave the last
 * error untouched.
 */
#include "udt/udt.h"

#include "pal/diagnostics/trace.h"
#include "udt/connection.h"
#include "udt/exception.h"
#include "udt/socket_manager.h"

#include <algorithm>
#include <string>

namespace UDT {

namespace {

using Udt::UdtErrorCode;
using Udt::UdtException;
using Udt::UdtSocketManager;

UdtSocketManager& Manager()
{
    return UdtSocketManager::Instance();
}

void Record(const char* function, const UdtException& error)
{
    // The level is checked first so that the message string is built only when it will be traced.
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
        Pal::Diagnostics::Trace(
            Pal::Diagnostics::TraceLevel::Detail, std::string("UDT::") + function + " failed: " + error.what());
    Manager().SetError(error);
}

// Runs the work; a failure becomes the thread's last error and the given
// result. Other standard failures are recorded as otherError.
template <typename Result, typename Work>
Result Guard(const char* function, Result failure, const UdtException& otherError, Work work)
{
    try {
        // Result is deduced from the failure argument, so -1 makes the call return int and false
        // makes it return bool; what the work returns is converted to that type.
        return work();
    } catch (const UdtException& error) {
        Record(function, error);
    } catch (const std::exception&) {
        // The caught exception's own text is dropped here: the trace and the last error both show
        // otherError instead.
        Record(function, otherError);
    }
    return failure;
}

const UdtException& ResourceFailure()
{
    // Built once and reused. Callers pass it as an argument to Guard, so it exists before the work
    // runs, and reporting a failed allocation does not start by constructing a new exception.
    // Initialisation of a local static is thread-safe.
    static const UdtException error(UdtErrorCode::BufferAllocation);
    return error;
}

const UdtException& UnknownFailure()
{
    static const UdtException error(UdtErrorCode::Unknown);
    return error;
}

} // namespace

void startup()
{
    Manager().Startup();
}

void cleanup()
{
    Manager().Cleanup();
}

int socket(int af, int type, int /*protocol*/)
{
    return Guard("socket", -1, ResourceFailure(), [&] {
        // Makes a prior startup() optional: the first socket starts the manager when its collector
        // is not running.
        if (!Manager().IsCollectorRunning())
            Manager().Startup();
        return Manager().NewSocket(af, type);
    });
}

int bind(int id, const sockaddr* address, int length)
{
    return Guard("bind", -1, ResourceFailure(), [&] {
        Manager().Bind(id, address, length);
        // Success is a plain 0; failure can leave the lambda only as an exception, which Guard
        // turns into -1.
        return 0;
    });
}

int bind(int id, int udpDescriptor)
{
    return Guard("bind", -1, ResourceFailure(), [&] {
        Manager().BindUdpSocket(id, udpDescriptor);
        return 0;
    });
}

int listen(int id, int backlog)
{
    return Guard("listen", -1, ResourceFailure(), [&] {
        Manager().Listen(id, backlog);
        return 0;
    });
}

int accept(int id, sockaddr* peer, int* length)
{
    return Guard("accept", -1, UnknownFailure(), [&] { return Manager().Accept(id, peer, length); });
}

int connect(int id, const sockaddr* address, int length)
{
    return Guard("connect", -1, ResourceFailure(), [&] {
        Manager().Connect(id, address, length);
        return 0;
    });
}

int close(int id)
{
    // The manager's result passes straight through, so a -1 it returns is not recorded; only a
    // thrown failure becomes the last error.
    return Guard("close", -1, UnknownFailure(), [&] { return Manager().Close(id); });
}

int getpeername(int id, sockaddr* address, int* length)
{
    return Guard("getpeername", -1, UnknownFailure(), [&] {
        Manager().GetPeerName(id, address, length);
        return 0;
    });
}

int getsockname(int id, sockaddr* address, int* length)
{
    return Guard("getsockname", -1, UnknownFailure(), [&] {
        Manager().GetSockName(id, address, length);
        return 0;
    });
}

int setsockopt(int id, int option, const void* value, int length)
{
    return Guard("setsockopt", -1, UnknownFailure(), [&] {
        // The result of LookupConnection is used without a null check, here and in the data calls,
        // so an unknown id has to surface as an exception. performance_counters uses
        // FindConnection instead, whose result it does test.
        Manager().LookupConnection(id)->SetOption(static_cast<UdtOption>(option), value, length);
        return 0;
    });
}

int getsockopt(int id, int option, void* value, int* length)
{
    return Guard("getsockopt", -1, UnknownFailure(), [&] {
        Manager().LookupConnection(id)->GetOption(static_cast<UdtOption>(option), value, length);
        return 0;
    });
}

namespace {

// send and recv: the count is -1 after a failure, else what the engine said.
template <typename Work>
bool TransferGuard(const char* function, const UdtException& otherError, int* countOut, Work work)
{
    int count = 0;
    bool failed = true;
    const bool result = Guard(function, false, otherError, [&] {
        const bool done = work(&count);
        // Reached only when the work returned, so it tells a false result from a throw. A time-out
        // that returns false with count 0 reports 0; work that stored 500 and then threw reports
        // -1, not 500.
        failed = false;
        return done;
    });
    // The caller may pass null when the count is of no interest; the work still writes to the
    // local one.
    if (countOut != nullptr)
        *countOut = failed ? -1 : count;
    return result;
}

} // namespace

bool send(int id, const char* data, int length, int* sent)
{
    return TransferGuard("send", ResourceFailure(), sent,
        [&](int* count) { return Manager().LookupConnection(id)->Send(data, length, count); });
}

bool send_lent(int id, const char* data, int length, int* sent)
{
    return TransferGuard("send_lent", ResourceFailure(), sent,
        [&](int* count) { return Manager().LookupConnection(id)->Send(data, length, count, true); });
}

int take_back_lent(int id)
{
    return Guard("take_back_lent", -1, UnknownFailure(), [&] {
        Manager().LookupConnection(id)->TakeBackLent();
        return 0;
    });
}

bool recv(int id, char* buffer, int length, int* received)
{
    return TransferGuard("recv", UnknownFailure(), received,
        [&](int* count) { return Manager().LookupConnection(id)->Receive(buffer, length, count); });
}

bool recv_lent(int id, char* buffer, int length, int* received)
{
    return TransferGuard("recv_lent", UnknownFailure(), received,
        [&](int* count) { return Manager().LookupConnection(id)->Receive(buffer, length, count, true); });
}

int take_back_received(int id)
{
    return Guard("take_back_received", -1, UnknownFailure(), [&] {
        Manager().LookupConnection(id)->TakeBackPlaced();
        return 0;
    });
}

int select(int /*ignored*/, std::set<int>* readable, std::set<int>* writable, std::set<int>* exceptional,
    const timeval* timeout)
{
    return Guard("select", -1, ResourceFailure(), [&] {
        // Thrown inside the guarded work so that it is recorded like other failures. One or two
        // null sets are accepted and passed on as they are.
        if (readable == nullptr && writable == nullptr && exceptional == nullptr)
            throw UdtException(UdtErrorCode::BadParameters);
        return Manager().Select(readable, writable, exceptional, timeout);
    });
}

int select_ex(const std::vector<int>& ids, std::vector<int>* readable, std::vector<int>* writable,
    std::vector<int>* exceptional, std::int64_t timeoutMs)
{
    return Guard("select_ex", -1, ResourceFailure(), [&] {
        if (readable == nullptr && writable == nullptr && exceptional == nullptr)
            throw UdtException(UdtErrorCode::BadParameters);
        return Manager().SelectEx(ids, readable, writable, exceptional, timeoutMs);
    });
}

int epoll_create()
{
    return Guard("epoll_create", -1, UnknownFailure(), [&] { return Manager().EpollCreate(); });
}

int epoll_add_usock(int epollId, int id, const int* events)
{
    return Guard("epoll_add_usock", -1, UnknownFailure(),
        [&] { return Manager().EpollAddUdtSocket(epollId, id, events); });
}

int epoll_add_system_socket(int epollId, int descriptor, const int* events)
{
    return Guard("epoll_add_system_socket", -1, UnknownFailure(),
        [&] { return Manager().EpollAddSystemSocket(epollId, descriptor, events); });
}

int epoll_remove_usock(int epollId, int id)
{
    return Guard("epoll_remove_usock", -1, UnknownFailure(), [&] {
        Manager().EpollRemoveUdtSocket(epollId, id);
        return 0;
    });
}

int epoll_remove_system_socket(int epollId, int descriptor)
{
    return Guard("epoll_remove_system_socket", -1, UnknownFailure(),
        [&] { return Manager().EpollRemoveSystemSocket(epollId, descriptor); });
}

bool epoll_wait(int epollId, std::set<int>* readable, std::set<int>* writable, std::int64_t timeoutMs,
    std::set<int>* systemReadable, std::set<int>* systemWritable, int* count)
{
    std::int32_t ready = 0;
    const bool result = Guard("epoll_wait", false, UnknownFailure(), [&] {
        // Set before the call, so that count reads -1 if the wait throws or returns without
        // writing it.
        ready = -1;
        return Manager().EpollWaitNoThrow(epollId, readable, writable, timeoutMs, systemReadable, systemWritable,
            &ready);
    });
    if (count != nullptr)
        *count = ready;
    return result;
}

int epoll_wait(int epollId, std::set<int>* readable, std::set<int>* writable, std::int64_t timeoutMs,
    std::set<int>* systemReadable, std::set<int>* systemWritable)
{
    return Guard("epoll_wait", -1, UnknownFailure(), [&] {
        return Manager().EpollWait(epollId, readable, writable, timeoutMs, systemReadable, systemWritable);
    });
}

int epoll_wait_arrays(int epollId, int* readArray, int* readCount, int* writeArray, int* writeCount,
    std::int64_t timeoutMs, int* systemReadArray, int* systemReadCount, int* systemWriteArray,
    int* systemWriteCount)
{
    std::set<int> read;
    std::set<int> write;
    std::set<int> systemRead;
    std::set<int> systemWrite;
    // An array takes part only with both its pointers; otherwise the wait gets a null set for it
    // and nothing is copied.
    auto wanted = [](int* array, int* count) { return array != nullptr && count != nullptr; };
    const int result = epoll_wait(epollId, wanted(readArray, readCount) ? &read : nullptr,
        wanted(writeArray, writeCount) ? &write : nullptr, timeoutMs,
        wanted(systemReadArray, systemReadCount) ? &systemRead : nullptr,
        wanted(systemWriteArray, systemWriteCount) ? &systemWrite : nullptr);
    // On failure the arrays and counts stay as the caller set them, so a count still holds the
    // capacity: check the result before reading them.
    if (result > 0) {
        auto copy = [&](const std::set<int>& ready, int* array, int* count) {
            if (!wanted(array, count))
                return;
            // On entry *count is the capacity, on return the number written. With capacity 4 and 6
            // ready ids, the 4 lowest are written, as a set iterates in ascending order, and
            // *count becomes 4; the function's result is not reduced to match. A negative capacity
            // of -1 gives min -1, raised to 0: nothing is written and *count becomes 0.
            const int written = std::min(*count, static_cast<int>(ready.size()));
            std::copy_n(ready.begin(), std::max(written, 0), array);
            *count = std::max(written, 0);
        };
        copy(read, readArray, readCount);
        copy(write, writeArray, writeCount);
        copy(systemRead, systemReadArray, systemReadCount);
        copy(systemWrite, systemWriteArray, systemWriteCount);
    }
    return result;
}

void epoll_close(int epollId)
{
    // The result is discarded, so a failure shows only in last_error.
    Guard("epoll_close", -1, UnknownFailure(), [&] { return Manager().EpollRelease(epollId); });
}

const UdtException& last_error()
{
    return Manager().GetError();
}

int last_error_code()
{
    return last_error().GetErrorCode();
}

const char* last_error_text()
{
    // The text belongs to the stored error, so copy it if it must outlast the thread's next failed
    // call.
    return last_error().what();
}

int performance_counters(int id, UdtPerformance* performance, bool clear)
{
    if (performance == nullptr)
        return 0;
    // The shared pointer keeps the connection alive while it is sampled, even if another thread
    // closes the socket meanwhile.
    std::shared_ptr<Udt::UdtConnection> connection = Manager().FindConnection(id);
    if (!connection)
        return 0;
    return connection->Sample(performance, clear) ? 1 : 0;
}

UdtSocketStatus socket_state(int id)
{
    try {
        return Manager().GetStatus(id);
    } catch (const std::exception&) {
        // A lookup that throws is an answer here, not an error, so nothing is recorded.
        return UdtSocketStatus::NonExistent;
    }
}

} // namespace UDT
