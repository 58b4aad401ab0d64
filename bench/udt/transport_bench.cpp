// One reliable-UDP transport connection next to raw UDP (one system call per
// datagram, and batched calls) and one TCP connection, moving the same bytes:
// throughput and the CPU time (user + system) of the sending and the
// receiving process, each the median of a few runs. Over loopback, and, when run as root with the
// wan-emu tool at hand, also over an emulated long, lossy link between two
// network namespaces. See README.md.
//
// The program is its own helper: the driver (no --role) starts one receiver
// and one sender process per measurement, each measuring itself with
// getrusage, and prints the table. Over the emulated link the two roles run
// in the link's namespaces through "wan-emu exec".

#include "pal/network/initialization.h"
#include "pal/network/network_error.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"
#include "udt/udt.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawnp in Child, so that the started programs get this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// 64 bits wide so that products with it are too: 2048 * MiB is 2147483648, one more than a 32-bit
// int can hold.
constexpr std::int64_t MiB = 1 << 20;
// The same number as an int, because Stream takes its lengths as int.
constexpr int ChunkBytes = 1 << 20;
// The emulated link's side b; the sender runs on side a (10.201.0.1).
const char* const WanReceiverAddress = "10.201.0.2";

void Usage()
{
    // The defaults in this text are written out by hand and have to follow the initial values in
    // Settings; 33554432 is the 32 * MiB given there.
    std::printf(
        "transport_bench [options]\n"
        "  --megabytes N       MiB moved over loopback (2048)\n"
        "  --wan               also run over the emulated link; by default it runs\n"
        "                      when this is root and wan-emu is found\n"
        "  --no-wan            loopback only\n"
        "  --wan-only          only the emulated link\n"
        "  --wan-megabytes N   MiB moved over the emulated link (100)\n"
        "  --rate R --delay-ms D --loss P   the emulated link (1gbit, 50, 0.01)\n"
        "  --wan-emu PATH      the tool (default: $WAN_EMU, else wan-emu on PATH)\n"
        "  --mss N             transport segment size (1400, as the data channel)\n"
        "  --buffer BYTES      transport, UDP and TCP socket buffers (33554432; 0: defaults)\n"
        "  --tcp-cc NAME       TCP congestion control of the sender (cubic)\n"
        "  --only LIST         measure only these, comma-separated: udt, udp, udp-batch, tcp\n"
        "  --runs N            runs per measurement; the figures are their medians (3)\n"
        "  --time-limit S      stop one measurement after S seconds (120)\n"
        "  --samples-ms N      the transport sender prints its counters every N ms\n");
}

// One set of options for both uses of the program. An empty role makes it the driver; the driver
// passes a role only the options listed in Measure, and the others keep their defaults there.
struct Settings {
    std::int64_t loopbackBytes = 2048 * MiB;
    std::int64_t wanBytes = 100 * MiB;
    bool loopback = true;
    // Auto leaves the link out with a printed note when root or the tool is missing, Yes ends the
    // program in that case, and No does not try.
    enum class Wan { Auto, Yes, No } wan = Wan::Auto;
    // The three link values stay text because they go to the tool as typed; RunDriver turns the
    // rate and the loss into numbers only for its own printing.
    std::string rate = "1gbit";
    std::string delayMs = "50";
    // A fraction, not a percentage: 0.01 is shown as 1 % in the table's title.
    std::string loss = "0.01";
    std::string wanEmu;
    int mss = 1400;
    int buffer = 32 * MiB;
    std::string tcpCongestion = "cubic";
    std::string only;
    int runs = 3;
    double timeLimitSeconds = 120;
    int samplesMs = 0;

    // A role's own arguments.
    std::string role;
    std::string protocol;
    std::string host;
    int port = 0;
    // Plain bytes, while the driver's own size options count in MiB.
    std::int64_t bytes = 0;
};

// Ends the process with status 2, which sets it apart from the 1 a role returns for an incomplete
// transfer. In a role that fails before Ready, the closed output is what tells the driver.
[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "transport_bench: %s\n", text.c_str());
    std::exit(2);
}

