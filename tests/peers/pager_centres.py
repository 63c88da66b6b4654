#!/usr/bin/python3
"""Paging and SMS centres that fake_modem.py runs on its line once a call is connected (option
centre=tap or centre=ucp), each with its own codec:

TAP (the calling terminal logs in, then sends blocks):
    CR from the terminal           -> "ID=" CR
    ESC "PG1" <password> CR        -> ESC "[p" CR (or NAK CR when the password is not the expected one)
    STX id CR text CR ETX c1 c2 c3 CR
                                   -> ACK CR when the checksum (sum of the low seven bits from STX to ETX,
                                      twelve bits as three nibbles ORed with 30 hex) holds, NAK CR otherwise
    EOT CR                         -> ESC EOT CR, and the centre hangs up its side of the conversation
  Every byte it receives must have even parity in bit 7 (parity=even) or bit 7 clear (parity=none).

UCP (operation 30, short message transfer):
    STX 01/<len>/O/30/<AdC>/////////<hex text>/<checksum> ETX
                                   -> STX 01/<len>/R/30/A//<AdC>:<time>/<checksum> ETX
  with the length and checksum checked (two upper-case hex digits of the byte sum modulo 256).

Options (beside the modem's): password=<text>, parity=even|none, nak=<n> (refuse the first n blocks or
messages), silent=1 (answer nothing in the data phase), lower=1 (UCP: a result whose checksum is written
in lower-case letters). It notes "TAP LOGIN <password>", "TAP PAGE <id>|<text>", "TAP BADSUM", "TAP
BADPARITY", "TAP EOT", "UCP MSG <AdC>|<text>", "UCP BADSUM", "UCP BADLEN".

With the modem's baud=N the conversation is as slow as a line of N baud (ten bits a byte): what the centre
reads counts as arrived only once its bytes would have crossed the line, and what it sends leaves after its
bytes' time. The end of a conversation (TAP: the ESC EOT CR sent; UCP: a result sent) is then followed by
"LINE <in> <out> <turns> <seconds>": the bytes each way since the modem's CONNECT, the times the terminal
answered (the centre or the modem had sent, the terminal wrote next; the first is its answer to CONNECT),
and the seconds from the CONNECT's last byte to the end. A TAP conversation adds the same four figures up
to its last ACK (the blocks done, the terminal's EOT not yet come).
"""

import os
import select
import time

STX, ETX, EOT, ACK, CR, NAK, ESC = 2, 3, 4, 6, 13, 0x15, 0x1B


class Line:
    """The data phase's line: paced at baud (0: as fast as the pseudo-terminal), its bytes and turnarounds
    counted from the CONNECT on."""

    def __init__(self, fd, baud, note):
        self.fd, self.baud, self.note = fd, baud, note
        self.start = time.monotonic()
        self.bytes_in = self.bytes_out = self.turns = 0
        self.last = "out"  # the modem's CONNECT
        self.marked = None

    def pace(self, count):
        if self.baud > 0:
            time.sleep(count * 10.0 / self.baud)

    def read(self, pending, until):
        while time.time() < until:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    return pending, False
                self.pace(len(chunk))
                self.bytes_in += len(chunk)
                if self.last == "out":
                    self.turns += 1
                self.last = "in"
                return pending + chunk, True
        return pending, False

    def write(self, data):
        self.pace(len(data))
        os.write(self.fd, data)
        self.bytes_out += len(data)
        self.last = "out"

    def figures(self):
        return "%d %d %d %.6f" % (self.bytes_in, self.bytes_out, self.turns, time.monotonic() - self.start)

    def mark(self):
        self.marked = self.figures()

    def end(self):
        if self.baud > 0:
            self.note("LINE " + self.figures() + (" " + self.marked if self.marked else ""))


def _even(byte):
    return bin(byte).count("1") % 2 == 0


