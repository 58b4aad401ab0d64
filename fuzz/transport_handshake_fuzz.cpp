// The connecting side of the transport's handshake: what a socket that is
// connecting makes of the datagrams that come from the address it
// connects to, regular or rendezvous, with the connect call waiting for
// the answer or not. Per input, a fresh socket on the port that all
// inputs share connects to a peer on a plain UDP socket of the loopback
// net, which waits for the socket's first request and then sends the
// input's datagrams, then sound answers until the attempt ends. A sound answer must still connect a socket that
// is connecting, a failed call must leave the socket opened, a connection
// must take no segment size beyond its own and none below the smallest,
// and the socket must close; a hang is a time-out of the fuzzer. The
// input's form is in fuzz/README.md.

#include "fuzz/fuzz_support.h"
#include "tests/udt/scripted_peer.h"
#include "udt/udt.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int AnswerMilliseconds = 5000;
constexpr int ResendMilliseconds = 100;
constexpr std::uint32_t ToConnector = 0;
constexpr std::uint32_t ToPort = 0xFFFFFFFFu;
constexpr std::int32_t OwnMss = 1500;
constexpr std::int32_t SmallestMss = 76;
constexpr std::int32_t PeerSocketId = 4242;
constexpr std::int32_t ResponseType = -1;

// Bits of the input's first byte.
struct Mode {
    explicit Mode(std::uint8_t bits) : rendezvous((bits & 1) != 0), waits((bits & 2) != 0) {}
    bool rendezvous;
    bool waits; // the connect call waits for the answer, reading it on its own thread
};

// The transport for the whole process, and the port that every input's
// socket binds to, held open by a socket of its own: one receive worker and
// one send worker serve all inputs, so a worker that an input stalled fails
// the sound answer of the next. Its end stops the transport before the
// transport's own statics go.
class Transport {
public:
    Transport()
    {
        UDT::startup();
        holder_ = UDT::socket(AF_INET, 1, 0);
        const sockaddr_in local = UdtTest::Loopback(0);
        FuzzSupport::Expect(UDT::bind(holder_, UdtTest::AsAddress(local), sizeof(local)) == 0, "the port opens");
        port_ = UdtTest::LocalPort(holder_);
    }
    ~Transport()
    {
        UDT::close(holder_);
        UDT::cleanup();
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    int Port() const { return port_; }

private:
    int holder_ = -1;
    int port_ = 0;
};

// A socket of the mode bound to 127.0.0.1 at the port (0: a port of its
// own), which drops what it has not sent when it closes, as nothing of it
// is ever acknowledged.
int ConnectingSocket(Mode mode, int port = 0)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    const bool waits = mode.waits;
    const bool rendezvous = mode.rendezvous;
    const bool off = false;
    const UDT::UdtLinger noLinger{0, 0};
    UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::ReceiveSynchronous), &waits, sizeof(waits));
    UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::SendSynchronous), &off, sizeof(off));
    UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::Rendezvous), &rendezvous, sizeof(rendezvous));
    UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::Linger), &noLinger, sizeof(noLinger));
    const sockaddr_in local = UdtTest::Loopback(port);
    FuzzSupport::Expect(UDT::bind(id, UdtTest::AsAddress(local), sizeof(local)) == 0, "a socket binds to loopback");
    return id;
}

std::uint32_t WordAt(const std::vector<char>& datagram, std::size_t at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, datagram.data() + at, 4);
    return ntohl(word);
}

void SetWordAt(std::vector<char>& datagram, std::size_t at, std::uint32_t value)
{
    const std::uint32_t word = htonl(value);
    std::memcpy(datagram.data() + at, &word, 4);
}

// Where the fields that the input cannot know lie in a datagram.
constexpr std::size_t DestinationAt = 12;
constexpr std::size_t InitialSequenceAt = 24; // of a handshake
constexpr std::size_t SocketIdAt = 40;        // of a handshake

bool IsHandshake(const std::vector<char>& datagram)
{
    return datagram.size() >= InitialSequenceAt + 4 && (WordAt(datagram, 0) >> 16) == 0x8000u;
}

// What the connecting socket's first request tells the peer.
struct Request {
    std::uint32_t socketId = 0;
    std::uint32_t initialSequence = 0;
};

// The datagram with the fields the input cannot know filled in (see
// fuzz/README.md): the destination socket id, and a handshake's initial
// sequence number.
std::vector<char> Addressed(const std::string& bytes, const Request& request)
{
    std::vector<char> datagram(bytes.begin(), bytes.end());
    if (datagram.size() < DestinationAt + 4)
        return datagram;
    const std::uint32_t destination = WordAt(datagram, DestinationAt);
    if (destination == ToConnector)
        SetWordAt(datagram, DestinationAt, request.socketId);
    else if (destination == ToPort)
        SetWordAt(datagram, DestinationAt, 0);
    if (IsHandshake(datagram) && WordAt(datagram, InitialSequenceAt) == 0)
        SetWordAt(datagram, InitialSequenceAt, request.initialSequence);
    return datagram;
}

