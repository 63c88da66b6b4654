#!/usr/bin/python3
# A paging system that speaks ESPA 4.4.4 on a serial line (one end of a socat pseudo-terminal pair), with its
# own codec: it answers the selection "1" ENQ "2" ENQ with ACK, checks every call-to-pager record it gets
# (SOH, record, ETX, BCC = XOR of the record and ETX), splits it into its data identifiers (1 call address,
# 2 display message, 3 beep coding, 4 call type, 5 transmissions, 6 priority), acknowledges it, and takes
# EOT as the end of a transfer.
#
#   paging_system.py <tty> [nak-data=N] [nak-select=N] [silent] [baud=N]
#
# nak-data=N refuses the first N records with "3" NAK ("Message invalide"); nak-select=N refuses the first
# N selections with "2" NAK ("Busy"); silent answers nothing. It prints "READY", "SELECT", every record as
# "PAGE <1>|<2>|<3>|<4>|<5>|<6>" (texts as Latin-1, control bytes as \xNN), "BADBCC" for a record whose BCC
# does not match, and "EOT". It runs until it is killed.
#
# baud=N makes the pseudo-terminal as slow as a line of N baud (ten bits a byte): what it reads counts as
# arrived only once its bytes would have crossed the line, and what it sends leaves after its bytes' time.
# Each EOT is then followed by "LINE <in> <out> <turns> <seconds>": the bytes of that transfer each way, the
# times the program answered (the peer had sent, the program wrote next), and the seconds from the
# transfer's first byte to its EOT.
import os, sys, termios, time, tty

SOH, STX, ETX, EOT, ENQ, ACK, NAK, RS, US = 1, 2, 3, 4, 5, 6, 0x15, 0x1E, 0x1F

path = sys.argv[1]
options = dict(a.split("=", 1) if "=" in a else (a, "1") for a in sys.argv[2:])
nak_data = int(options.get("nak-data", "0"))
nak_select = int(options.get("nak-select", "0"))
silent = "silent" in options
baud = int(options.get("baud", "0"))

fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[4] = attrs[5] = termios.B9600
termios.tcsetattr(fd, termios.TCSANOW, attrs)


def say(text):
    print(text, flush=True)


line = {"in": 0, "out": 0, "turns": 0, "last": None, "start": None}


def pace(count):
    if baud > 0:
        time.sleep(count * 10.0 / baud)


def send(data):
    if not silent:
        pace(len(data))
        os.write(fd, data)
        line["out"] += len(data)
        line["last"] = "out"


def shown(data):
    return "".join(chr(b) if 0x20 <= b < 0x7F or b >= 0xA0 else "\\x%02X" % b for b in data)


def parse_record(record):
    # "1" STX then "k" US text, RS between the fields.
    if len(record) < 2 or record[0:1] != b"1" or record[1] != STX:
        return None
    fields = {}
    for part in record[2:].split(bytes([RS])):
        if len(part) < 2 or part[1] != US:
            return None
        fields[chr(part[0])] = part[2:]
    return "|".join(shown(fields.get(str(k), b"")) for k in range(1, 7))


say("READY")
pending = b""
selections = 0
records = 0
while True:
    chunk = os.read(fd, 4096)
    if not chunk:
        break
    if line["start"] is None:
        line["start"] = time.monotonic()
    pace(len(chunk))
    line["in"] += len(chunk)
    if line["last"] == "out":
        line["turns"] += 1
    line["last"] = "in"
    pending += chunk
    while pending:
        if pending[0] == SOH:
            etx = pending.find(bytes([ETX]))
            if etx < 0 or etx + 1 >= len(pending):
                break
            record, bcc = pending[1:etx], pending[etx + 1]
            pending = pending[etx + 2:]
            check = 0
            for b in record + bytes([ETX]):
                check ^= b
            if check != bcc:
                say("BADBCC")
                send(b"1" + bytes([NAK]))
                continue
            records += 1
            say("PAGE " + (parse_record(record) or "?" + shown(record)))
            if records <= nak_data:
                send(b"3" + bytes([NAK]))
            else:
                send(bytes([ACK]))
            continue
        if pending.startswith(b"1\x052\x05"):
            pending = pending[4:]
            selections += 1
            say("SELECT")
            send(b"2" + bytes([NAK]) if selections <= nak_select else bytes([ACK]))
            continue
        if pending[0] == EOT:
            pending = pending[1:]
            say("EOT")
            if baud > 0:
                say("LINE %d %d %d %.6f" % (line["in"], line["out"], line["turns"], time.monotonic() - line["start"]))
            line.update({"in": 0, "out": 0, "turns": 0, "last": None, "start": None})
            continue
        if len(pending) < 4 and b"1\x052\x05".startswith(pending):
            break
        say("JUNK " + shown(pending[:1]))
        pending = pending[1:]
