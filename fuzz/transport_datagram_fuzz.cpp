// Datagrams from a peer that has completed the handshake, through a real
// listener's receive path while the accepted connection is sending. Per
// input, a peer on a plain UDP socket of the loopback net connects to the
// listener with the input's initial sequence number, waits for the first
// data packet of the transfer, then sends the input's datagrams in order
// (an empty one is a pause of one rate-control step).
// The listener's port must still answer a cookie request after them, the
// connection must close (a hang is a time-out of the fuzzer), and the next
// peer to connect must be served. The input's form is in fuzz/README.md.

#include "fuzz/fuzz_support.h"
#include "tests/udt/scripted_peer.h"
#include "udt/udt.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The listener, once for the process; its end stops the transport before
// the transport's own statics go.
class Listener {
public:
    Listener()
    {
        UDT::startup();
        id_ = UDT::socket(AF_INET, 1, 0);
        const sockaddr_in address = UdtTest::Loopback(0);
        FuzzSupport::Expect(UDT::bind(id_, UdtTest::AsAddress(address), sizeof(address)) == 0
                                && UDT::listen(id_, 64) == 0,
                            "the listener starts");
        sockaddr_in local{};
        int length = sizeof(local);
        UDT::getsockname(id_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~Listener()
    {
        UDT::close(id_);
        UDT::cleanup();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Id() const { return id_; }
    int Port() const { return port_; }

private:
    int id_ = -1;
    int port_ = 0;
};

constexpr int AnswerMilliseconds = 5000;
constexpr std::uint32_t ToConnection = 0;
constexpr std::uint32_t ToListener = 0xFFFFFFFFu;
// The socket id of the peer's last cookie request, which no connection uses.
constexpr std::uint32_t ProbeId = 0x7FFFFFFF;
// An empty datagram in the input is a pause instead: the rate control steps
// at most once per 10 ms, so without pauses a burst of acknowledgements
// meets one step at most. A few per input, so that an input stays short.
constexpr int RateControlStepMilliseconds = 11;
constexpr int MostPauses = 8;

// The handshake of a new connection from the peer; the connection's id on
// the listener's side, or -1 when the listener refused the values.
int Connect(UdtTest::ScriptedPeer& peer, std::int32_t initialSequence, int listener)
{
    static std::atomic<std::int32_t> nextSocketId{1};
    UdtTest::Handshake request;
    request.initialSequence = initialSequence;
    request.socketId = nextSocketId++;
    peer.SendHandshake(request);
    const auto cookie = peer.ReceiveHandshake(AnswerMilliseconds);
    FuzzSupport::Expect(cookie.has_value(), "the listener answers a cookie request");
    request.cookie = (*cookie)[7];
    request.requestType = -1;
    peer.SendHandshake(request);
    const auto response = peer.ReceiveHandshake(AnswerMilliseconds);
    FuzzSupport::Expect(response.has_value(), "the listener answers a connection request");
    if ((*response)[5] != -1)
        return -1;
    const int accepted = UDT::accept(listener, nullptr, nullptr);
    FuzzSupport::Expect(accepted == (*response)[6], "the listener accepts the connection it answered");
    return accepted;
}

// Has the accepted connection send 64 KiB, without blocking and without
// lingering on close, and waits for its first data packet at the peer.
void StartSending(UdtTest::ScriptedPeer& peer, int connection, const char* promise)
{
    const bool off = false;
    const UDT::UdtLinger noLinger{0, 0};
    UDT::setsockopt(connection, static_cast<int>(UDT::UdtOption::SendSynchronous), &off, sizeof(off));
    UDT::setsockopt(connection, static_cast<int>(UDT::UdtOption::Linger), &noLinger, sizeof(noLinger));
    static const std::string payload(64 << 10, 'x');
    int sent = 0;
    UDT::send(connection, payload.data(), static_cast<int>(payload.size()), &sent);
    const auto isData = [](const UdtTest::WirePacket& p) { return !p.IsControl(); };
    FuzzSupport::Expect(peer.Receive(AnswerMilliseconds, isData).has_value(), promise);
}

// The datagram with its destination socket id filled in (see fuzz/README.md).
std::vector<char> Addressed(const std::string& bytes, int connection)
{
    std::vector<char> datagram(bytes.begin(), bytes.end());
    if (datagram.size() < 16)
        return datagram;
    std::uint32_t destination = 0;
    std::memcpy(&destination, datagram.data() + 12, 4);
    destination = ntohl(destination);
    if (destination == ToConnection)
        destination = static_cast<std::uint32_t>(connection);
    else if (destination == ToListener)
        destination = 0;
    destination = htonl(destination);
    std::memcpy(datagram.data() + 12, &destination, 4);
    return datagram;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Listener listener;
    FuzzSupport::InputReader input(data, size);
    const auto initialSequence = static_cast<std::int32_t>(input.Word32() & 0x7FFFFFFFu);
    UdtTest::ScriptedPeer peer(listener.Port());
    const int connection = Connect(peer, initialSequence, listener.Id());
    if (connection < 0)
        return 0;

    StartSending(peer, connection, "the accepted connection sends");

    int pauses = 0;
    while (!input.Empty()) {
        const std::uint16_t length = input.Word16();
        if (length == 0) {
            if (pauses++ < MostPauses)
                std::this_thread::sleep_for(std::chrono::milliseconds(RateControlStepMilliseconds));
            continue;
        }
        peer.SendBytes(Addressed(input.Bytes(length), connection));
    }

    // The port's one receive worker takes datagrams in order, and its
    // answers leave through the port's send worker: once this is answered,
    // both have dealt with all of the input's datagrams.
    UdtTest::Handshake probe;
    probe.socketId = static_cast<std::int32_t>(ProbeId);
    peer.SendHandshake(probe);
    FuzzSupport::Expect(peer.Receive(AnswerMilliseconds,
                                     [](const UdtTest::WirePacket& p) {
                                         return p.IsControlOfType(UdtTest::HandshakeType) && p.header[3] == ProbeId
                                             && p.words.size() >= 12 && p.words[6] == ProbeId;
                                     })
                            .has_value(),
                        "the listener still answers after the datagrams");
    UDT::close(connection);

    // Whatever the input did to its own connection, an honest peer that
    // comes next is served on the same port.
    UdtTest::ScriptedPeer next(listener.Port());
    const int honest = Connect(next, 1, listener.Id());
    FuzzSupport::Expect(honest >= 0, "the listener accepts the next peer");
    StartSending(next, honest, "the next peer's connection sends");
    UDT::close(honest);
    return 0;
}
