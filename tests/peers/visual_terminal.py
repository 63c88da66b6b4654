#!/usr/bin/python3
# An operator terminal of 4 lines of 20 characters on a serial line (one end of a socat pseudo-terminal
# pair), with its own decoder of what the station sends: 0x0C clears the screen and homes the cursor,
# 0x1F line+64 column+64 moves the cursor, 0x0F "0"+slot and 8 row bytes define a glyph, 0x19 slot shows a
# glyph at the cursor (drawn as "#"),
# 0x14 starts line 1, ESC "B" and two digits set the buzzer, 0x07 rings; bytes 32-127 are written at the
# cursor, which moves right (and stays at the last column). Any other byte is counted as unknown.
# Keys are sent as ESC "F" digit (or ESC "f" digit for a lower-case key).
#
#   visual_terminal.py <tty> <step> ...
#
# Steps, run in order (each wait gives up after 20 s and prints "TIMEOUT <step>", then exits 1):
#   wait:<text>    until a line of the screen holds the text
#   gone:<text>    until no line holds it
#   key:<d>        sends ESC "F" d;   lkey:<d> sends ESC "f" d
#   raw:<hex>      sends the bytes
#   split:<d>      sends ESC "F", then d 300 ms later (a key message cut in two)
#   sleep:<ms>     waits
#   dump           prints "SCREEN <line1>|<line2>|<line3>|<line4>"
# At the end it prints "GLYPH <slot> <hex rows>" for each defined slot, "BUZZER <digits>", "BELLS <n>",
# "CLEARS <n>", "UNKNOWN <n>", then "SCREEN ..." once more.
import os, select, sys, time, tty

LINES, COLUMNS = 4, 20
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)

screen = [[" "] * COLUMNS for _ in range(LINES)]
cursor = [0, 0]
glyphs = {}
state = {"buzzer": "", "bells": 0, "clears": 0, "unknown": 0}
pending = bytearray()


def clear():
    for row in screen:
        row[:] = [" "] * COLUMNS
    cursor[0], cursor[1] = 0, 0
    state["clears"] += 1


def put(ch):
    screen[cursor[0]][cursor[1]] = ch
    if cursor[1] < COLUMNS - 1:
        cursor[1] += 1


def decode():
    # Takes whole commands from the front of what arrived; a command cut short waits for its rest.
    while pending:
        b = pending[0]
        need = 1
        if b == 0x0C:
            clear()
        elif b == 0x1F:
            need = 3
            if len(pending) < need:
                return
            line, column = pending[1] - 64, pending[2] - 64
            if 1 <= line <= LINES and 1 <= column <= COLUMNS:
                cursor[0], cursor[1] = line - 1, column - 1
            else:
                state["unknown"] += 1
        elif b == 0x0F:
            need = 10
            if len(pending) < need:
                return
            glyphs[pending[1] - 0x30] = bytes(pending[2:10]).hex()
        elif b == 0x19:
            need = 2
            if len(pending) < need:
                return
            put("#")
        elif b == 0x1B:
            need = 4
            if len(pending) < need:
                return
            if pending[1] == ord("B"):
                state["buzzer"] = pending[2:4].decode("latin-1")
            else:
                state["unknown"] += 1
        elif b == 0x14:
            pass
        elif b == 0x07:
            state["bells"] += 1
        elif 32 <= b <= 127:
            put(chr(b))
        else:
            state["unknown"] += 1
        del pending[:need]


def read(seconds):
    end = time.time() + seconds
    while True:
        left = end - time.time()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            pending.extend(os.read(fd, 4096))
            decode()
            return


def text():
    return ["".join(row) for row in screen]


def until(test, step):
    deadline = time.time() + 20
    while not test():
        if time.time() > deadline:
            print("TIMEOUT " + step, flush=True)
            print("SCREEN " + "|".join(text()), flush=True)
            sys.exit(1)
        read(0.05)


for step in sys.argv[2:]:
    kind, _, arg = step.partition(":")
    if kind == "wait":
        until(lambda: any(arg in line for line in text()), step)
    elif kind == "gone":
        until(lambda: all(arg not in line for line in text()), step)
    elif kind == "key":
        os.write(fd, b"\x1bF" + arg.encode())
    elif kind == "lkey":
        os.write(fd, b"\x1bf" + arg.encode())
    elif kind == "raw":
        os.write(fd, bytes.fromhex(arg))
    elif kind == "split":
        os.write(fd, b"\x1bF")
        time.sleep(0.3)
        os.write(fd, arg.encode())
    elif kind == "sleep":
        end = time.time() + int(arg) / 1000
        while time.time() < end:
            read(end - time.time())
    elif kind == "dump":
        read(0.05)
        print("SCREEN " + "|".join(text()), flush=True)

read(0.2)
for slot in sorted(glyphs):
    print("GLYPH %d %s" % (slot, glyphs[slot]))
print("BUZZER " + state["buzzer"])
print("BELLS %d" % state["bells"])
print("CLEARS %d" % state["clears"])
print("UNKNOWN %d" % state["unknown"])
print("SCREEN " + "|".join(text()), flush=True)
