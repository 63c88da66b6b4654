#!/usr/bin/python3
"""A remote unit that calls a station: it answers the station's identification queries as a unit of the
family does (the auto-configuration dialogue of the station's modem line), then speaks its own protocol.

    autoconf_caller.py pty <device> [option=value ...]   straight on one end of a pseudo-terminal pair
    fake_modem.py ... ring=<file> [option=value ...]     after the modem's RING and CONNECT (call() below)

Its codec is its own, written from the dialogue's wire sequences: the station's queries come with even
parity (bit 7 set or cleared so that each byte has an even number of ones) and are read with bit 7 cleared:
    blanks, ETX, ENQ          "your product kind?"  -> SOH, the two characters of --product, EOT
    blanks, ESC "9z"          "your identity?"      -> SOH, the identity, EOT (or nothing without one)
    ESC "W?"                  "your application?"   -> ESC "w" and the two digits of app= (PC kinds)
    ESC "W" and two digits    the station announces the application of the exchange (twice for QOP)
    FF 03 C0                  the station gave up and starts PPP (no parity)

Options:
    product=2E          its product kind (2E a remote unit of the family, 29 a BRANT unit, 20 a MARDO, 15 a PC)
    identity=UNIT-7     its identity (at most 15 characters; empty: it never gives one)
    app=06              its application code, answered to ESC "W?"
    speak=trsii|qop     what it speaks once the station announced its application:
        trsii           the remote unit of trsii_unit.py (its own TRSII codec): unitpassword=<the password its
                        "ACCES" takes, default ".">, states=<n> resources
        qop             the QOP peer of qop_peer.py in the role of a remote unit: steps=<step>;<step>... in
                        qop_peer.py's language (block:<hex>, wait:<s>, ...), then it serves the station
    callseconds=60      how long the call lasts at most

It reports on stdout, one a line:
    ASKED KIND | ASKED IDENT | ASKED APP    a query it answered
    BADPARITY <hex>                         a query byte whose parity is odd
    ANNOUNCED <nn>                          the application the station announced
    PPPSTART                                the station's PPP frame start
then the protocol's own lines (trsii_unit.py's RX and TX, qop_peer.py's STATUS, PONG ...), and HANGUP when the
modem's escape "+++" came, END when the call's time was up.
"""

import argparse
import os
import select
import sys
import termios
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SOH, ETX, EOT, ENQ, ESC = 0x01, 0x03, 0x04, 0x05, 0x1B


def even(byte):
    return bin(byte).count("1") % 2 == 0


class Dialogue:
    """The unit's side of the identification: bytes in, answers out, until the station announces."""

    def __init__(self, opts, write, note):
        self.opts, self.write, self.note = opts, write, note
        self.pending = bytearray()
        self.announced = None

    def feed(self, data):
        for b in data:
            if not even(b):
                self.note("BADPARITY %02x" % b)
            self.pending.append(b & 0x7F)
        self.scan()

    def scan(self):
        p = self.pending
        while p and self.announced is None:
            if p[:3] == b"\x7f\x03\x40":  # FF 03 C0 with bit 7 cleared
                self.note("PPPSTART")
                del p[:3]
            elif p[0] == ENQ:
                del p[:1]
                self.note("ASKED KIND")
                self.write(bytes([SOH]) + self.opts.get("product", "2E").encode("latin-1")[:2] + bytes([EOT]))
            elif p[0] == ESC:
                if len(p) < 3:
                    return
                if p[1:3] == b"9z":
                    del p[:3]
                    self.note("ASKED IDENT")
                    identity = self.opts.get("identity", "")
                    if identity:
                        self.write(bytes([SOH]) + identity.encode("latin-1")[:15] + bytes([EOT]))
                elif p[1:3] == b"W?":
                    del p[:3]
                    self.note("ASKED APP")
                    self.write(bytes([ESC]) + b"w" + self.opts.get("app", "00").encode("latin-1")[:2])
                elif p[1:2] == b"W":
                    if len(p) < 4:
                        return
                    self.announced = p[2:4].decode("latin-1")
                    del p[:4]
                    self.note("ANNOUNCED " + self.announced)
                else:
                    del p[:1]
            else:
                # Blanks and ETX of the queries, or anything the unit does not know.
                del p[:1]


def call(fd, opts, note, read_more=None):
    """One call on the line fd; returns the bytes left after the modem's escape "+++" (b"" otherwise)."""
    until = time.time() + float(opts.get("callseconds", "60"))
    carry = bytearray()

    def write(data):
        os.write(fd, data)

    def read(timeout):
        ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
        if not ready:
            return b""
        try:
            return os.read(fd, 4096)
        except OSError:
            return None

    def escaped(data):
        nonlocal carry
        carry += data
        plain = bytes(b & 0x7F for b in carry)
        at = plain.find(b"+++")
        if at >= 0:
            note("HANGUP")
            return bytes(carry[at:])
        del carry[: max(0, len(carry) - 2)]
        return None

    dialogue = Dialogue(opts, write, note)
    while dialogue.announced is None:
        if time.time() > until:
            note("END")
            return b""
        data = read(0.2)
        if data is None:
            return b""
        if not data:
            continue
        rest = escaped(data)
        if rest is not None:
            return rest
        dialogue.feed(data)

    left = bytes(dialogue.pending)
    speak = opts.get("speak", "trsii")
    if speak == "trsii":
        import trsii_unit

        args = trsii_unit.options(["pty", "--ident", opts.get("identity", "UNIT1"), "--kind", opts.get("product", "29"),
                                   "--password", opts.get("unitpassword", "."), "--states", opts.get("states", "0")])
        unit = trsii_unit.Unit(args, write)
        if left:
            unit.feed(left)
        while time.time() < until:
            data = read(0.2)
            if data is None:
                return b""
            if data:
                rest = escaped(data)
                if rest is not None:
                    return rest
                unit.feed(data)
        note("END")
        return b""

    import qop_peer

    queue = [left] if left else []

    def qop_read(timeout):
        if queue:
            return queue.pop()
        data = read(timeout)
        if data is None:
            note("HANGUP")
            raise SystemExit(0)
        rest = escaped(data) if data else None
        if rest is not None:
            raise _Escaped(rest)
        return data

    peer = qop_peer.Peer(qop_peer.Link(qop_read, write, 1024), opts.get("identity", "UNIT"), unit=True)
    try:
        for step in [s for s in opts.get("steps", "").split(";") if s]:
            peer.run(step)
        note("DONE")
        while time.time() < until:
            for message in peer.link.messages(0.2):
                peer.serve(message)
    except _Escaped as escape:
        return escape.rest
    note("END")
    return b""


class _Escaped(Exception):
    def __init__(self, rest):
        super().__init__()
        self.rest = rest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("pty",))
    parser.add_argument("device")
    parser.add_argument("options", nargs="*")
    args = parser.parse_args()
    opts = dict(arg.split("=", 1) for arg in args.options)
    fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = termios.B9600
    termios.tcsetattr(fd, termios.TCSANOW, attrs)

    def note(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    note("READY")
    call(fd, opts, note)


if __name__ == "__main__":
    main()
