#!/usr/bin/python3
"""A small DNS server for the resolver's tests: UDP on 127.0.0.1 (port chosen by the system, printed
as "port N"), answering A queries from a fixed table. Ends after 20 s without a query."""
import socket
import struct
import sys

TABLE = {
    "plc.example.org": ("A", ["10.1.2.2", "10.1.2.3"]),  # two records: the last one wins
    "nx.example.org": ("RCODE", 3),
    "err.example.org": ("RCODE", 2),
    "cname.example.org": ("CNAME", None),
    "silent.example.org": ("SILENT", None),
    "spoof.example.org": ("SPOOF", "10.6.6.6"),
}


def read_name(data, at):
    labels = []
    while data[at] != 0:
        n = data[at]
        labels.append(data[at + 1 : at + 1 + n].decode())
        at += 1 + n
    return ".".join(labels), at + 1


def answer(query):
    ident, flags, qd = struct.unpack("!HHH", query[:6])
    name, end = read_name(query, 12)
    question = query[12 : end + 4]
    kind, value = TABLE.get(name.lower(), ("RCODE", 3))
    header = lambda code, an: struct.pack("!HHHHHH", ident, 0x8180 | code, 1, an, 0, 0)
    if kind == "SILENT":
        return []
    if kind == "RCODE":
        return [header(value, 0) + question]
    if kind == "CNAME":
        target = b"\x05other\xc0\x0c"
        rr = b"\xc0\x0c" + struct.pack("!HHIH", 5, 1, 60, len(target)) + target
        return [header(0, 1) + question + rr]
    addresses = value if kind == "A" else [value]
    records = b"".join(
        b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(a) for a in addresses
    )
    good = header(0, len(addresses)) + question + records
    if kind == "SPOOF":
        # First a reply with another identifier, then one for another question: both must be ignored.
        wrong_id = struct.pack("!H", ident ^ 0x5A5A) + good[2:]
        other_q = header(0, 1) + b"\x05other\x03org\x00\x00\x01\x00\x01" + records[: 16]
        real = header(0, 1) + question + b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton("10.7.7.7")
        return [wrong_id, other_q, real]
    return [good]


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(20)
    print("port", s.getsockname()[1], flush=True)
    try:
        while True:
            query, peer = s.recvfrom(512)
            for reply in answer(query):
                s.sendto(reply, peer)
            print("asked", read_name(query, 12)[0], flush=True)
    except socket.timeout:
        return 0


if __name__ == "__main__":
    sys.exit(main())