// The connect call of the mode: done at once when it does not wait, else on
// a thread of its own; its result and the code of its failure.
using Outcome = std::pair<int, int>;
std::future<Outcome> StartConnect(int id, const sockaddr_in& peer, Mode mode)
{
    const auto connect = [id, peer] {
        const int result = UDT::connect(id, UdtTest::AsAddress(peer), sizeof(peer));
        return Outcome(result, result == 0 ? 0 : UDT::last_error_code());
    };
    if (!mode.waits) {
        std::promise<Outcome> done;
        done.set_value(connect());
        return done.get_future();
    }
    return std::async(std::launch::async, connect);
}

// A sound answer: a response with the socket's own initial sequence number
// (a rendezvous peer has its own and answers twice, as the first one only
// turns the socket's request into a response).
void SendSoundAnswer(UdtTest::ScriptedPeer& peer, const Request& request, Mode mode)
{
    UdtTest::Handshake answer;
    answer.requestType = ResponseType;
    answer.socketId = PeerSocketId;
    if (!mode.rendezvous)
        answer.initialSequence = static_cast<std::int32_t>(request.initialSequence);
    const auto destination = static_cast<std::int32_t>(request.socketId);
    peer.SendHandshake(answer, destination);
    if (mode.rendezvous)
        peer.SendHandshake(answer, destination);
}

// Sends sound answers, again each ResendMilliseconds as a peer whose
// answers were lost would, until the attempt has ended: the call has
// returned, or (without a waiting call) the socket is connecting no more.
bool AwaitEnd(UdtTest::ScriptedPeer& peer, const Request& request, Mode mode, int id, std::future<Outcome>& call)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        SendSoundAnswer(peer, request, mode);
        const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(ResendMilliseconds);
        while (std::chrono::steady_clock::now() < resend) {
            if (mode.waits ? call.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready
                           : UDT::socket_state(id) != UDT::UdtSocketStatus::Connecting)
                return true;
            if (!mode.waits)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return false;
}

// Seeds: the datagrams that real answering sides send a connecting socket,
// recorded on their way to it, and a few of them with one field changed to
// what an answer must not hold.

// A plain UDP socket on 127.0.0.1 that passes datagrams on as they are.
class RawPort {
public:
    RawPort()
    {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local = UdtTest::Loopback(0);
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
        socklen_t length = sizeof(local);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        address_ = local;
    }
    ~RawPort() { ::close(socket_); }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    const sockaddr_in& Address() const { return address_; }

