#!/usr/bin/python3
"""A remote unit that answers TRSII requests: the peer of the station's TRSII client.

    trsii_unit.py pty <device> [options]     one end of a pseudo-terminal pair, set to 9600 baud raw
    trsii_unit.py tcp [options]              listens on 127.0.0.1, a port the system chooses ("PORT <n>")

Its codec is its own, written from the line format: every line is TAB-separated fields, a TAB, a check
character that makes the sum of the line's bytes a multiple of 64, and CR (or ETX); a leading "\"addr\""
field and a "#nnnnn" field may come first; bit 7 carries even parity when --parity is given. A line that
ends with a blank before CR carries no check. ESC "W" and two more bytes are a wake-up switch and are
dropped; so is a line of blanks only.

It checks every check character and every parity bit it receives and reports, one a line on stdout:
    READY / PORT <n>         listening
    RX <fields...>           a request accepted (TABs shown as "|")
    BADSUM <hex>             a line whose check character is wrong
    BADPARITY <hex>          a byte with odd parity (with --parity)
    TX <fields...>           an answer sent (before any injected fault)
    WAKE <nn>                a wake-up switch
    SILENT                   it answers nothing more

Answers come from a table: IDENT? -> IDENT= <ident> <ref> <kind>, ACCES <password> -> STATUT 000 Ok (or 132
when the password is wrong or a refusal is to be injected), DATE? / TIME? / D? -> the date and time given,
DATE! / TIME! / D! -> STATUT 000 Ok, REF? -> REF= <ref>, anything else -> STATUT 131 Err.Cmd. An answer
carries the sequence number of its request when the request had one.

With --states N the unit has N resources 0..N-1, each a state code and a state text ("." and "<n>:OFF" at
first): "ETAT?" n count -> "ETAT=" n and a (code, text) pair per resource from n on (as many as it has);
"ETAT?" n / "ACTIF?" n -> one pair; "ETAT!" n text / "ACTIF!" n A|I -> stores it, STATUT 000 Ok (131 for a
number it does not have). "R?" n -> "R=" n 3 0 "4142" "" "FF" "REC<n>"; "R!" n fields -> STATUT 000 Ok.
With --plannings N it holds the yearly plannings 0..N-1, one day value a day of the year (366 of them): 1
(the unit's day code 0) on weekdays, 2 (code 1) on the sixth and seventh day of each week from January 1st.
"PA?" n "#0" -> "PA=" 1 0 and the 366 values; "PA!" n "#<first day - 1>" values... -> stores them from that
day on, reported as "STORE PA<n> #<offset> <count of values>", STATUT 000 Ok (133 for a planning it does not
have, or days past the year).
With --events N it holds N journal events (ids 1..N, resource n mod --states or 5, kinds A and D in turn,
one minute apart from 2026-12-15 08:00): "J?" cursor direction [5] -> "J=" with up to 5 records (ten
fields each, the first "#<id>" of the record), from the event after the token, or from the first event not
older than a date cursor; STATUT 001 End when none is left. "EVEN?" -> "EVEN=" the next event not yet
acknowledged, "EVEN!" -> acknowledges it; STATUT 001 End when none is left. Every stored write is reported
as "STORE <n> <text>".

With --traces N it records the traces 1..N (digital up to 16, analog above), each of --samples M samples one
minute apart up to 2026-12-15 10:00:00 (digital "A" and "." in turn, analog "<i>,5"): "TRACE?" n ->
"TRACE=" nnn "Trace<n>" "1" "00060" and the date of the newest sample in six fields, then every sample, the
oldest first; "T?" n [index|""|"200"] [date] -> "T=" n "Trace<n>" "1" "0" and the date of the newest sample
sent, then at most 200 samples "YYYYMMDDHHMMSS=value" (digital 1 or 0), newest first: those after the date given, or from the
index on when the third field is a number other than 200; "TP?" n -> "TP=" n "1" "Trace<n>" ... with field 10
"1" for a digital trace. "RESS?" first count -> "RESS=" first and a group (class, "A", "0", "Res<n>") per
resource of --states from first on. A trace or list past the end is STATUT 001 End ("TP?": 133).

With --baud N (on a pseudo-terminal) it is as slow as a line of N baud, ten bits a byte: what it reads counts
as arrived only once its bytes would have crossed the line, and an answer leaves after its bytes' time. After
each answer it says "BYTES <in> <out>", the bytes carried each way since it started.

Faults it injects, each on the answers it lists by their rank (1 the first answer, "1,3" the first and the
third): --badsum (a wrong check character), --stale (a sequence number the client cannot expect), --escw
(foreign bytes then ESC "W06" ahead of the answer); --refuse N answers status 132 to the first N "ACCES";
--silent-after N answers nothing after N answers (0: nothing at all).
"""

