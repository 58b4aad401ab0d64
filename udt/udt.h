#pragma once

// The transport's public face: BSD-style calls on transport socket ids and
// epoll ids. No call lets a failure escape: it returns -1 (or false) and
// keeps the failure as the calling thread's last error, which a later
// successful call leaves as it was.

#include "udt/exception.h"
#include "udt/option.h"
#include "udt/performance.h"
#include "udt/socket_status.h"

#include <sys/socket.h>

#include <cstdint>
#include <set>
#include <vector>

struct timeval;

namespace UDT {

using Udt::UdtLinger;
using Udt::UdtOption;
using Udt::UdtPerformance;
using Udt::UdtSocketStatus;

void startup();
void cleanup();

// af AF_INET or AF_INET6, type 1 stream or 2 datagram; -1 on failure.
int socket(int af, int type, int protocol);
int bind(int id, const sockaddr* address, int length);
// Adopts an existing UDP socket as the transport's port.
int bind(int id, int udpDescriptor);
int listen(int id, int backlog);
int accept(int id, sockaddr* peer, int* length);
int connect(int id, const sockaddr* address, int length);
// -1 for an unknown or already closed id, without touching the last error.
int close(int id);
int getpeername(int id, sockaddr* address, int* length);
int getsockname(int id, sockaddr* address, int* length);
int setsockopt(int id, int option, const void* value, int length);
int getsockopt(int id, int option, void* value, int* length);

// True with the bytes queued (or copied out), possibly 0; false with 0 when
// a finite time-out passed without progress; false with -1 on failure.
bool send(int id, const char* data, int length, int* sent);
bool recv(int id, char* buffer, int length, int* received);
// As send, but the socket keeps pointing at the bytes instead of copying
// them: the caller leaves them as they are until take_back_lent (or close)
// has returned. One copy fewer for each byte sent.
bool send_lent(int id, const char* data, int length, int* sent);
// Copies what the socket still holds of lent bytes into its own buffer;
// 0, or -1 for an unknown or closed id (whose close took them back).
int take_back_lent(int id);
// As recv, but the buffer stays lent past the bytes read: datagrams that
// arrive in order may be written straight to their place in it, and are
// then not copied again. The caller leaves the bytes past those read as
// they are until a recv_lent that goes on where this one ended, until
// take_back_received, or until close has returned.
bool recv_lent(int id, char* buffer, int length, int* received);
// Copies what landed in the lent bytes and is not read yet into the
// socket's own buffer; 0, or -1 for an unknown or closed id.
int take_back_received(int id);

int select(int ignored, std::set<int>* readable, std::set<int>* writable, std::set<int>* exceptional,
    const timeval* timeout);
int select_ex(const std::vector<int>& ids, std::vector<int>* readable, std::vector<int>* writable,
    std::vector<int>* exceptional, std::int64_t timeoutMs);

int epoll_create();
// events null watches read and write.
int epoll_add_usock(int epollId, int id, const int* events = nullptr);
int epoll_add_system_socket(int epollId, int descriptor, const int* events = nullptr);
int epoll_remove_usock(int epollId, int id);
int epoll_remove_system_socket(int epollId, int descriptor);
// True with the count of ready entries; false with 0 on time-out; false
// with -1 on failure.
bool epoll_wait(int epollId, std::set<int>* readable, std::set<int>* writable, std::int64_t timeoutMs,
    std::set<int>* systemReadable, std::set<int>* systemWritable, int* count);
// The count, or -1; a time-out is the failure 6003.
int epoll_wait(int epollId, std::set<int>* readable, std::set<int>* writable, std::int64_t timeoutMs,
    std::set<int>* systemReadable = nullptr, std::set<int>* systemWritable = nullptr);
int epoll_wait_arrays(int epollId, int* readArray, int* readCount, int* writeArray, int* writeCount,
    std::int64_t timeoutMs, int* systemReadArray = nullptr, int* systemReadCount = nullptr,
    int* systemWriteArray = nullptr, int* systemWriteCount = nullptr);
void epoll_close(int epollId);

// The calling thread's last error, (0, 0) for a thread that never failed;
// valid until the thread's next failed call. Its code (major x 1000 +
// minor) and its text.
const Udt::UdtException& last_error();
int last_error_code();
const char* last_error_text();

// 1 when the record was filled, 0 otherwise.
int performance_counters(int id, UdtPerformance* performance, bool clear);
UdtSocketStatus socket_state(int id);

} // namespace UDT