// Goes through the arguments from left to right, so a later option overrides an earlier one:
// --no-wan followed by --wan leaves Yes.
Settings Parse(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Moves the loop's own index on, so that the next round starts after the value. It takes
        // the next argument whatever it looks like, even one that begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Fail("missing value after " + name);
            return argv[++i];
        };
        if (name == "--help" || name == "-h") {
            Usage();
            std::exit(0);
        } else if (name == "--megabytes") {
            s.loopbackBytes = std::atoll(value().c_str()) * MiB;
        } else if (name == "--wan") {
            s.wan = Settings::Wan::Yes;
        } else if (name == "--no-wan") {
            s.wan = Settings::Wan::No;
        } else if (name == "--wan-only") {
            // Yes and not Auto, so a missing tool or missing root rights end the program instead
            // of leaving nothing measured.
            s.wan = Settings::Wan::Yes;
            s.loopback = false;
        } else if (name == "--wan-megabytes") {
            s.wanBytes = std::atoll(value().c_str()) * MiB;
        } else if (name == "--rate") {
            s.rate = value();
        } else if (name == "--delay-ms") {
            s.delayMs = value();
        } else if (name == "--loss") {
            s.loss = value();
        } else if (name == "--wan-emu") {
            s.wanEmu = value();
        } else if (name == "--mss") {
            s.mss = std::atoi(value().c_str());
        } else if (name == "--buffer") {
            s.buffer = std::atoi(value().c_str());
        } else if (name == "--tcp-cc") {
            s.tcpCongestion = value();
        } else if (name == "--only") {
            s.only = value();
        } else if (name == "--runs") {
            // At least one run, since Median and the table need a value to work on.
            s.runs = std::max(1, std::atoi(value().c_str()));
        } else if (name == "--time-limit") {
            s.timeLimitSeconds = std::atof(value().c_str());
        } else if (name == "--samples-ms") {
            s.samplesMs = std::atoi(value().c_str());
        } else if (name == "--role") {
            // This and the next four options are absent from the help because Measure writes them
            // for the child processes.
            s.role = value();
        } else if (name == "--protocol") {
            s.protocol = value();
        } else if (name == "--host") {
            s.host = value();
        } else if (name == "--port") {
            s.port = std::atoi(value().c_str());
        } else if (name == "--bytes") {
            s.bytes = std::atoll(value().c_str());
        } else {
            Usage();
            Fail("unknown option " + name);
        }
    }
    return s;
}

// ---- The two roles: one process each ----

