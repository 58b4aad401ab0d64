#pragma once

#include <cstdint>

namespace Udt {

// The transport's failures, each numbered major x 1000 + minor as the flat
// interface's last error code reports it. A major's own entry (minor 0)
// stands for the major with no further detail. exception.cpp holds the
// texts.
enum class UdtErrorCode : std::int32_t {
    Success = 0,

    ConnectionSetup = 1000,     // also: closed while connecting, the UDP socket cannot be made
    ConnectionTimeout = 1001,
    ConnectionRejected = 1002,
    UdpSocketSetup = 1003,      // the UDP socket cannot be bound or configured
    SecurityAbort = 1004,       // a handshake answer that fails its check

    ConnectionBroken = 2001,
    NoConnection = 2002,

    SystemResource = 3000,
    ThreadCreation = 3001,
    BufferAllocation = 3002,

    FileSystem = 4000,
    SeekRead = 4001,
    ReadFailure = 4002,
    SeekWrite = 4003,
    WriteFailure = 4004,

    NotSupported = 5000,
    BoundSocket = 5001,         // not on a bound socket
    ConnectedSocket = 5002,     // not on a connected socket
    BadParameters = 5003,
    InvalidSocketId = 5004,
    UnboundSocket = 5005,       // not on an unbound socket
    NotListening = 5006,
    RendezvousListen = 5007,    // listen and accept are not for rendezvous sockets
    RendezvousUnbound = 5008,   // a rendezvous connect needs a bound socket
    NotInStreamMode = 5009,
    NotInDatagramMode = 5010,
    PortBusy = 5011,            // another socket already listens on the port
    MessageTooLarge = 5012,
    InvalidEpollId = 5013,

    NonBlocking = 6000,
    NoSendRoom = 6001,          // a non-blocking send with the buffer full
    NoData = 6002,              // a non-blocking receive (or accept) with nothing there
    Timeout = 6003,             // the raising form of the epoll wait

    PeerError = 7000,

    Unknown = -1000,            // any other failure a flat call catches
};

constexpr std::int32_t CodeNumber(UdtErrorCode code)
{
    return static_cast<std::int32_t>(code);
}

constexpr int MajorOf(UdtErrorCode code)
{
    return CodeNumber(code) / 1000;
}

constexpr int MinorOf(UdtErrorCode code)
{
    return CodeNumber(code) % 1000;
}

} // namespace Udt
