#!/usr/bin/python3
# A Virel alarm device on a serial line (one end of a socat pseudo-terminal pair), with its own codec. It
# polls the station (ESC 5 P N and its check byte), reads the answer (bit 7 cleared; ESC 5 Q, 140 bytes,
# the check byte making the sum a multiple of 64, then CR), prints every event record as
# "EVENT <id>|<kind>|<state>|<caption>" (fields trimmed) or "NOEVENT", acknowledges an event with
# ESC 5 R and its check, and polls again; it checks that every byte it receives has even parity and prints
# "BADPARITY" or "BADCHECK" otherwise. It stops after "NOEVENT" has been seen <n> times (argument 2).
#
#   virel_device.py <tty> <noevents>
#
# With "answer" it is the polled device instead: it answers each poll of the station (ESC 5 P N, its check
# byte checked) with its next event record Q (built by its own codec, without parity: the station clears bit
# 7), each event twice when asked ("repeat": a device that did not take the acknowledgement sends the event
# again), moves on after the station's ESC 5 R, answers the record without event once its events are done,
# and ends when the station says ESC 9 g. It prints "POLL", "ACK", "SENT <id>", "NOEVENT", "END".
#
#   virel_device.py <tty> answer [repeat] <event> ...     event: id|DDMMYYhhmmss|kind|number|state|caption
import os, select, sys, termios, time, tty

path = sys.argv[1]
fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)


def check(data):
    return bytes([0x40 + ((64 - (sum(data) % 64)) % 64)])


def record(letter_body):
    data = b"\x1b5" + letter_body
    return data + check(data) + b"\r"


def say(text):
    print(text, flush=True)


def field(text, width, pad):
    return b"[" + text.encode("latin-1")[:width].ljust(width, pad) + b"]"


def event_record(event):
    if event is None:
        body = b"QN" + b"".join(b"[" + b"." * w + b"]" for w in (4, 12, 8, 8, 1, 1, 1, 32, 16, 32))
    else:
        ident, date, kind, number, state, caption = event.split("|")
        body = (b"QN" + field(ident, 4, b"0") + field(date, 12, b"0") + field("", 8, b".") + field("", 8, b".")
                + b"[D]" + field(kind, 1, b"?") + b"[1]" + field(number + " Virel input", 32, b" ")
                + field(state, 16, b" ") + field(caption, 32, b" "))
    return record(body)


def answer(args):
    repeat = args[:1] == ["repeat"]
    events = [e for e in args[1 if repeat else 0:]]
    queue = [e for e in events for _ in range(2 if repeat else 1)]
    pending = b""
    deadline = time.time() + 60
    print("READY", flush=True)
    while time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.2)
        if not r:
            continue
        pending += bytes(b & 0x7F for b in os.read(fd, 4096))
        while True:
            if b"\x1b9g" in pending:
                say("END")
                return
            at = pending.find(b"\x1b5")
            if at < 0 or len(pending) < at + 4:
                break
            pending = pending[at:]
            letter = pending[2:3]
            length = 5 if letter == b"P" else 4
            if len(pending) < length:
                break
            rec, pending = pending[:length], pending[length:].lstrip(b"\r")
            if check(rec[:-1]) != rec[-1:]:
                say("BADCHECK")
                continue
            if letter == b"P":
                say("POLL")
                os.write(fd, event_record(queue[0] if queue else None))
                say("SENT " + queue[0].split("|")[0] if queue else "NOEVENT")
            elif letter == b"R":
                say("ACK")
                if queue:
                    queue.pop(0)


if sys.argv[2] == "answer":
    answer(sys.argv[3:])
    say("DONE")
    sys.exit(0)

wanted = int(sys.argv[2])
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