import argparse
import os
import select
import socket
import sys
import termios
import time
import tty

CR, ETX, LF, ESC, TAB = 13, 3, 10, 27, 9


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def check_char(data):
    s = sum(data) % 64
    return 64 if s == 0 else 128 - s


def even(byte):
    return byte | 0x80 if bin(byte & 0x7F).count("1") % 2 else byte & 0x7F


def ranks(text):
    return {int(n) for n in text.split(",") if n}


def show(fields):
    return "|".join(fields)


class Unit:
    def __init__(self, args, write):
        self.args = args
        self.write = write
        self.bytes_in = 0
        self.bytes_out = 0
        self.pending = bytearray()
        self.answers = 0
        self.faults = {"badsum": ranks(args.badsum), "stale": ranks(args.stale), "escw": ranks(args.escw)}
        self.refusals = args.refuse
        self.silent = False
        self.states = {n: [".", "%d:OFF" % n] for n in range(args.states)}
        self.events = []
        base = time.mktime((2026, 12, 15, 8, 0, 0, 0, 0, -1))
        for i in range(1, args.events + 1):
            when = time.localtime(base + 60 * (i - 1))
            number = (i % args.states) if args.states else 5
            kind = "A" if i % 2 else "D"
            self.events.append((i, when, number, kind, "ON" if kind == "A" else "OFF"))
        self.acked = 0
        self.plannings = {n: [2 if d % 7 in (5, 6) else 1 for d in range(366)] for n in range(args.plannings)}
        self.traces = {}
        last = time.mktime((2026, 12, 15, 10, 0, 0, 0, 0, -1))
        for n in range(1, args.traces + 1):
            digital = n <= 16
            samples = []
            for i in range(args.samples):
                when = time.localtime(last - 60 * (args.samples - 1 - i))
                samples.append((time.strftime("%Y%m%d%H%M%S", when), ("A" if i % 2 == 0 else ".") if digital else "%d,5" % i))
            self.traces[n] = (digital, samples)

    def pace(self, count):
        if self.args.baud > 0:
            time.sleep(count * 10.0 / self.args.baud)

    def feed(self, data):
        self.bytes_in += len(data)
        self.pace(len(data))
        for b in data:
            if self.args.parity and even(b) != b:
                say("BADPARITY %02x" % b)
            self.pending.append(b & 0x7F)
        self.split()

    def split(self):
        buf = self.pending
        i = 0
        while i < len(buf):
            b = buf[i]
            if b in (CR, ETX):
                line = bytes(buf[:i])
                del buf[: i + 1]
                i = 0
                if len(line) >= 2:
                    self.line(line, b)
                continue
            if b == LF:
                del buf[: i + 1]
                i = 0
                continue
            if b == ESC:
                if i + 3 >= len(buf):
                    return
                if buf[i + 1] == ord("W"):
                    say("WAKE " + buf[i + 2 : i + 4].decode("latin-1"))
                del buf[: i + 4]
                i = 0
                continue
            if b < 32 and b not in (2, TAB):
                del buf[: i + 1]
                i = 0
                continue
            i += 1

    def line(self, line, terminator):
        if line.strip(b" ") == b"":
            return
        if line[-1] == 32 and terminator == CR:
            body = line[:-1]
        else:
            if sum(line) % 64 != 0:
                say("BADSUM " + line.hex())
                return
            body = line[:-1]
        if body.endswith(b"\t"):
            body = body[:-1]
        fields = body.decode("latin-1").split("\t")
        address = None
        if fields and fields[0][:1] in ('"', "*"):
            address = fields.pop(0)
        sequence = None
        if fields and fields[0].startswith("#"):
            sequence = int(fields.pop(0)[1:])
        say("RX " + show(([address] if address else []) + (["#%05d" % sequence] if sequence is not None else []) + fields))
        if self.args.silent_after >= 0 and self.answers >= self.args.silent_after:
            if not self.silent:
                self.silent = True
                say("SILENT")
            return
        answer = self.answer(fields)
        if answer is None:
            return
        self.answers += 1
        self.send(answer, sequence, address)

    def answer(self, fields):
        a = self.args
        command = fields[0].upper() if fields else ""
        if command == "IDENT?":
            return ["IDENT=", a.ident, a.ref, a.kind]
        if command == "REF?":
            return ["REF=", a.ref]
        if command == "ACCES":
            given = fields[1] if len(fields) > 1 else ""
            if self.refusals > 0 or given != a.password:
                self.refusals -= 1
                return ["STATUT", "132", "Err.Acces"]
            return ["STATUT", "000", "Ok"]
        if command == "DATE?":
            return ["DATE=", a.date]
        if command == "TIME?":
            return ["TIME=", a.time]
        if command == "D?":
            return ["D=", a.date, a.time]
        if command in ("DATE!", "TIME!", "D!"):
            return ["STATUT", "000", "Ok"]
        arg = lambda n: fields[n] if len(fields) > n else ""
        if command in ("ETAT?", "ACTIF?"):
            first = int(arg(1) or -1)
            if first not in self.states:
                return ["STATUT", "133", "Err.Parameter"]
            if command == "ETAT?" and arg(2):
                count = int(arg(2))
                answer = ["ETAT=", str(first)]
                for n in range(first, first + count):
                    if n not in self.states:
                        break
                    answer += self.states[n]
                return answer
            return [command[:-1] + "=", str(first)] + self.states[first]
        if command in ("ETAT!", "ACTIF!"):
            n = int(arg(1) or -1)
            if n not in self.states:
                return ["STATUT", "133", "Err.Parameter"]
            if command == "ACTIF!":
                self.states[n][0] = "A" if arg(2) == "A" else "."
            else:
                self.states[n] = ["A", arg(2)]
            say("STORE %d %s" % (n, arg(2)))
            return ["STATUT", "000", "Ok"]
        if command == "R?":
            return ["R=", arg(1), "3", "0", "4142", "", "FF", "REC" + arg(1)]
        if command == "R!":
            say("STORE R%s %s" % (arg(1), show(fields[2:])))
            return ["STATUT", "000", "Ok"]
        if command in ("PA?", "PA!"):
            n = int(arg(1) or -1)
            if n not in self.plannings or not arg(2).startswith("#"):
                return ["STATUT", "133", "Err.Parameter"]
            if command == "PA?":
                return ["PA=", "1", "0"] + [str(v) for v in self.plannings[n]]
            offset = int(arg(2)[1:] or -1)
            values = fields[3:]
            if offset < 0 or offset + len(values) > 366:
                return ["STATUT", "133", "Err.Parameter"]
            for i, v in enumerate(values):
                self.plannings[n][offset + i] = int(v)
            say("STORE PA%d #%d %d" % (n, offset, len(values)))
            return ["STATUT", "000", "Ok"]
        if command == "J?":
            return self.journal(arg(1))
        if command == "EVEN?":
            if self.acked >= len(self.events):
                return ["STATUT", "001", "End"]
            i, when, number, kind, state = self.events[self.acked]
            return ["EVEN=", str(i), time.strftime("%d/%m/%y %H:%M:%S", when), str(number), kind, state]
        if command == "EVEN!":
            self.acked = min(self.acked + 1, len(self.events))
            return ["STATUT", "000", "Ok"]
        if command in ("TRACE?", "T?", "TP?"):
            return self.trace(command, int(arg(1) or 0), arg(2), arg(3))
        if command == "RESS?":
            first, count = int(arg(1) or 0), int(arg(2) or 10)
            if first >= a.states:
                return ["STATUT", "001", "End"]
            answer = ["RESS=", str(first)]
            for n in range(first, min(first + count, a.states)):
                answer += ["Class", "A", "0", "Res%d" % n]
            return answer
        return ["STATUT", "131", "Err.Cmd"]

    @staticmethod
    def date_fields(stamp):
        return [stamp[6:8], stamp[4:6], stamp[0:4], stamp[8:10], stamp[10:12], stamp[12:14]]

    def trace(self, command, n, third, fourth):
        if n not in self.traces:
            return ["STATUT", "133", "Err.Parameter"] if command == "TP?" else ["STATUT", "001", "End"]
        digital, samples = self.traces[n]
        if command == "TP?":
            return ["TP=", str(n), "1", "Trace%d" % n, "", "", "", "", "", "1" if digital else "0"]
        if command == "TRACE?":
            if not samples:
                return ["STATUT", "001", "End"]
            return ["TRACE=", "%03d" % n, "Trace%d" % n, "1", "00060"] + self.date_fields(samples[-1][0]) + [v for _, v in samples]
        if third.isdigit() and third != "200":
            todo = samples[int(third):]
        else:
            todo = [s for s in samples if s[0] > fourth]
        if not todo:
            return ["STATUT", "001", "End"]
        todo = todo[:200]
        dated = ["%s=%s" % (d, ("1" if v == "A" else "0") if digital else v) for d, v in reversed(todo)]
        return ["T=", str(n), "Trace%d" % n, "1", "0"] + self.date_fields(todo[-1][0]) + dated

    def journal(self, cursor):
        if cursor.startswith("#"):
            after = int(cursor[1:] or 0)
            todo = [e for e in self.events if e[0] > after]
        elif cursor:
            todo = [e for e in self.events if time.strftime("%Y%m%d%H%M%S", e[1]) >= cursor]
        else:
            todo = list(self.events)
        if not todo:
            return ["STATUT", "001", "End"]
        answer = ["J="]
        for i, when, number, kind, state in todo[:5]:
            answer += ["#%d" % i, time.strftime("%Y%m%d%H%M%S", when), "0", "0", str(number), "Res%d" % number,
                       kind, state, "0000000" + ("+" if kind == "A" else "."), ""]
        return answer

    def take(self, fault):
        return self.answers in self.faults[fault]

    def send(self, fields, sequence, address):
        say("TX " + show(fields))
        head = []
        if address:
            head.append(address)
        stale = self.take("stale")
        if sequence is not None or stale:
            number = sequence if sequence is not None else 0
            if stale:
                number = (number + 17) % 50001
            head.append("#%05d" % number)
        text = ("\t".join(head + fields) + "\t").encode("latin-1")
        check = check_char(text)
        if self.take("badsum"):
            check = 64 + (check + 1 - 64) % 64
        out = text + bytes([check, CR])
        if self.take("escw"):
            out = b"noise\x1bW06" + out
        if self.args.parity:
            out = bytes(even(b) for b in out)
        self.pace(len(out))
        self.write(out)
        self.bytes_out += len(out)
        if self.args.baud > 0:
            say("BYTES %d %d" % (self.bytes_in, self.bytes_out))


