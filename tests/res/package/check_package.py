#!/usr/bin/env python3
"""Independent reader and writer of "KVP0" asset packages, used by the C++ tests.

  check_package.py check PACKAGE SOURCE_DIR [--hash HEX]
      Parses PACKAGE and checks it against the files under SOURCE_DIR: magic, entry count,
      the 256 bucket offsets, entry order (bucket, then stem hash), each entry's stored form
      (raw below 100 bytes, length-prefixed zlib from 100 bytes on) and its inflated content.
      With --hash, also checks that HEX is the package hash: the content of "package.id" when
      present and not empty, else BLAKE2s-256 of the whole file.

  check_package.py write PACKAGE SOURCE_DIR
      Writes every file under SOURCE_DIR into PACKAGE with this script's own writer.

Exit status 0 when everything holds; otherwise the problems are printed on stderr.
"""
import hashlib
import os
import struct
import sys
import zlib

MAGIC = b"KVP0"
HEADER_SIZE = 8 + 256 * 4
COMPRESS_THRESHOLD = 100


def hash_bytes32(data):
    h = 0x9E3779B9
    n = len(data)
    for i, byte in enumerate(data):
        c = byte - 256 if byte > 127 else byte
        h = (h + (((n - 1 - i) ^ (c * 31)) & 0xFFFFFFFF)) & 0xFFFFFFFF
        h = (h + ((((h << 6) & 0xFFFFFFFF) ^ (h >> 2)))) & 0xFFFFFFFF
    return h


def stem(name):
    dot = name.rfind(b".")
    if dot < 0:
        return name
    tail = name[dot:]
    if b"/" in tail or b"\\" in tail:
        return name
    return name[:dot]


def stem_hash(name):
    return hash_bytes32(stem(name))


def bucket(name):
    return stem_hash(name) & 0xFF


def source_files(root):
    """Every regular file under root as {name bytes: content}, names joined with '/'."""
    files = {}
    for folder, _, names in os.walk(root):
        for n in names:
            full = os.path.join(folder, n)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, "rb") as f:
                files[os.fsencode(rel)] = f.read()
    return files


def parse(data):
    """Returns (count, offsets, entries) or raises ValueError. Each entry is a dict."""
    if len(data) < HEADER_SIZE:
        raise ValueError("file shorter than the header: %d bytes" % len(data))
    if data[:4] != MAGIC:
        raise ValueError("bad magic %r" % data[:4])
    count = struct.unpack_from("<I", data, 4)[0]
    offsets = list(struct.unpack_from("<256I", data, 8))
    entries = []
    pos = HEADER_SIZE
    while pos < len(data):
        if pos + 2 > len(data):
            raise ValueError("truncated entry header at %d" % pos)
        (n,) = struct.unpack_from("<H", data, pos)
        if pos + 8 + n > len(data):
            raise ValueError("truncated entry header at %d" % pos)
        name = data[pos + 2:pos + 2 + n]
        reserved = data[pos + 2 + n]
        compressed = data[pos + 3 + n]
        (length,) = struct.unpack_from("<I", data, pos + 4 + n)
        start = pos + 8 + n
        if start + length > len(data):
            raise ValueError("entry %r runs past the end of the file" % name)
        entries.append(dict(offset=pos, name=name, reserved=reserved, compressed=compressed,
                            stored=data[start:start + length]))
        pos = start + length
    return count, offsets, entries


def content_of(entry):
    stored = entry["stored"]
    if not entry["compressed"]:
        return stored
    if len(stored) < 4:
        raise ValueError("compressed entry %r shorter than 4 bytes" % entry["name"])
    (size,) = struct.unpack_from("<I", stored, 0)
    out = zlib.decompress(stored[4:])
    if len(out) != size:
        raise ValueError("entry %r inflates to %d bytes, announced %d" % (entry["name"], len(out), size))
    return out


