#!/usr/bin/env python3
"""A small HTTP/1.1 server on 127.0.0.1 for the HTTP client tests. It records every request it
reads, byte for byte, and answers by path. Connections are kept open between requests, as real
servers do, so a client that waits for bytes that never come would hang.

Usage: record_server.py RECORD_DIR FILES_DIR
Writes the port to RECORD_DIR/port once it listens. Each request goes to RECORD_DIR/request-N
(N from 1, in arrival order; request line, headers and body as received). When a client closes a
connection in the middle of a /slow body, RECORD_DIR/slow-closed appears.

Paths:
  /files/NAME          the file FILES_DIR/NAME (404 when absent)
  /dup                 two "X-Dup" lines and a lower-case "content-length"
  /chunked             a chunked body without Content-Length
  /redirect?to=URL     302 to URL, with "X-Hop: 1"
  /slow                announces 100 MB, then trickles bytes until the client goes
  anything else        200 with the body "hello" and "X-Hop: 2"
"""

import os
import socket
import sys
import threading
import time
import urllib.parse

record_dir = sys.argv[1]
files_dir = sys.argv[2]
counter_lock = threading.Lock()
counter = [0]


def record(raw):
    with counter_lock:
        counter[0] += 1
        n = counter[0]
    path = os.path.join(record_dir, "request-%d" % n)
    with open(path + ".tmp", "wb") as f:
        f.write(raw)
    os.rename(path + ".tmp", path)


def read_request(conn, buffer):
    """Returns (head bytes, body bytes, rest of the buffer), or None when the peer closed."""
    while b"\r\n\r\n" not in buffer:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        buffer += chunk
    head, buffer = buffer.split(b"\r\n\r\n", 1)
    head += b"\r\n\r\n"
    length = 0
    expect = False
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
        if name.strip().lower() == b"expect" and value.strip().lower() == b"100-continue":
            expect = True
    if expect and len(buffer) < length:
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    while len(buffer) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        buffer += chunk
    return head, buffer[:length], buffer[length:]


def answer(conn, status, headers, body, head_only):
    lines = ["HTTP/1.1 %s" % status] + ["%s: %s" % h for h in headers]
    if not any(h[0].lower() in ("content-length", "transfer-encoding") for h in headers):
        lines.append("Content-Length: %d" % len(body))
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + (b"" if head_only else body))


def serve(conn):
    buffer = b""
    try:
        while True:
            got = read_request(conn, buffer)
            if got is None:
                return
            head, body, buffer = got
            record(head + body)
            request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = request_line.split(" ")
            method, target = (parts[0], parts[1]) if len(parts) >= 3 else ("", "/")
            url = urllib.parse.urlsplit(target)
            query = urllib.parse.parse_qs(url.query)
            head_only = method == "HEAD"
            if url.path.startswith("/files/"):
                name = os.path.basename(url.path[len("/files/"):])
                try:
                    with open(os.path.join(files_dir, name), "rb") as f:
                        data = f.read()
                    answer(conn, "200 OK", [], data, head_only)
                except OSError:
                    answer(conn, "404 Not Found", [], b"missing", head_only)
            elif url.path == "/dup":
                data = b"duplicates"
                answer(conn, "200 OK", [("X-Dup", "first"), ("X-Dup", "second"),
                                        ("content-length", str(len(data)))], data, head_only)
            elif url.path == "/chunked":
                conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                conn.sendall(b"5\r\nfirst\r\n")
                time.sleep(0.05)
                conn.sendall(b"6\r\nsecond\r\n0\r\n\r\n")
            elif url.path == "/redirect":
                answer(conn, "302 Found", [("Location", query["to"][0]), ("X-Hop", "1")], b"", head_only)
            elif url.path == "/slow":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")
                try:
                    while True:
                        conn.sendall(b"x" * 16)
                        time.sleep(0.02)
                except OSError:
                    open(os.path.join(record_dir, "slow-closed"), "wb").close()
                    return
            else:
                answer(conn, "200 OK", [("X-Hop", "2")], b"hello", head_only)
    except OSError:
        pass
    finally:
        conn.close()


def watch_parent(parent):
    """Ends the server when the test that started it is gone (killed or crashed)."""
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    port_file = os.path.join(record_dir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
