#!/usr/bin/python3
# A paging system that speaks ESPA 4.4.4 on a serial line (one end of a socat pseudo-terminal pair), with its
# own codec: it answers the selection "1" ENQ "2" ENQ with ACK, checks every call-to-pager record it gets
# (SOH, record, ETX, BCC = XOR of the record and ETX), splits it into its data identifiers (1 call address,
# 2 display message, 3 beep coding, 4 call type, 5 transmissions, 6 priority), acknowledges it, and takes
# EOT as the end of a transfer.
#
#   paging_system.py <tty> [nak-data=N] [nak-select=N] [silent]
#
# nak-data=N refuses the first N records with "3" NAK ("Message invalide"); nak-select=N refuses the first
# N selections with "2" NAK ("Busy"); silent answers nothing. It prints "READY", "SELECT", every record as
# "PAGE <1>|<2>|<3>|<4>|<5>|<6>" (texts as Latin-1, control bytes as \xNN), "BADBCC" for a record whose BCC
# does not match, and "EOT". It runs until it is killed.
import os, sys, termios, tty

SOH, STX, ETX, EOT, ENQ, ACK, NAK, RS, US = 1, 2, 3, 4, 5, 6, 0x15, 0x1E, 0x1F

path = sys.argv[1]
options = dict(a.split("=", 1) if "=" in a else (a, "1") for a in sys.argv[2:])
nak_data = int(options.get("nak-data", "0"))
nak_select = int(options.get("nak-select", "0"))
silent = "silent" in options

fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[4] = attrs[5] = termios.B9600
termios.tcsetattr(fd, termios.TCSANOW, attrs)


def say(text):
    print(text, flush=True)


def send(data):
    if not silent:
        os.write(fd, data)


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
            continue
        if len(pending) < 4 and b"1\x052\x05".startswith(pending):
            break
        say("JUNK " + shown(pending[:1]))
        pending = pending[1:]
