#!/usr/bin/python3
# A Virel alarm device on a serial line (one end of a socat pseudo-terminal pair), with its own codec. It
# polls the station (ESC 5 P N and its check byte), reads the answer (bit 7 cleared; ESC 5 Q, 140 bytes,
# the check byte making the sum a multiple of 64, then CR), prints every event record as
# "EVENT <id>|<kind>|<state>|<caption>" (fields trimmed) or "NOEVENT", acknowledges an event with
# ESC 5 R and its check, and polls again; it checks that every byte it receives has even parity and prints
# "BADPARITY" or "BADCHECK" otherwise. It stops after "NOEVENT" has been seen <n> times (argument 2).
#
#   virel_device.py <tty> <noevents>
import os, select, sys, termios, time, tty

path, wanted = sys.argv[1], int(sys.argv[2])
fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)


def check(data):
    return bytes([0x40 + ((64 - (sum(data) % 64)) % 64)])


def record(letter_body):
    data = b"\x1b5" + letter_body
    return data + check(data) + b"\r"


def say(text):
    print(text, flush=True)


print("READY", flush=True)
pending = b""
noevents = 0
deadline = time.time() + 60
os.write(fd, record(b"PN"))
while noevents < wanted and time.time() < deadline:
    r, _, _ = select.select([fd], [], [], 0.5)
    if not r:
        os.write(fd, record(b"PN"))
        continue
    chunk = os.read(fd, 4096)
    for b in chunk:
        if bin(b).count("1") % 2:
            say("BADPARITY %02X" % b)
    pending += bytes(b & 0x7F for b in chunk)
    while True:
        at = pending.find(b"\x1b5Q")
        if at < 0 or len(pending) < at + 141:
            break
        q, pending = pending[at:at + 140], pending[at + 141:]
        if check(q[:139]) != q[139:140]:
            say("BADCHECK")
            continue
        text = q.decode("latin-1")
        ident = text[5:9]
        if ident == "....":
            say("NOEVENT")
            noevents += 1
        else:
            say("EVENT %s|%s|%s|%s" % (ident, text[48], text[88:104].strip(), text[106:137].strip()))
            os.write(fd, record(b"R"))
        time.sleep(0.05)
        if noevents < wanted:
            os.write(fd, record(b"PN"))
say("DONE")