// CPU seconds (user + system) of this process, all threads.
double CpuSeconds()
{
    // The kernel counts from the start of the process, so callers take one reading before and one
    // after the work and subtract. The transport's own threads are included, which is where part
    // of its work is done.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // A timeval of 1 s and 250000 us becomes 1.25.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one role measured, printed as one "result" line for the driver.
struct Measurement {
    // Payload only. For the udt and tcp roles, a count short of the requested bytes makes RunRole
    // return 1.
    std::int64_t bytes = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    std::string extra; // the transport sender's counters
};

// The line is a contract with Fields in the driver: words separated by blanks, each value behind
// its key and an equals sign. A key renamed here must be renamed in Measure too.
void PrintResult(const Measurement& m)
{
    std::printf("result bytes=%lld seconds=%.6f cpu=%.6f %s\n", static_cast<long long>(m.bytes), m.seconds,
        m.cpuSeconds, m.extra.c_str());
    // Standard output is a pipe here and therefore buffered in full; the flush lets the driver see
    // the line at once.
    std::fflush(stdout);
}

// Called once the receiver's socket is bound or listening, because the driver starts the sender on
// reading this line. Without the flush both would wait: the driver for the line, the receiver for
// a sender.
void Ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// The moving parts of one connection, so that both roles run the same loop
// over either protocol. Each call moves what it can before a short time-out
// and returns the count (0 after a time-out, negative on failure).
class Stream {
public:
    virtual ~Stream() = default;
    virtual int Send(const char* data, int length) = 0;
    virtual int Receive(char* buffer, int length) = 0;
    virtual std::string Counters() { return ""; }
};

// Brings the socket's results into the form Stream promises. A TCP read of 0 means the peer has
// closed, but 0 from a Stream means try again, so it has to become a failure or the receiving loop
// would spin until its deadline.
class TcpStream final : public Stream {
public:
    explicit TcpStream(Pal::Network::Socket socket) : socket_(std::move(socket)) {}
    int Send(const char* data, int length) override { return Checked(socket_.Write(data, length, &error_)); }
    int Receive(char* buffer, int length) override
    {
        const int count = socket_.Read(buffer, length, &error_);
        return count == 0 ? -1 : Checked(count); // the end of the stream ends the measurement
    }

private:
    // A time-out or an interruption moves nothing; the caller repeats.
    int Checked(int count) const
    {
        // The code is left over from the call just made and only counts when that call returned a
        // negative number. So -1 with WouldBlock becomes 0, -1 with another code stays -1, and 500
        // stays 500.
        const int code = error_.GetCode();
        const bool retry = code == Pal::Network::NetworkErrorCode::WouldBlock
            || code == Pal::Network::NetworkErrorCode::Interrupted;
        return count < 0 && retry ? 0 : count;
    }

    Pal::Network::Socket socket_;
    Pal::Network::NetworkError error_;
};

// Hands the socket's counts on unchanged, so the loops rely on UdtSocket itself to give 0 for a
// time-out.
class UdtStream final : public Stream {
public:
    explicit UdtStream(Pal::Network::UdtSocket socket) : socket_(std::move(socket)) {}
    int Send(const char* data, int length) override { return socket_.Send(data, length); }
    int Receive(char* buffer, int length) override { return socket_.Receive(buffer, length); }
    std::string Counters() override
    {
        UDT::UdtPerformance p;
        // p is read only after a return of 1; otherwise the result line simply goes out without
        // counters.
        if (UDT::performance_counters(socket_.GetHandle(), &p, false) != 1)
            return "";
        std::ostringstream text;
        // Measure looks these four keys up by name, and one that it does not find is left out of
        // the notes without a message.
        text << "packets=" << p.packetsSentTotal << " retransmitted=" << p.retransmissionsTotal
             << " lossreports=" << p.lossReportsReceivedTotal << " acks=" << p.acksReceivedTotal;
        return text.str();
    }
    std::int32_t Handle() const { return socket_.GetHandle(); }

private:
    Pal::Network::UdtSocket socket_;
};

void ConfigureUdt(Pal::Network::UdtSocket& socket, const Settings& s)
{
    // As the data channel does: no linger, finite time-outs, its segment
    // size, then the buffers.
    socket.SetLinger(false);
    // Finite time-outs bring control back to SendAll and ReceiveAll, which look at their deadline
    // only between calls.
    socket.SetSendTimeout(1);
    socket.SetReceiveTimeout(1);
    // Set before the socket is bound or connected, as UDT does not take a new segment size
    // afterwards. Both ends get the same value, since Measure passes one --mss to both roles.
    socket.SetMaximumSegmentSize(s.mss);
    socket.SetReceiveBufferSize(s.buffer);
    socket.SetUdpReceiveBufferSize(s.buffer);
    socket.SetSendBufferSize(s.buffer);
    socket.SetUdpSendBufferSize(s.buffer);
}

void ConfigureTcp(Pal::Network::Socket& socket, const Settings& s)
{
    // The options below need a descriptor, so the socket is opened first. The buffers must be set
    // before Listen or Connect, because TCP settles its window scaling during the handshake; an
    // accepted socket takes them over from its listener.
    socket.Open();
    int granted = 0;
    socket.SetSendBufferSize(s.buffer, &granted);
    socket.SetReceiveBufferSize(s.buffer, &granted);
    socket.SetReceiveTimeout(1000);
    socket.SetSendTimeout(1000);
}

// Prints the transport sender's state every few milliseconds on standard
// error, for looking into a run.
class Sampler {
public:
    // With an interval of 0 no thread is started and the object does nothing, so RunRole can
    // create one in any case. The thread starts in the body, when all members, stop_ included, are
    // initialised.
    Sampler(std::int32_t id, int everyMs) : id_(id), everyMs_(everyMs)
    {
        if (everyMs_ > 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~Sampler()
    {
        // Run looks at the flag once per round, so the join can take about one interval. It must
        // be over before the socket goes, as Run uses its handle.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run()
    {
        const auto start = Clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs_));
            UDT::UdtPerformance p;
            // A failed query skips one line and does not end the thread; only stop_ does that.
            if (UDT::performance_counters(id_, &p, true) != 1)
                continue;
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            // Standard error, because standard output is the pipe on which the driver looks for
            // the result line.
            std::fprintf(stderr,
                "%7.3f s  %8.1f Mbit/s  period %9.3f us  window %6d  flow %6d  in flight %6d  rtt %7.2f ms  "
                "bandwidth %8.1f Mbit/s  lost %5d  retransmitted %5d  loss reports %4d\n",
                t, p.sendRate, p.sendingPeriod, p.congestionWindow, p.flowWindow, p.packetsInFlight, p.rtt,
                p.bandwidth, p.sendLosses, p.retransmissions, p.lossReportsReceived);
        }
    }

    // Only borrowed: the UdtStream owns the socket and has to outlive the sampler.
    std::int32_t id_;
    int everyMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends bytes, then waits for the receiver's one-byte confirmation, so that
// the measured time ends when everything has arrived and the connection is
// only closed after that.
Measurement SendAll(Stream& stream, const Settings& s)
{
    // One block serves every call. After a partial send the next one starts at the front of the
    // block again, which is harmless because all its bytes are equal.
    const std::vector<char> chunk(ChunkBytes, 'v');
    // Checked between calls only, so a run can pass its limit by the length of one call. The
    // confirmation has to arrive before the same deadline.
    const auto deadline = Clock::now() + std::chrono::duration<double>(s.timeLimitSeconds);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    Measurement m;
    while (m.bytes < s.bytes && Clock::now() < deadline) {
        // For 2.5 MiB the calls ask for 1048576, 1048576 and then 524288 bytes, if each one moves
        // all it was given.
        const int length = static_cast<int>(std::min<std::int64_t>(s.bytes - m.bytes, ChunkBytes));
        const int count = stream.Send(chunk.data(), length);
        if (count < 0)
            break;
        m.bytes += count;
    }
    char confirmation = 0;
    // Entered only when everything was sent. A 0 is a time-out and is repeated; the confirmation
    // byte and a failure both end the wait.
    while (m.bytes == s.bytes && Clock::now() < deadline) {
        const int count = stream.Receive(&confirmation, 1);
        if (count != 0)
            break;
    }
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpuSeconds = CpuSeconds() - cpu;
    // Read while the connection is still open, since the counters are asked for by its handle.
    m.extra = stream.Counters();
    return m;
}

// The caller supplies both starting points, so that the count begins when the connection was
// accepted and the wait for the sender stays out of it.
Measurement ReceiveAll(Stream& stream, const Settings& s, double cpu, Clock::time_point start)
{
    std::vector<char> buffer(ChunkBytes);
    const auto deadline = start + std::chrono::duration<double>(s.timeLimitSeconds);
    Measurement m;
    while (m.bytes < s.bytes && Clock::now() < deadline) {
        const int count = stream.Receive(buffer.data(), static_cast<int>(buffer.size()));
        if (count < 0)
            break;
        m.bytes += count;
    }
    // Both readings are taken before the confirmation, so the closing exchange below does not
    // count as transfer time.
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpuSeconds = CpuSeconds() - cpu;
    // An incomplete transfer sends no confirmation; the sender then ends at a failure or at its
    // own deadline.
    if (m.bytes == s.bytes) {
        const char confirmation = 1;
        stream.Send(&confirmation, 1);
        // Until the sender has read it and closed, or a moment has passed.
        char ignored;
        // Leaving at once would close the connection, and with linger off the transport could drop
        // the confirmation unsent. Each 0 is one time-out, so the wait is five of them at most;
        // any other return ends it.
        for (int i = 0; i < 5 && stream.Receive(&ignored, 1) == 0; ++i) {
        }
    }
    return m;
}

// ---- Raw UDP: the ceiling of the system calls the transport makes ----

// Datagrams of one segment (the transport's payload plus its 16-byte
// header), sent as fast as the calls go, without pacing or recovery; the
// receiver counts what arrives. A datagram of one byte ends the run.
constexpr int RawBatch = 64;
// Filler sent with each datagram but left out of the counts on both sides: with a segment size of
// 1400, 1416 bytes are sent and 1400 counted.
constexpr int RawHeaderBytes = 16;

// The caller owns the descriptor and closes it.
int RawSocket(const Settings& s)
{
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        Fail(std::string("UDP socket: ") + std::strerror(errno));
    // The results are not checked: Linux limits the sizes to its system-wide maximum, and the run
    // goes on with what it grants. A size of 0 keeps the system's defaults.
    if (s.buffer > 0) {
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &s.buffer, sizeof(s.buffer));
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &s.buffer, sizeof(s.buffer));
    }
    return descriptor;
}