def options(argv):
    p = argparse.ArgumentParser()
    p.add_argument("transport", choices=["pty", "tcp"])
    p.add_argument("device", nargs="?")
    p.add_argument("--ident", default="UNIT1")
    p.add_argument("--ref", default="4.3.0")
    p.add_argument("--kind", default="15")
    p.add_argument("--password", default="Pw1234")
    p.add_argument("--date", default=time.strftime("%d/%m/%y"))
    p.add_argument("--time", default=time.strftime("%H:%M:%S"))
    p.add_argument("--parity", action="store_true")
    p.add_argument("--badsum", default="")
    p.add_argument("--stale", default="")
    p.add_argument("--escw", default="")
    p.add_argument("--refuse", type=int, default=0)
    p.add_argument("--silent-after", type=int, default=-1)
    p.add_argument("--states", type=int, default=0)
    p.add_argument("--events", type=int, default=0)
    p.add_argument("--plannings", type=int, default=0)
    p.add_argument("--traces", type=int, default=0)
    p.add_argument("--samples", type=int, default=10)
    p.add_argument("--baud", type=int, default=0)
    p.add_argument("--lifetime", type=float, default=120.0)
    return p.parse_args(argv)


def run_pty(args):
    fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = termios.B9600
    termios.tcsetattr(fd, termios.TCSANOW, attrs)

    def write(data):
        os.write(fd, data)

    unit = Unit(args, write)
    say("READY")
    end = time.monotonic() + args.lifetime
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            unit.feed(data)


def run_tcp(args):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    say("PORT %d" % server.getsockname()[1])
    end = time.monotonic() + args.lifetime
    while time.monotonic() < end:
        ready, _, _ = select.select([server], [], [], 0.2)
        if not ready:
            continue
        link, _ = server.accept()
        say("CONNECTED")
        unit = Unit(args, link.sendall)
        while time.monotonic() < end:
            ready, _, _ = select.select([link], [], [], 0.2)
            if not ready:
                continue
            data = link.recv(4096)
            if not data:
                say("CLOSED")
                break
            unit.feed(data)
        link.close()


def main():
    args = options(sys.argv[1:])
    if args.transport == "pty":
        run_pty(args)
    else:
        run_tcp(args)


if __name__ == "__main__":
    main()
