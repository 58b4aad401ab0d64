#pragma once

namespace Udt {

// Option numbers of UDT::setsockopt and UDT::getsockopt.
enum class UdtOption : int {
    Mss = 0,                // int32 bytes, the largest datagram including IP and UDP headers
    SendSynchronous = 1,    // bool: blocking send
    ReceiveSynchronous = 2, // bool: blocking receive
    CongestionControl = 3,  // IVirtualFactory*
    FlightFlagSize = 4,     // int32 packets in flight at most
    SendBuffer = 5,         // int32 bytes
    ReceiveBuffer = 6,      // int32 bytes
    Linger = 7,             // UdtLinger
    UdpSendBuffer = 8,      // int32 bytes
    UdpReceiveBuffer = 9,   // int32 bytes
    MaxMessage = 10,        // not supported
    MessageTtl = 11,        // not supported
    Rendezvous = 12,        // bool
    SendTimeout = 13,       // int32 ms, -1 waits without limit
    ReceiveTimeout = 14,    // int32 ms, -1 waits without limit
    ReuseAddress = 15,      // bool
    MaxBandwidth = 16,      // int64 bytes per second, 0 or below: no cap
    State = 17,             // read only: UdtSocketStatus
    Events = 18,            // read only: readiness bits 1, 4 and 8
    SendData = 19,          // read only: packets in the send buffer
    ReceiveData = 20,       // read only: packets ready to read
};

// The value of the Linger option: on/off and seconds.
struct UdtLinger {
    int on;
    int seconds;
};

} // namespace Udt
