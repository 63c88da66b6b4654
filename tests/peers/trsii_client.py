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


def converse(send, receive, requests, parity=False, plus=False, etx=False, note=None, hold=0.0):
    """Asks each request in turn over a link: send(bytes) writes, receive(deadline) gives the bytes that came
    (b"" when none before the deadline, None when the link closed). The single byte ENQ (05h) that a station
    sends to a Torvel receiver to keep the line is taken out of the answers and counted. After the last
    answer the link is held `hold` seconds more (still counting ENQ). Returns the bytes left unread when a
    modem's escape "+++" came (the conversation ends there), else b""."""
    note = note or (lambda text: print(text, flush=True))
    pending = b""
    sequence = 0
    enq = 0

    def take(deadline):
        nonlocal pending, enq
        chunk = receive(deadline)
        if chunk is None:
            return False
        plain = bytes(b & 0x7F for b in chunk)
        enq += plain.count(b"\x05")
        pending += bytes(b for b in chunk if (b & 0x7F) != 0x05)
        return True

    def escaped():
        return b"+++" in bytes(b & 0x7F for b in pending)

    done = True
    for request in requests:
        body = request.replace("|", "\t").encode("latin-1")
        line = b""
        if plus:
            line += b"#%05d\t" % sequence
        line += body + b"\t"
        line += bytes([check_char(line)]) + (b"\x03" if etx else b"\r")
        wire = b"\r" + line
        send(with_parity(wire) if parity else wire)
        note("TX " + request)
        deadline = time.time() + 10
        answer = None
        while answer is None and time.time() < deadline and not escaped():
            plain = bytes(b & 0x7F for b in pending)
            ends = [i for i in (plain.find(b"\r"), plain.find(b"\x03")) if i >= 0]
            if ends:
                end = min(ends)
                answer, pending = pending[: end + 1], pending[end + 1 :]
                break
            if not take(deadline):
                break
        if answer is None:
            note("TIMEOUT")
            done = False
            break
        if parity and not all(even(b) for b in answer):
            note("BADPARITY")
        raw = bytes(b & 0x7F for b in answer)
        note("RAW " + raw.hex())
        text = raw[:-1].lstrip(b"\r")
        if len(text) < 2 or text[-2] != 9 or sum(text) % 64 != 0:
            note("BADSUM")
        fields = text[:-2]
        if plus:
            want = b"#%05d\t" % sequence
            if not fields.startswith(want):
                note("BADNUMBER")
            fields = fields[len(want) :]
            sequence = 0 if sequence >= 50000 else sequence + 1
        note("RX " + fields.decode("latin-1").replace("\t", "|"))
    if done:
        note("DONE")
    until = time.time() + hold
    while time.time() < until and not escaped():
        if not take(until):
            break
    if hold > 0:
        note("ENQ %d" % enq)
    plain = bytes(b & 0x7F for b in pending)
    return pending[plain.index(b"+++") :] if b"+++" in plain else b""


def main():
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "tcp":
        print(__doc__)
        return 2
    port = int(args[1])
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    print("CONNECTED", flush=True)

    def receive(deadline):
        try:
            sock.settimeout(max(0.05, deadline - time.time()))
            chunk = sock.recv(65536)
        except socket.timeout:
            return b""
        return chunk or None

    converse(sock.sendall, receive, [a for a in args[2:] if not a.startswith("--")], parity="--parity" in args,
             plus="--plus" in args, etx="--etx" in args)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