sockaddr_in RawAddress(const Settings& s)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(s.port));
    // Takes a numeric address only, no host name. The receiver binds to the result and the sender
    // sends to it.
    if (::inet_pton(AF_INET, s.host.c_str(), &address.sin_addr) != 1)
        Fail("not an IPv4 address: " + s.host);
    return address;
}

Measurement RawReceive(const Settings& s, bool batched)
{
    const int descriptor = RawSocket(s);
    const sockaddr_in address = RawAddress(s);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        Fail(std::string("UDP bind: ") + std::strerror(errno));
    // Two quiet seconds after the first datagram end the run too, when the
    // end marker itself was lost.
    timeval timeout{2, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    // Only after the bind: datagrams sent to a port nobody has bound are lost.
    Ready();
    const int size = s.mss + RawHeaderBytes;
    std::vector<char> buffers(static_cast<std::size_t>(size) * RawBatch);
    std::vector<iovec> vectors(RawBatch);
    std::vector<mmsghdr> messages(RawBatch);
    for (int i = 0; i < RawBatch; ++i) {
        // Slot i starts at i * size, so with 1416-byte datagrams slot 2 starts at 2832. The
        // messages point into vectors and the vectors into buffers, so none of the three may be
        // resized after this loop.
        vectors[i] = {buffers.data() + static_cast<std::size_t>(i) * size, static_cast<std::size_t>(size)};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    Measurement m;
    double cpu = 0;
    Clock::time_point start, last;
    bool started = false;
    for (bool ended = false; !ended;) {
        int count = 0;
        if (batched) {
            // MSG_WAITFORONE blocks for the first datagram and then takes only what is already
            // queued. Without it the call would try to fill all 64 slots, and the end marker could
            // sit in a batch that never fills.
            count = ::recvmmsg(descriptor, messages.data(), RawBatch, MSG_WAITFORONE, nullptr);
        } else {
            const ssize_t length = ::recv(descriptor, buffers.data(), static_cast<std::size_t>(size), 0);
            // The single call stores its length where the batched one does, so the counting below
            // serves both. After a failure the value is meaningless, and count is -1 then, so it
            // is not read.
            messages[0].msg_len = static_cast<unsigned>(length);
            count = length < 0 ? -1 : 1;
        }
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Before the first datagram a time-out only means that the sender has not begun, so
            // the wait goes on; afterwards it stands in for a lost end marker.
            if (started)
                break;
            continue;
        }
        // The clock starts with the first arrival, so starting the sender process is not part of
        // the figures.
        if (!started) {
            started = true;
            cpu = CpuSeconds();
            start = Clock::now();
        }
        for (int i = 0; i < count; ++i) {
            // Data datagrams are longer than the 16 filler bytes, so a length of one cannot be
            // data. Anything behind the marker in the same batch is ignored.
            if (messages[i].msg_len <= 1) {
                ended = true;
                break;
            }
            m.bytes += static_cast<std::int64_t>(messages[i].msg_len) - RawHeaderBytes;
        }
        // Remembers the last arrival of data, so that the two quiet seconds or the wait for the
        // marker do not lower the throughput.
        if (!ended)
            last = Clock::now();
    }
    m.seconds = std::chrono::duration<double>(last - start).count();
    m.cpuSeconds = CpuSeconds() - cpu;
    ::close(descriptor);
    return m;
}

Measurement RawSend(const Settings& s, bool batched)
{
    const int descriptor = RawSocket(s);
    const sockaddr_in address = RawAddress(s);
    const int size = s.mss + RawHeaderBytes;
    std::vector<char> datagram(static_cast<std::size_t>(size), 'v');
    // All 64 vectors point at the same datagram, so a batch needs no copies of it.
    std::vector<iovec> vectors(RawBatch, iovec{datagram.data(), static_cast<std::size_t>(size)});
    std::vector<mmsghdr> messages(RawBatch);
    for (int i = 0; i < RawBatch; ++i) {
        // The socket is not connected, so each message carries the address. The call only reads
        // it, which makes the const_cast harmless.
        messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&address);
        messages[i].msg_hdr.msg_namelen = sizeof(address);
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // Rounds up to whole datagrams: 104857600 bytes at 1400 each need 74899, which carry 1000
    // bytes more than asked for.
    const std::int64_t total = (s.bytes + s.mss - 1) / s.mss;
    const auto deadline = Clock::now() + std::chrono::duration<double>(s.timeLimitSeconds);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    Measurement m;
    for (std::int64_t sent = 0; sent < total && Clock::now() < deadline;) {
        int count = 0;
        if (batched) {
            // The last batch is cut to what is left, and the call may take fewer messages than
            // offered; sent grows by the number it reports.
            count = ::sendmmsg(descriptor, messages.data(), static_cast<unsigned>(std::min<std::int64_t>(RawBatch, total - sent)), 0);
        } else {
            count = ::sendto(descriptor, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof(address)) < 0 ? -1 : 1;
        }
        if (count < 0) {
            // A full queue or an interruption is no failure here: the same datagrams are offered
            // again at once, as the aim is to send as fast as the calls go.
            if (errno == EINTR || errno == ENOBUFS || errno == EAGAIN)
                continue;
            Fail(std::string("UDP send: ") + std::strerror(errno));
        }
        sent += count;
        m.bytes = sent * s.mss;
    }
    // Takes off what the rounding to whole datagrams added. The receiver does not do this, so its
    // count can be slightly the higher one.
    m.bytes = std::min(m.bytes, s.bytes);
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpuSeconds = CpuSeconds() - cpu;
    // The end marker, a few times over a moment, as any one may be lost.
    const char end = 'E';
    // Sent after the readings were taken, so these 100 ms are in neither the time nor the CPU
    // figure.
    for (int i = 0; i < 20; ++i) {
        ::sendto(descriptor, &end, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(descriptor);
    return m;
}

// Runs one side of one measurement and prints its result line. The return value becomes the exit
// status, from which Measure tells a complete transfer from a stopped one.
int RunRole(const Settings& s)
{
    Pal::InitializationScope platform;
    Measurement m;
    if (s.protocol == "udt") {
        if (s.role == "receive") {
            Pal::Network::UdtSocket listener;
            // Set on the listener, from which UDT passes the options on to the accepted
            // connection.
            ConfigureUdt(listener, s);
            listener.Bind(s.host, s.port);
            listener.Listen(1);
            Ready();
            UdtStream stream(listener.Accept());
            // Both readings are arguments of this call, so they are taken after Accept has
            // returned.
            m = ReceiveAll(stream, s, CpuSeconds(), Clock::now());
        } else {
            Pal::Network::UdtSocket socket;
            ConfigureUdt(socket, s);
            socket.Connect(s.host, s.port, 10);
            UdtStream stream(std::move(socket));
            // Declared after the stream and so destroyed before it: the sampling thread has ended
            // when the socket closes.
            Sampler sampler(stream.Handle(), s.samplesMs);
            m = SendAll(stream, s);
        }
    } else if (s.protocol == "tcp") {
        if (s.role == "receive") {
            Pal::Network::Socket listener;
            ConfigureTcp(listener, s);
            listener.Listen(s.host, s.port);
            Ready();
            Pal::Network::Socket accepted = listener.Accept(30);
            const double cpu = CpuSeconds();
            const auto start = Clock::now();
            TcpStream stream(std::move(accepted));
            m = ReceiveAll(stream, s, cpu, start);
        } else {
            Pal::Network::Socket socket;
            ConfigureTcp(socket, s);
            const std::string& name = s.tcpCongestion;
            // Needs the descriptor that ConfigureTcp opened. A refusal ends the run, since the
            // table labels its TCP row with this name and must not show another algorithm's
            // figures under it.
            if (::setsockopt(socket.GetDescriptor(), IPPROTO_TCP, TCP_CONGESTION, name.c_str(),
                    static_cast<socklen_t>(name.size())) != 0)
                Fail("the TCP congestion control " + name + " is not available: " + std::strerror(errno));
            socket.Connect(s.host, s.port, 10);
            TcpStream stream(std::move(socket));
            m = SendAll(stream, s);
        }
    } else if (s.protocol == "udp" || s.protocol == "udp-batch") {
        const bool batched = s.protocol == "udp-batch";
        m = s.role == "receive" ? RawReceive(s, batched) : RawSend(s, batched);
        // Raw UDP loses what the receiver cannot take: what arrived counts.
        PrintResult(m);
        // Success even with losses; otherwise the driver would mark ordinary raw UDP runs as
        // stopped.
        return 0;
    } else {
        Fail("unknown protocol " + s.protocol);
    }
    PrintResult(m);
    return m.bytes == s.bytes ? 0 : 1;
}

// ---- The driver ----

std::string SelfPath()
{
    // readlink writes no terminating zero, so the string is built from the returned length. The
    // full path lets the tool start this program again from wherever it runs it.
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        Fail("cannot find this program's own path");
    return std::string(path, static_cast<std::size_t>(length));
}

// A child process whose standard output is read line by line.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments)
    {
        int pipeEnds[2];
        // Close-on-exec, so that nothing the child leaves running (the
        // link's emulator) keeps the pipe open; dup2 clears it on the copy.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            Fail("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is redirected, so the child's error messages and samples go
        // straight to the driver's own standard error.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        // The pointers lead into the caller's strings, which stay alive until posix_spawnp has
        // returned; its signature wants them non-const.
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Searches PATH when the name has no slash in it.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            Fail("cannot start " + arguments[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        // The stream owns the descriptor from here on, and fclose closes both. The writing end was
        // closed just before, as the end of the output would never show while this process held it
        // open.
        output_ = ::fdopen(pipeEnds[0], "r");
    }
    ~Child()
    {
        // Closed before the wait: a child that still writes then gets an error, where it could
        // otherwise block on a full pipe while this process waits for it.
        if (output_ != nullptr)
            std::fclose(output_);
        Wait();
    }
    // A copy would close the same stream and wait for the same process a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line without its end; false at the end of the output.
    bool ReadLine(std::string* line)
    {
        // getline allocates the buffer itself, and it has to be freed even when the call fails.
        char* text = nullptr;
        std::size_t size = 0;
        const ssize_t length = ::getline(&text, &size, output_);
        if (length >= 0)
            line->assign(text, static_cast<std::size_t>(length) - (length > 0 && text[length - 1] == '\n' ? 1 : 0));
        std::free(text);
        return length >= 0;
    }

    // The first line that starts with the prefix, or empty.
    std::string LineStartingWith(const std::string& prefix)
    {
        // Lines that do not match are read and dropped, so prefixes must be asked for in the order
        // the child prints them: "ready" before "result". Blocks until a match or the end of the
        // output.
        std::string line;
        while (ReadLine(&line)) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
        return "";
    }

    // May be called repeatedly: the first call collects the child and remembers its status, later
    // ones, such as the destructor's, return it. The test of pid_ is needed, as waitpid with -1
    // would wait for any child.
    int Wait()
    {
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // A child ended by a signal has no exit status and is given 128, so it does not pass
            // for a success.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            pid_ = -1;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    std::FILE* output_ = nullptr;
};

int RunCommand(const std::vector<std::string>& arguments)
{
    Child child(arguments);
    std::string line;
    // Reading to the end comes before the wait, so the command cannot stall on a full pipe.
    while (child.ReadLine(&line))
        std::printf("  %s\n", line.c_str());
    return child.Wait();
}

// Splits a result line into its values: "result bytes=100 seconds=0.5" gives bytes and seconds,
// and the word without an equals sign is skipped.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

// A port that is free for TCP on this host just now; the same number serves
// the UDP transport.
int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, which asks the kernel to choose one; getsockname then tells which it was.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail("cannot find a free port");
    ::close(probe);
    return ntohs(address.sin_port);
}

// As initialised it stands for a run that gave no figures, and PrintPlace drops it because its
// seconds are 0.
struct Outcome {
    bool complete = false;
    std::int64_t bytes = 0;     // received
    std::int64_t sentBytes = 0; // differs from bytes for raw UDP only
    // By the receiver's clock, so the throughput rests on what arrived and not on what was handed
    // to the sending socket.
    double seconds = 0;
    double senderCpu = 0;
    double receiverCpu = 0;
    std::string counters;
};

struct Place {
    std::string name;
    // Put in front of the role's command line; empty when the role runs directly on this host.
    std::vector<std::string> receiverPrefix; // runs a command on the receiving side
    std::vector<std::string> senderPrefix;
    std::string receiverHost;                // the address the receiver binds
    std::string senderTarget;                // the address the sender connects to
    std::int64_t bytes;
};

// Runs one transfer: starts the receiver, waits until it is ready, starts the sender and joins the
// two result lines into one Outcome. An early return still collects the started children through
// their destructors.
Outcome Measure(const Settings& s, const Place& place, const std::string& protocol)
{
    const std::string self = SelfPath();
    const int port = FreePort();
    auto roleArguments = [&](const std::vector<std::string>& prefix, const char* role, const std::string& host) {
        std::vector<std::string> arguments = prefix;
        const std::vector<std::string> own = {self, "--role", role, "--protocol", protocol, "--host", host,
            "--port", std::to_string(port), "--bytes", std::to_string(place.bytes), "--mss", std::to_string(s.mss),
            "--buffer", std::to_string(s.buffer), "--tcp-cc", s.tcpCongestion, "--time-limit",
            std::to_string(s.timeLimitSeconds), "--samples-ms", std::to_string(s.samplesMs)};
        arguments.insert(arguments.end(), own.begin(), own.end());
        return arguments;
    };

    Outcome outcome;
    Child receiver(roleArguments(place.receiverPrefix, "receive", place.receiverHost));
    if (receiver.LineStartingWith("ready").empty())
        return outcome;
    Child sender(roleArguments(place.senderPrefix, "send", place.senderTarget));
    const auto received = Fields(receiver.LineStartingWith("result"));
    const auto sent = Fields(sender.LineStartingWith("result"));
    // Both waits stand in statements of their own, so the sender is waited for even when the
    // receiver failed.
    const bool receiverDone = receiver.Wait() == 0;
    const bool senderDone = sender.Wait() == 0;
    if (received.count("bytes") == 0 || sent.count("bytes") == 0)
        return outcome;
    // Figures of a run that stopped early are kept and only marked; the table shows them with a
    // note.
    outcome.complete = receiverDone && senderDone;
    outcome.bytes = std::atoll(received.at("bytes").c_str());
    outcome.sentBytes = std::atoll(sent.at("bytes").c_str());
    outcome.seconds = std::atof(received.at("seconds").c_str());
    outcome.receiverCpu = std::atof(received.at("cpu").c_str());
    outcome.senderCpu = std::atof(sent.at("cpu").c_str());
    // Only the UDT sender prints these keys, so the text stays empty for the other protocols.
    for (const char* key : {"packets", "retransmitted", "lossreports", "acks"}) {
        if (sent.count(key) != 0)
            outcome.counters += std::string(outcome.counters.empty() ? "" : ", ") + key + " " + sent.at(key);
    }
    return outcome;
}

double RateBitsPerSecond(const std::string& text)
{
    // strtod leaves end at the unit: "1gbit" gives 1 and "gbit", hence 1e9. A number with no unit,
    // or one not listed here, is taken as bits per second.
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    std::string unit = end != nullptr ? end : "";
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    if (unit == "kbit")
        value *= 1e3;
    else if (unit == "mbit")
        value *= 1e6;
    else if (unit == "gbit")
        value *= 1e9;
    return value;
}

// The medians of one connection's runs at one place.
struct Figures {
    bool measured = false;
    double bitsPerSecond = 0;
    // CPU seconds for each GiB moved, so that places with different amounts can be compared.
    double senderCpuPerGiB = 0;
    double receiverCpuPerGiB = 0;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // Sorts its own copy. {3, 1, 2} gives 2, and {1, 2, 3, 4} gives the mean of the middle two,
    // 2.5.
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool Selected(const Settings& s, const std::string& protocol)
{
    // An empty list selects everything. Names are compared whole, so "udp" does not select
    // "udp-batch", and a blank after a comma becomes part of the name.
    if (s.only.empty())
        return true;
    std::istringstream names(s.only);
    std::string name;
    while (std::getline(names, name, ','))
        if (name == protocol)
            return true;
    return false;
}

using PlaceFigures = std::map<std::string, Figures>; // by protocol

// Measures the selected protocols one after the other and prints a row for each. A link rate of 0
// means there is no link to compare with and leaves out the last column.
PlaceFigures PrintPlace(const Settings& s, const Place& place, double linkBitsPerSecond)
{
    std::printf("\n%s, %lld MiB per connection, median of %d run%s\n", place.name.c_str(),
        static_cast<long long>(place.bytes / MiB), s.runs, s.runs == 1 ? "" : "s");
    std::printf("  %-30s %13s %12s %12s %16s%s\n", "connection", "throughput", "sender CPU",
        "receiver CPU", "CPU s per GiB", linkBitsPerSecond > 0 ? "   of link" : "");
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"transport (UDT)", "udt"},
        {"raw UDP, one call per datagram", "udp"},
        {"raw UDP, batched calls", "udp-batch"},
        {"TCP (" + s.tcpCongestion + ")", "tcp"},
    };
    PlaceFigures figures;
    std::vector<std::string> notes;
    for (const auto& [label, protocol] : runs) {
        if (!Selected(s, protocol))
            continue;
        std::vector<double> rates, sender, receiver, senderCpu, receiverCpu;
        std::string stopped, counters;
        for (int run = 0; run < s.runs; ++run) {
            const Outcome o = Measure(s, place, protocol);
            // A run without figures is left out of the medians; the row says "failed" only when no
            // run gave any.
            if (o.seconds <= 0 || o.bytes <= 0)
                continue;
            const double gib = static_cast<double>(o.bytes) / (1024.0 * MiB);
            // The sender's CPU time is divided by what it sent and the receiver's by what arrived,
            // since the two differ when raw UDP loses datagrams. The larger count is used because
            // the receiver's can exceed the sender's by the rounding to whole datagrams.
            const double sentGib = static_cast<double>(std::max(o.sentBytes, o.bytes)) / (1024.0 * MiB);
            // 2147483648 bytes in 2 s are 8589934592 bits per second, printed as 8589.9 Mbit/s.
            rates.push_back(static_cast<double>(o.bytes) * 8 / o.seconds);
            sender.push_back(o.senderCpu / sentGib);
            receiver.push_back(o.receiverCpu / gib);
            senderCpu.push_back(o.senderCpu);
            receiverCpu.push_back(o.receiverCpu);
            if (!o.complete)
                stopped = " (stopped after " + std::to_string(o.bytes / MiB) + " MiB)";
            if (!o.counters.empty())
                counters = o.counters;
        }
        if (rates.empty()) {
            std::printf("  %-30s failed\n", label.c_str());
            continue;
        }
        // Each median is taken on its own, so the figures in one row may stem from different runs.
        Figures f{true, Median(rates), Median(sender), Median(receiver)};
        figures[protocol] = f;
        std::printf("  %-30s %8.1f Mbit/s %10.2f s %10.2f s %7.2f + %6.2f", label.c_str(), f.bitsPerSecond / 1e6,
            Median(senderCpu), Median(receiverCpu), f.senderCpuPerGiB, f.receiverCpuPerGiB);
        if (linkBitsPerSecond > 0)
            std::printf("   %7.1f %%", 100 * f.bitsPerSecond / linkBitsPerSecond);
        std::printf("%s\n", stopped.c_str());
        // Kept until all rows are out, so that the notes do not break up the table.
        if (!counters.empty())
            notes.push_back(label + " sender (last run): " + counters);
    }
    for (const std::string& note : notes)
        std::printf("  %s\n", note.c_str());
    return figures;
}

// The emulator tool: --wan-emu, else $WAN_EMU, else wan-emu on the PATH;
// empty when none of them names a program.
std::string FindWanEmu(const Settings& s)
{
    // A path given by option or environment is final: if it cannot be executed the result is
    // empty, and PATH is not searched in its stead.
    if (!s.wanEmu.empty())
        return ::access(s.wanEmu.c_str(), X_OK) == 0 ? s.wanEmu : "";
    const char* fromEnvironment = std::getenv("WAN_EMU");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return ::access(fromEnvironment, X_OK) == 0 ? fromEnvironment : "";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty element of PATH stands for the current directory.
        const std::string candidate = (folder.empty() ? "." : folder) + "/wan-emu";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The transport against the others, place by place: the table the
// figures in README.md are kept in.
void PrintSummary(const std::vector<std::pair<std::string, PlaceFigures>>& places)
{
    std::printf("\nsummary (medians)\n");
    for (const auto& [place, figures] : places) {
        const auto udt = figures.find("udt");
        // The ratios are relative to the transport, so a place where it was not measured has
        // nothing to show.
        if (udt == figures.end())
            continue;
        const Figures& t = udt->second;
        std::printf("  %s: transport %.1f Mbit/s, sender CPU %.2f s per GiB, receiver CPU %.2f s per GiB\n",
            place.c_str(), t.bitsPerSecond / 1e6, t.senderCpuPerGiB, t.receiverCpuPerGiB);
        for (const auto& [protocol, label] : std::vector<std::pair<std::string, std::string>>{
                 {"udp", "raw UDP, one call per datagram"}, {"udp-batch", "raw UDP, batched calls"}, {"tcp", "TCP"}}) {
            const auto other = figures.find(protocol);
            // Above 1 the transport is the faster one: 900 against 1000 Mbit/s prints 0.90.
            if (other != figures.end() && other->second.bitsPerSecond > 0)
                std::printf("    throughput vs %-32s %6.2f\n", (label + ":").c_str(), t.bitsPerSecond / other->second.bitsPerSecond);
        }
    }
}

int RunDriver(const Settings& s)
{
    // Has to precede the first output, as the buffering of a stream may only be changed before it
    // is used.
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while the runs go on
    std::vector<std::pair<std::string, PlaceFigures>> summary;
    std::printf("transport_bench: segment size %d, buffers %d bytes%s\n", s.mss, s.buffer,
        s.buffer == 0 ? " (the defaults)" : "");
    if (s.loopback) {
        Place loopback{"loopback (127.0.0.1)", {}, {}, "127.0.0.1", "127.0.0.1", s.loopbackBytes};
        summary.emplace_back("loopback", PrintPlace(s, loopback, 0));
    }
    const std::string tool = FindWanEmu(s);
    const bool root = ::geteuid() == 0;
    if (s.wan == Settings::Wan::Yes && !root)
        Fail("the emulated link needs root (network namespaces)");
    if (s.wan == Settings::Wan::Yes && tool.empty())
        Fail("wan-emu not found: give --wan-emu PATH or set WAN_EMU");
    if (s.wan == Settings::Wan::Auto && (!root || tool.empty()))
        std::printf("\n(no emulated link: %s)\n", !root ? "not root" : "wan-emu not found, see --wan-emu");
    if (s.wan != Settings::Wan::No && root && !tool.empty()) {
        std::printf("\nbringing the emulated link up: %s up --rate %s --delay-ms %s --loss %s\n", tool.c_str(),
            s.rate.c_str(), s.delayMs.c_str(), s.loss.c_str());
        if (RunCommand({tool, "up", "--rate", s.rate, "--delay-ms", s.delayMs, "--loss", s.loss}) != 0)
            Fail("the emulated link did not come up");
        std::ostringstream name;
        name << "emulated link: " << s.rate << "/s, " << s.delayMs << " ms each way, "
             << std::atof(s.loss.c_str()) * 100 << " % loss";
        // The receiver runs on side b and binds that side's address, to which the sender on side a
        // connects.
        Place wan{name.str(),
            {tool, "exec", "b"}, {tool, "exec", "a"}, WanReceiverAddress, WanReceiverAddress, s.wanBytes};
        summary.emplace_back("emulated link", PrintPlace(s, wan, RateBitsPerSecond(s.rate)));
        RunCommand({tool, "down"});
    }
    PrintSummary(summary);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Stands outside the try block, as Parse reports its own errors through Fail.
    const Settings settings = Parse(argc, argv);
    try {
        return settings.role.empty() ? RunDriver(settings) : RunRole(settings);
    } catch (const std::exception& failure) {
        // Exceptions from the sockets end here as a message and status 2; Fail does not return, so
        // no path leaves main without a value.
        Fail(failure.what());
    }
}