    void SendTo(int port, const std::vector<char>& bytes)
    {
        const sockaddr_in to = UdtTest::Loopback(port);
        ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    // The next datagram within the time, or none.
    bool Receive(int timeoutMs, std::vector<char>* bytes)
    {
        pollfd descriptor{socket_, POLLIN, 0};
        if (::poll(&descriptor, 1, timeoutMs) <= 0)
            return false;
        bytes->resize(2048);
        const ssize_t got = ::recv(socket_, bytes->data(), bytes->size(), 0);
        if (got < 0)
            return false;
        bytes->resize(static_cast<std::size_t>(got));
        return true;
    }

private:
    int socket_ = -1;
    sockaddr_in address_{};
};

// A connection attempt of the mode that goes through a relay to a real
// answering socket (a listener, or a rendezvous socket that connects back
// through the relay): what the relay passed to the connecting socket, and
// its first request. The relay runs until the socket is connected and a
// little longer, or for a second.
struct Recording {
    Request request;
    std::vector<std::vector<char>> answers;
};

Recording Record(Mode mode, int answering, bool answeringConnects)
{
    RawPort near; // the address the connecting socket connects to
    RawPort far;  // where the answering socket sees the connecting one
    const int connecting = ConnectingSocket(Mode(mode.rendezvous ? 1 : 0));
    if (answeringConnects)
        UDT::connect(answering, UdtTest::AsAddress(far.Address()), sizeof(sockaddr_in));
    UDT::connect(connecting, UdtTest::AsAddress(near.Address()), sizeof(sockaddr_in));

    Recording recording;
    bool requested = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool connected = false;
    std::vector<char> bytes;
    while (std::chrono::steady_clock::now() < end) {
        if (near.Receive(5, &bytes)) {
            if (!requested && IsHandshake(bytes) && bytes.size() >= SocketIdAt + 4) {
                recording.request.initialSequence = WordAt(bytes, InitialSequenceAt);
                recording.request.socketId = WordAt(bytes, SocketIdAt);
                requested = true;
            }
            far.SendTo(UdtTest::LocalPort(answering), bytes);
        }
        if (far.Receive(5, &bytes)) {
            recording.answers.push_back(bytes);
            near.SendTo(UdtTest::LocalPort(connecting), bytes);
        }
        if (!connected && UDT::socket_state(connecting) == UDT::UdtSocketStatus::Connected) {
            connected = true;
            end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        }
    }
    UDT::close(connecting);
    return recording;
}

// The input of a recording: the mode's byte, then each datagram with the
// fields the harness fills in written as it expects them.
std::string InputOf(Mode mode, const Request& request, const std::vector<std::vector<char>>& datagrams)
{
    FuzzSupport::InputWriter writer;
    writer.Byte(static_cast<std::uint8_t>((mode.rendezvous ? 1 : 0) | (mode.waits ? 2 : 0)));
    for (std::vector<char> datagram : datagrams) {
        if (datagram.size() >= DestinationAt + 4) {
            const std::uint32_t destination = WordAt(datagram, DestinationAt);
            if (destination == request.socketId)
                SetWordAt(datagram, DestinationAt, ToConnector);
            else if (destination == 0)
                SetWordAt(datagram, DestinationAt, ToPort);
        }
        if (IsHandshake(datagram) && WordAt(datagram, InitialSequenceAt) == request.initialSequence)
            SetWordAt(datagram, InitialSequenceAt, 0);
        writer.Word16(static_cast<std::uint16_t>(datagram.size())).Bytes(std::string(datagram.begin(), datagram.end()));
    }
    return writer.Text();
}

// The first handshake of the recording whose request type is the one given,
// with the word at the offset changed.
std::vector<std::vector<char>> Changed(const Recording& recording, std::int32_t requestType, std::size_t at,
                                       std::uint32_t value)
{
    for (std::vector<char> datagram : recording.answers) {
        if (IsHandshake(datagram) && datagram.size() >= 16 + 48 &&
            static_cast<std::int32_t>(WordAt(datagram, 36)) == requestType) {
            SetWordAt(datagram, at, value);
            return {datagram};
        }
    }
    return {};
}

// The recording's answers, then a data packet of the answering side's first
// sequence number and a full ACK of a packet far beyond the connecting
// socket's first: an ACK of data it never sent, which breaks the
// connection once the handshake has made it. The ACK's number is the
// recording's; against another socket's first number it lies ahead or
// behind by chance, as in any input.
std::vector<std::vector<char>> AnswersThenDataAndAck(const Recording& recording)
{
    std::vector<std::vector<char>> datagrams = recording.answers;
    std::uint32_t peerFirst = 0;
    for (const std::vector<char>& datagram : recording.answers) {
        if (IsHandshake(datagram)) {
            peerFirst = WordAt(datagram, InitialSequenceAt);
            break;
        }
    }
    const auto packet = [&recording](std::vector<std::uint32_t> words) {
        words[3] = recording.request.socketId;
        std::vector<char> datagram(words.size() * 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            SetWordAt(datagram, i * 4, words[i]);
        return datagram;
    };
    std::vector<char> data = packet({peerFirst & 0x7FFFFFFFu, 0xC0000001u, 0, 0});
    data.resize(data.size() + 100, 'd');
    datagrams.push_back(data);
    const std::uint32_t farAhead = (recording.request.initialSequence + 1000) & 0x7FFFFFFFu;
    datagrams.push_back(packet({0x80020000u, 1, 0, 0, farAhead, 50000, 1000, 8192}));
    return datagrams;
}

constexpr std::size_t MssAt = 28;
constexpr std::size_t FlowWindowAt = 32;
constexpr std::size_t RequestTypeAt = 36;

std::vector<FuzzSupport::Seed> MakeSeeds()
{
    UDT::startup();
    const int listener = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in local = UdtTest::Loopback(0);
    UDT::bind(listener, UdtTest::AsAddress(local), sizeof(local));
    UDT::listen(listener, 64);
    const int datagramListener = UDT::socket(AF_INET, 2, 0);
    UDT::bind(datagramListener, UdtTest::AsAddress(local), sizeof(local));
    UDT::listen(datagramListener, 64);
    const int rendezvousPeer = ConnectingSocket(Mode(1));

    const Mode regular(0);
    const Mode rendezvous(1);
    const Recording connect = Record(regular, listener, false);
    const Recording rejected = Record(regular, datagramListener, false);
    const Recording meeting = Record(rendezvous, rendezvousPeer, true);

    std::vector<FuzzSupport::Seed> seeds;
    for (const bool waits : {false, true}) {
        const Mode withCall(static_cast<std::uint8_t>(waits ? 2 : 0));
        const Mode rendezvousWithCall(static_cast<std::uint8_t>(waits ? 3 : 1));
        const std::string suffix = waits ? "_waiting" : "";
        seeds.emplace_back("listener_cookie_and_response" + suffix, InputOf(withCall, connect.request, connect.answers));
        seeds.emplace_back("listener_of_datagrams_rejects" + suffix,
                           InputOf(withCall, rejected.request, rejected.answers));
        seeds.emplace_back("rendezvous_peer_meets" + suffix,
                           InputOf(rendezvousWithCall, meeting.request, meeting.answers));
        seeds.emplace_back("response_with_segment_size_below_the_smallest" + suffix,
                           InputOf(withCall, connect.request, Changed(connect, ResponseType, MssAt, SmallestMss - 1)));
        seeds.emplace_back("response_with_a_flow_window_of_one" + suffix,
                           InputOf(withCall, connect.request, Changed(connect, ResponseType, FlowWindowAt, 1)));
        seeds.emplace_back("response_with_the_largest_flow_window" + suffix,
                           InputOf(withCall, connect.request, Changed(connect, ResponseType, FlowWindowAt, 1u << 24)));
        seeds.emplace_back("response_with_another_initial_sequence" + suffix,
                           InputOf(withCall, connect.request, Changed(connect, ResponseType, InitialSequenceAt, 7)));
        seeds.emplace_back("response_with_an_unknown_request_type" + suffix,
                           InputOf(withCall, connect.request, Changed(connect, ResponseType, RequestTypeAt, 5)));
        seeds.emplace_back(
            "rendezvous_regular_request" + suffix,
            InputOf(rendezvousWithCall, meeting.request, Changed(meeting, 0, RequestTypeAt, 1)));
        seeds.emplace_back(
            "rendezvous_answer_with_segment_size_below_the_smallest" + suffix,
            InputOf(rendezvousWithCall, meeting.request, Changed(meeting, 0, MssAt, SmallestMss - 1)));
    }
    // Found by the fuzzer: the connection it makes is broken at once, and
    // the collector's pass that came before the close must leave it for the
    // close.
    seeds.emplace_back("rendezvous_answer_then_data_and_an_ack_of_unsent_data",
                       InputOf(rendezvous, meeting.request, AnswersThenDataAndAck(meeting)));
    UDT::close(rendezvousPeer);
    UDT::close(datagramListener);
    UDT::close(listener);
    UDT::cleanup();
    return seeds;
}

} // namespace

VELTRANE_FUZZ_SEED_WRITER(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Transport transport;
    FuzzSupport::InputReader input(data, size);
    const Mode mode(input.Byte());
    const int id = ConnectingSocket(mode, transport.Port());
    UdtTest::ScriptedPeer peer(transport.Port());
    std::future<Outcome> call = StartConnect(id, peer.Address(), mode);
    if (!mode.waits)
        FuzzSupport::Expect(call.get().first == 0, "a connect that does not wait starts");

    const auto first = peer.ReceiveHandshake(AnswerMilliseconds);
    FuzzSupport::Expect(first.has_value(), "the connecting socket sends its request");
    Request request;
    request.initialSequence = static_cast<std::uint32_t>((*first)[2]);
    request.socketId = static_cast<std::uint32_t>((*first)[6]);

    while (!input.Empty()) {
        const std::uint16_t length = input.Word16();
        if (length != 0)
            peer.SendBytes(Addressed(input.Bytes(length), request));
    }

    FuzzSupport::Expect(AwaitEnd(peer, request, mode, id, call),
                        mode.waits ? "the connect call returns" : "a sound answer connects a socket still connecting");
    const UDT::UdtSocketStatus state = UDT::socket_state(id);
    if (mode.waits) {
        const Outcome outcome = call.get();
        FuzzSupport::Expect(outcome.first == 0 || state == UDT::UdtSocketStatus::Opened,
                            "a failed connect leaves the socket opened");
        FuzzSupport::Expect(outcome.first != 0 || state == UDT::UdtSocketStatus::Connected ||
                                state == UDT::UdtSocketStatus::Broken,
                            "a connect that succeeded leaves a connection");
    }
    if (state == UDT::UdtSocketStatus::Connected) {
        std::int32_t mss = 0;
        int length = sizeof(mss);
        UDT::getsockopt(id, static_cast<int>(UDT::UdtOption::Mss), &mss, &length);
        FuzzSupport::Expect(mss >= SmallestMss && mss <= OwnMss,
                            "a connection's segment size lies between the smallest and its own");
    }
    FuzzSupport::Expect(UDT::close(id) == 0, "the socket closes");
    return 0;
}
