#!/usr/bin/python3
"""A TRSII client (a supervision PC, a maintainer's tool) that asks a station's TRSII server, for the tests.

    trsii_client.py tcp PORT [--parity] [--plus] [--etx] REQUEST...

Each REQUEST is one line's fields with "|" for TAB ("ACCES|admin:pw", "RESS?|0|5"). The client connects to
127.0.0.1:PORT and, for each request in turn: sends CR then the line (an optional sequence block "#nnnnn"
TAB with --plus, the fields, TAB, the check character, CR or ETX with --etx), every byte with even parity
when --parity; then waits (10 s at most) for one answer line and checks it. It prints:

    TX <request as given>
    RX <answer fields, "|" for TAB, the check character and terminator taken off>
    RAW <the answer line's bytes in hexadecimal, parity bit removed>
    BADSUM / BADPARITY / BADNUMBER / TIMEOUT   when the answer breaks the rules
    DONE                                       once every request is answered

The codec is this script's own, from the protocol's description: the check character is the byte, from 64
to 127, that makes the sum of the line's bytes up to it (the trailing TAB included) a multiple of 64.
"""

import socket
import sys
import time


def check_char(body):
    rest = sum(body) % 64
    return 64 if rest == 0 else 128 - rest


def with_parity(data):
    out = bytearray()
    for b in data:
        b &= 0x7F
        if bin(b).count("1") % 2:
            b |= 0x80
        out.append(b)
    return bytes(out)


def even(b):
    return bin(b).count("1") % 2 == 0


def main():
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "tcp":
        print(__doc__)
        return 2
    port = int(args[1])
    parity = "--parity" in args
    plus = "--plus" in args
    etx = "--etx" in args
    requests = [a for a in args[2:] if not a.startswith("--")]
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    print("CONNECTED", flush=True)
    pending = b""
    sequence = 0
    for request in requests:
        body = request.replace("|", "\t").encode("latin-1")
        line = b""
        if plus:
            line += b"#%05d\t" % sequence
        line += body + b"\t"
        line += bytes([check_char(line)]) + (b"\x03" if etx else b"\r")
        wire = b"\r" + line
        sock.sendall(with_parity(wire) if parity else wire)
        print("TX " + request, flush=True)
        deadline = time.time() + 10
        answer = None
        while answer is None and time.time() < deadline:
            plain = bytes(b & 0x7F for b in pending)
            ends = [i for i in (plain.find(b"\r"), plain.find(b"\x03")) if i >= 0]
            if ends:
                end = min(ends)
                answer, pending = pending[: end + 1], pending[end + 1 :]
                break
            try:
                sock.settimeout(max(0.05, deadline - time.time()))
                chunk = sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            pending += chunk
        if answer is None:
            print("TIMEOUT", flush=True)
            break
        if parity and not all(even(b) for b in answer):
            print("BADPARITY", flush=True)
        raw = bytes(b & 0x7F for b in answer)
        print("RAW " + raw.hex(), flush=True)
        text = raw[:-1]
        if len(text) < 2 or text[-2] != 9 or sum(text) % 64 != 0:
            print("BADSUM", flush=True)
        fields = text[:-2]
        if plus:
            want = b"#%05d\t" % sequence
            if not fields.startswith(want):
                print("BADNUMBER", flush=True)
            fields = fields[len(want) :]
            sequence = 0 if sequence >= 50000 else sequence + 1
        print("RX " + fields.decode("latin-1").replace("\t", "|"), flush=True)
    else:
        print("DONE", flush=True)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