def serve_tap(fd, opts, note, seconds=120):
    """The TAP conversation; returns the bytes left after it (the modem's "+++" and what follows)."""
    password = opts.get("password", "")
    parity = opts.get("parity", "even")
    nak = int(opts.get("nak", "0"))
    silent = opts.get("silent") == "1"
    refused = 0
    pending = b""  # bit 7 cleared, parity checked as the bytes came
    until = time.time() + seconds
    wire = Line(fd, int(opts.get("baud", "0")), note)

    def send(data):
        if not silent:
            wire.write(data)

    def more():
        nonlocal pending
        got, _ = wire.read(b"", min(until, time.time() + 0.2))
        for b in got:
            if (parity == "even" and not _even(b)) or (parity == "none" and b & 0x80):
                note("TAP BADPARITY %02X" % b)
        pending += bytes(b & 0x7F for b in got)

    while time.time() < until:
        if b"+++" in pending:
            return pending[pending.index(b"+++"):]
        if pending.startswith(bytes([STX])):
            etx = pending.find(bytes([ETX]))
            if etx < 0 or len(pending) < etx + 5:
                more()
                continue
            block, check, pending = pending[:etx + 1], pending[etx + 1:etx + 4], pending[etx + 5:]
            total = sum(block) & 0xFFF
            wanted = bytes([0x30 | (total >> 8), 0x30 | ((total >> 4) & 0xF), 0x30 | (total & 0xF)])
            if check != wanted:
                note("TAP BADSUM")
                send(bytes([NAK]) + b"\r")
                continue
            ident, _, rest = block[1:-1].partition(b"\r")
            text = rest[:-1] if rest.endswith(b"\r") else rest
            note("TAP PAGE %s|%s" % (ident.decode("latin-1"), text.decode("latin-1")))
            if refused < nak:
                refused += 1
                send(bytes([NAK]) + b"\r")
            else:
                send(bytes([ACK]) + b"\r")
                wire.mark()
            continue
        if b"\r" not in pending:
            more()
            continue
        line, pending = pending.split(b"\r", 1)
        if line == b"":
            send(b"ID=\r")
        elif line.startswith(bytes([ESC]) + b"PG1"):
            got = line[4:].decode("latin-1")
            note("TAP LOGIN " + got)
            send(bytes([ESC]) + b"[p\r" if got == password else bytes([NAK]) + b"\r")
        elif line.startswith(bytes([EOT])):
            note("TAP EOT")
            send(bytes([ESC, EOT]) + b"\r")
            wire.end()
    return b""


def _ucp_sum(body):
    return "%02X" % (sum(body) & 0xFF)


def serve_ucp(fd, opts, note, seconds=120):
    nak = int(opts.get("nak", "0"))
    silent = opts.get("silent") == "1"
    lower = opts.get("lower") == "1"
    refused = 0
    pending = b""
    until = time.time() + seconds
    wire = Line(fd, int(opts.get("baud", "0")), note)
    while time.time() < until:
        if b"+++" in pending and (ETX not in pending or pending.index(b"+++") < pending.index(bytes([ETX]))):
            return pending[pending.index(b"+++"):]
        if ETX not in pending:
            pending, _ = wire.read(pending, until)
            continue
        frame, pending = pending.split(bytes([ETX]), 1)
        if STX in frame:
            frame = frame[frame.index(bytes([STX])) + 1:]
        body, check = frame[:-2], frame[-2:].decode("latin-1")
        if _ucp_sum(body) != check:
            note("UCP BADSUM")
            continue
        fields = body.decode("latin-1").split("/")
        if int(fields[1]) != len(frame):
            note("UCP BADLEN %s %d" % (fields[1], len(frame)))
        if fields[2] != "O" or fields[3] != "30":
            continue
        # AdC, then the empty OAdC, AC, NRq, NAd, NPID, DD, DDT and VP, then AMsg.
        adc, amsg = fields[4], fields[13]
        text = bytes.fromhex(amsg).decode("latin-1") if len(amsg) % 2 == 0 else "?odd"
        note("UCP MSG %s|%s" % (adc, text))
        if silent:
            continue
        if refused < nak:
            refused += 1
            data = "N/02/%s" % "Syntax error"
        else:
            data = "A//%s:%s" % (adc, time.strftime("%d%m%y%H%M%S"))
        head = "01/%05d/R/30/" % (len(data) + 17)
        answer = (head + data + "/").encode("latin-1")
        checksum = _ucp_sum(answer)
        if lower:
            checksum = checksum.lower()
        wire.write(bytes([STX]) + answer + checksum.encode() + bytes([ETX]))
        wire.end()
    return b""


def serve(kind, fd, opts, note):
    return serve_tap(fd, opts, note) if kind == "tap" else serve_ucp(fd, opts, note)