def check(package_path, source_dir, expected_hash):
    problems = []
    with open(package_path, "rb") as f:
        data = f.read()
    try:
        count, offsets, entries = parse(data)
    except ValueError as e:
        return [str(e)]

    if count != len(entries):
        problems.append("entry count %d, but %d entries present" % (count, len(entries)))

    keys = [(bucket(e["name"]), stem_hash(e["name"])) for e in entries]
    for i in range(1, len(keys)):
        if keys[i] < keys[i - 1]:
            problems.append("entry %r out of order after %r" % (entries[i]["name"], entries[i - 1]["name"]))

    first = {}
    for e, (b, _) in zip(entries, keys):
        first.setdefault(b, e["offset"])
    for b in range(256):
        want = first.get(b, 0)
        if offsets[b] != want:
            problems.append("bucket %d offset %d, expected %d" % (b, offsets[b], want))

    files = source_files(source_dir)
    seen = set()
    for e in entries:
        name = e["name"]
        if e["reserved"] != 0:
            problems.append("entry %r: reserved byte %d" % (name, e["reserved"]))
        if name in seen:
            problems.append("entry %r appears twice" % name)
        seen.add(name)
        if name not in files:
            problems.append("entry %r has no source file" % name)
            continue
        want = files[name]
        should_compress = len(want) >= COMPRESS_THRESHOLD
        if bool(e["compressed"]) != should_compress or e["compressed"] not in (0, 1):
            problems.append("entry %r (%d bytes): compressed flag %d" % (name, len(want), e["compressed"]))
        try:
            got = content_of(e)
        except (ValueError, zlib.error) as err:
            problems.append(str(err))
            continue
        if got != want:
            problems.append("entry %r: content differs from the source file" % name)
    for name in files:
        if name not in seen:
            problems.append("source file %r missing from the package" % name)

    if expected_hash is not None:
        package_id = next((e for e in entries if e["name"] == b"package.id"), None)
        ident = content_of(package_id) if package_id is not None else b""
        want = ident if ident else hashlib.blake2s(data, digest_size=32).digest()
        if want.hex() != expected_hash.lower():
            problems.append("package hash %s, expected %s" % (expected_hash, want.hex()))
    return problems


def write(package_path, source_dir):
    files = source_files(source_dir)
    names = sorted(files, key=lambda n: (bucket(n), stem_hash(n), n))
    offsets = [0] * 256
    body = bytearray()
    for name in names:
        content = files[name]
        b = bucket(name)
        if offsets[b] == 0:
            offsets[b] = HEADER_SIZE + len(body)
        if len(content) >= COMPRESS_THRESHOLD:
            stored = struct.pack("<I", len(content)) + zlib.compress(content, 8)
            flag = 1
        else:
            stored = content
            flag = 0
        body += struct.pack("<H", len(name)) + name + bytes([0, flag])
        body += struct.pack("<I", len(stored)) + stored
    with open(package_path, "wb") as f:
        f.write(MAGIC + struct.pack("<I", len(names)) + struct.pack("<256I", *offsets) + bytes(body))
    return []


def main(argv):
    if len(argv) >= 4 and argv[1] == "check":
        expected = None
        if len(argv) == 6 and argv[4] == "--hash":
            expected = argv[5]
        elif len(argv) != 4:
            print(__doc__, file=sys.stderr)
            return 2
        problems = check(argv[2], argv[3], expected)
    elif len(argv) == 4 and argv[1] == "write":
        problems = write(argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for p in problems:
        print("check_package: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    # Fixed examples of the stem hash, so a fault in this script's own hash cannot hide one in
    # the engine's: the stem "abc" hashes to 0x5B28E9C9, "package.id" falls in bucket 108.
    assert hash_bytes32(b"abc") == 0x5B28E9C9
    assert bucket(b"package.id") == 108
    assert stem(b"maps.old/readme") == b"maps.old/readme"
    sys.exit(main(sys.argv))
