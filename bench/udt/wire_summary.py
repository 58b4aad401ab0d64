#!/usr/bin/env python3
"""Summarises the transport's packets in a capture (tcpdump -w), so two
captures of the same transfer can be compared: packet kinds and sizes per
direction, data sequence order, and every packet that breaks the format.

    wire_summary.py capture.pcap [--port N]

Only IPv4 UDP datagrams are read; --port keeps those to or from that port.
"""

import argparse
import collections
import struct
import sys

CONTROL_NAMES = {0: "handshake", 1: "keep-alive", 2: "ACK", 3: "loss report", 4: "congestion warning",
                 5: "shutdown", 6: "ACK of ACK", 7: "drop request", 8: "peer error", 0x7FFF: "user-defined"}
# Control information lengths each type may carry, in bytes; None: any
# positive multiple of four.
CONTROL_LENGTHS = {0: {48}, 1: {4}, 2: {4, 16, 24}, 3: None, 4: {4}, 5: {4}, 6: {4}, 7: {8}, 8: {4}, 0x7FFF: None}
HEADER = 16


def datagrams(path):
    """(source, destination, payload length, captured payload) of each IPv4
    UDP datagram; the capture may keep only the first bytes (tcpdump -s)."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:4]
    if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1"):
        order = "<"
    elif magic in (b"\xa1\xb2\xc3\xd4", b"\xa1\xb2\x3c\x4d"):
        order = ">"
    else:
        sys.exit(f"{path}: not a pcap file")
    link = struct.unpack(order + "I", data[20:24])[0]
    link_header = {1: 14, 113: 16, 101: 0, 276: 20}.get(link)
    if link_header is None:
        sys.exit(f"{path}: link type {link} is not read")
    offset = 24
    while offset + 16 <= len(data):
        captured = struct.unpack(order + "I", data[offset + 8:offset + 12])[0]
        frame = data[offset + 16:offset + 16 + captured]
        offset += 16 + captured
        ip = frame[link_header:]
        if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        ip_length = (ip[0] & 15) * 4
        udp = ip[ip_length:]
        if len(udp) < 8:
            continue
        source, destination, length = struct.unpack(">HHH", udp[:6])
        yield ((ip[12:16], source), (ip[16:20], destination), length - 8, udp[8:length])


def Endpoint(endpoint):
    address, port = endpoint
    return ".".join(str(b) for b in address) + f":{port}"


def summarise(path, port, max_data_size):
    kinds = collections.Counter()
    faults = collections.Counter()
    highest = {}
    new_in_order = collections.Counter()
    repeats = collections.Counter()
    endpoints = {}
    for source, destination, size, payload in datagrams(path):
        if port and port not in (source[1], destination[1]):
            continue
        direction = endpoints.setdefault((source, destination), f"{Endpoint(source)} -> {Endpoint(destination)}")
        if size < HEADER or len(payload) < 4:
            faults[(direction, "shorter than a header")] += 1
            continue
        word0 = struct.unpack(">I", payload[:4])[0]
        if word0 & 0x80000000:
            kind = (word0 >> 16) & 0x7FFF
            info = size - HEADER
            allowed = CONTROL_LENGTHS.get(kind, set())
            if kind not in CONTROL_NAMES:
                faults[(direction, f"unknown control type {kind}")] += 1
            elif (allowed is None and (info == 0 or info % 4)) or (allowed is not None and info not in allowed):
                faults[(direction, f"{CONTROL_NAMES[kind]} with {info} bytes")] += 1
            kinds[(direction, CONTROL_NAMES.get(kind, str(kind)), info)] += 1
        else:
            sequence = word0
            if size > max_data_size:
                faults[(direction, f"data packet of {size} bytes")] += 1
            kinds[(direction, "data", "full" if size == max_data_size else "shorter")] += 1
            last = highest.get(direction)
            if last is None or (sequence - last) % (1 << 31) < (1 << 30) and sequence != last:
                if last is not None and sequence != (last + 1) % (1 << 31):
                    faults[(direction, "new data packet skips sequence numbers")] += 1
                highest[direction] = sequence
                new_in_order[direction] += 1
            else:
                repeats[direction] += 1
    return kinds, faults, new_in_order, repeats


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("capture")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--payload", type=int, default=1356,
                        help="largest data payload, bytes (1356: segment size 1400 less 44)")
    arguments = parser.parse_args()
    kinds, faults, new_in_order, repeats = summarise(arguments.capture, arguments.port, HEADER + arguments.payload)
    for (direction, kind, detail), count in sorted(kinds.items(), key=lambda item: tuple(map(str, item[0]))):
        print(f"{direction}  {kind:<18} {str(detail):<8} {count}")
    for direction in sorted(new_in_order):
        print(f"{direction}  data: {new_in_order[direction]} new, each the next number; {repeats[direction]} sent again")
    for (direction, fault), count in sorted(faults.items()):
        print(f"{direction}  FAULT: {fault}: {count}")
    print("format: " + ("every packet well-formed" if not faults else f"{sum(faults.values())} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
