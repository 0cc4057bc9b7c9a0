#!/usr/bin/env python3
"""Throws malformed datagrams at a UDP protocol server on 127.0.0.1, first as a stranger and then
as a connected client, and checks that the server still answers that client afterwards.

Usage: udp_garbage.py PORT. Exits 0 when the server kept serving, 1 otherwise."""

import random
import socket
import struct
import sys
import time

MAGIC = struct.pack("<I", 0x00099099)


def packet(ptype, body=b""):
    return MAGIC + bytes([ptype]) + body


def garbage(rng):
    yield b""
    yield b"\x99\x90\x09"                                   # shorter than the magic
    yield struct.pack(">I", 0x00099099) + b"\x02"           # magic in the wrong byte order
    yield b"\xde\xad\xbe\xef\x05\x00\x00"                   # bad magic
    yield packet(0)                                         # type 0 is never sent
    yield packet(9, b"\x01\x02\x03")                        # unknown type
    yield packet(255)
    yield packet(1, b"\xc8ab")                              # identity claims 200 bytes, has 2
    yield packet(3, b"\x01\x00")                            # ping id cut short
    yield packet(5, b"\x64\x00abc")                         # message claims 100 bytes, has 3
    yield packet(5, b"\xff\xff" + b"x" * 64990)             # claims 65535, has 64990
    yield packet(6, b"\x01\x00\x02\x00")                    # cut inside the fixed fields
    yield packet(7, b"\x01\x00\xe8\x03" + b"\x00" * 8)      # list claims 1000 values, has 2
    yield packet(7, b"\xff\xff\xff\xff")                    # 65535 values, none present
    yield bytes(rng.getrandbits(8) for _ in range(65000))   # a 65 KB datagram of noise
    yield MAGIC + bytes(rng.getrandbits(8) for _ in range(65000))
    for _ in range(200):
        yield packet(rng.randrange(256), bytes(rng.getrandbits(8) for _ in range(rng.randrange(40))))


def receive_type(sock, wanted, deadline):
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, _ = sock.recvfrom(65536)
        except socket.timeout:
            break
        if data[:4] == MAGIC and len(data) >= 5 and data[4] == wanted:
            return data
    return None


def exchange(sock, server, request, answer):
    """Sends the request every half second until the answer arrives (at most 20 s)."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        sock.sendto(request, server)
        retry = min(deadline, time.monotonic() + 0.5)
        while time.monotonic() < retry:
            if receive_type(sock, answer[4], retry) == answer:
                return True
    return False


def main():
    port = int(sys.argv[1])
    server = ("127.0.0.1", port)
    rng = random.Random(1234)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))

    # As a stranger: nothing here may make the server accept us or fall over.
    for datagram in garbage(rng):
        sock.sendto(datagram, server)
        time.sleep(0.0005)

    # Connect properly (asking again as a real client does, in case a request was lost in
    # the flood), then misbehave as a connected client.
    if not exchange(sock, server, packet(1, b"\x06python"), packet(1, b"\x00")):
        print("no acceptance", file=sys.stderr)
        return 1
    for datagram in garbage(rng):
        sock.sendto(datagram, server)
        time.sleep(0.0005)

    # Once a ping is answered the flood has been read, so the message cannot be lost to a
    # full socket buffer.
    ping = struct.pack("<I", 4242)
    if not exchange(sock, server, packet(3, ping), packet(4, ping)):
        print("no answer to the ping", file=sys.stderr)
        return 1
    sock.sendto(packet(5, b"\x0a\x00still here"), server)
    ping = struct.pack("<I", 4343)
    if not exchange(sock, server, packet(3, ping), packet(4, ping)):
        print("no answer to the last ping", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
