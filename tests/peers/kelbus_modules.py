#!/usr/bin/python3
"""KelBUS modules on one end of a pseudo-terminal pair: the peer of the station's KelBUS networks.

    kelbus_modules.py <device> [options]

Its codec is its own, written from the line's description: a frame is a control byte (bits 0-4 the
command, bit 5 no identifier, bit 6 an answer), a length L, the identifier most significant byte first
when bit 5 is clear, the data and CRC-16/MODBUS low byte first; on the wire STX, the frame with 0x02, 0x03
and 0x10 sent as DLE and the byte plus 0x80, ETX. The end of a frame is found by counting L + 4 bytes.

Modules (--module ID:KIND:DI:DO:AI:AO:COM, numbers in decimal or 0x hex; several allowed) answer as field
modules do:
    code 0 broadcast     answer identification broadcasts again
    code 1               broadcast while not accepted, or addressed: 0x41, L 12, identifier, version,
                         DI, DO, AI, AO, COM, kind, 0
    code 2               accepted: no more answers to identification broadcasts
    code 4 (poll)        0x44: per channel in order DI (state: bit 0 input, pulse counter), DO (output state,
                         0), AI (two bytes of the count), AO (0, output byte), then for one COM channel its
                         block: header (bit 6 the toggle, bit 7 COM number - 1), then the bytes its port has
                         received (the module echoes every data block it is given back on the same port)
    code 6, 8            outputs set from the bytes; status 0x43 1
    code 9               settings taken; status 1
    code 11              valve commands: a kind byte (2 one valve, 3 four, 6 two), a mask byte after kinds 3
                         and 6, then two bytes per valve (signed tenths of a second, most significant first);
                         status 1 ("VALVE <id> <n> <tenths>" for each valve of the mask, or each for kind 2)

Modules of kind 2, 3 and 6 have 1, 4 and 2 three-point valves in place of their DO: a poll gives 2 bytes per
valve, its answer 4 bytes per valve after the DI, and after every channel a trailing word per valve, the
motion still to run in tenths (it runs down by the time between polls). Kind 136 has four pilot-wire zones
in place of DO and AO: a poll gives one safety byte per zone, its answer (0, the mode applied); code 8 sets the
modes ("OUT" as for the outputs).
    code 14 broadcast    the clock; no answer ("CLOCK <bytes>")
    code 27, 28          wink on, off; status 1
    anything else        status 5 (code)

A key reader module (kind 1) has its reader block after every channel: a poll gives the reader's two bytes
(the station's state byte, then the configuration byte; "KEYSTATE <id> <state> <config>" each time they
change), and its answer ends with the reader's header (bit 0 a badge, bits 2-4 --reader-format, bit 7 the echo
bit) and the badge's bytes. The badges of --badge ID:HEX (in order, several allowed) are read from the
--badge-after th poll on, each once ("BADGE <id> <hex>"), the echo bit toggled; the next waits until the
station's state byte echoes it back with the decision made (bit 1 clear).

A module's DI 1 toggles every --toggle polls (default 3), each change adding one to its pulse counter; its
AI channels read --ai (default 0x0123). Each line on stdout tells what happened:
    READY                       the port is open
    RX <hex>                    a frame accepted (CRC removed)
    BADCRC <hex>                a frame whose CRC is wrong
    TX <hex>                    an answer sent (before any injected fault)
    IDENT <id>                  an identification answered; ACCEPT <id> its acceptance
    POLL <id> / OUT <id> <hex> / CLOCK <hex> / COMDATA <id> <hex> / SETTINGS <id> <hex> / WINK <id> <0|1>

A Nexa master (--module ID:8:0:0:0:0:1, with --nexa ID=T1,...,T10 the type index of each slot, 0 or absent
for an empty slot) answers command 16: entries of a slot number and a sub-frame (its length first). Slot 0
with 3, 8, 6 gets the master's status (0, 6, 0, 1, 0x68: Light and mother board 3, 15 V and 5 V in tenths);
a slot's identify sub-frame (6, 9, WID) gets its identity (9, flags 1, type, version 0x0210, WID 0x5A000000 +
slot); its data sub-frame (8) gets the model's sub-reply: DI records with the counter valid and DI 1 on, the
output records' bit 0 echoed, AI records answering their sensor code with 0x1234, supplies' status 0x17 and
battery 125; an empty slot answers type 0. Each entry says "NEXA <id> <slot> <hex>".

Pace (--baud N): the pseudo-terminal is made as slow as a line of N baud (ten bits a byte): what the
simulator reads counts as arrived only once its bytes would have crossed the line, and each answer leaves
after its bytes' time. A command-16 request that carries an entry for slot 10 (the end of a Nexa master's
round of its slots) is then followed, once answered, by "ROUND <seconds> <in> <out>": the monotonic clock
(CLOCK_MONOTONIC, the clock of the station's steady time) and the bytes read and written on the line so far,
framing and stuffing included.

A module's serial port (--module ...:COM with COM 1 or 2) takes the block of a data request unless it
repeats the last one (the same toggle bit as the request before, which carried data: "REPEAT <id> <n>
<hex>"), and answers with the toggle bit turned (the acknowledgement), bit 7 its COM number - 1, then at
most --com-answer (64) bytes that its port received ("COMREPLY <id> <n> <hex>"). Without a bridge the port
echoes what it is given; --com-bridge ID:N:DEVICE wires port N of module ID to a device (the far end of
another pty pair, where a peer of the link listens): blocks go out there, its bytes come back in the
answers. --com-busy N answers the first N COM blocks with bit 3 (not ready); --ask-settings ID:N sets bit 4
(settings wanted) in the first answer of that port; --drop-com-ack N sends the answers to the first N
polls that carry a block with a wrong CRC ("DROPACK <id>"), as if they were lost. Settings requests (code 9) are answered with status 1
("SETTINGS <id> <hex>").

With --baud, each poll also adds "WIRE <polls> <bytes in> <bytes out>" (line bytes so far). --quiet says
only READY and WIRE.

Faults: --badcrc N,M (the Nth answers get a wrong CRC), --silent-after N (nothing answered after N
answers), --silent-id ID (that module never answers), --collide N (after the Nth answer, a request of
another master), --status ID:S (that module answers code 6 and 8 with status S).

Master mode (--master ID): the simulator is a master station on the line: it sends the identification
broadcasts (0x20, then 0x21; again until a station answers), accepts every station that answers (code 2),
then polls each (code 4) every --period ms, and reports "FOUND <id> <hex>" and "ANSWER <id> <hex>".
--master-com HEX adds a COM block to its polls (header 0x21 then the bytes).

The master drives a station's serial channels as a master drives a module's: --master-bridge N:DEVICE relays
serial channel N (1 or 2) of every station it found to a device (the far end of another pty pair, where a
peer of the link listens), --master-send N:HEX sends those bytes once on channel N. Each channel has its own
poll (code 4) every round: header bit 0, bit 5 when every waiting byte fits, bit 6 the channel's toggle bit,
bit 7 N - 1, then a block of at most 120 bytes, kept until an answer turns the toggle bit (the station took
it) and sent again otherwise; none while the station says it is not ready (bit 3). The answer's bytes go
to the device; each answer with bytes or a new header says "MCOM <id> <n> <header> <hex>", each block the
station took "MTAKEN <id> <n> <hex>".
"""

import argparse
import os
import select
import sys
import termios
import time
import tty

STX, ETX, DLE = 2, 3, 0x10


QUIET = False


def say(text):
    if QUIET and not text.startswith(("READY", "WIRE")):
        return
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def line_form(frame, bad_crc=False):
    c = crc16(frame)
    if bad_crc:
        c ^= 0x0101
    body = bytes(frame) + bytes([c & 0xFF, c >> 8])
    out = bytearray([STX])
    for b in body:
        if b in (STX, ETX, DLE):
            out += bytes([DLE, b + 0x80])
        else:
            out.append(b)
    out.append(ETX)
    return bytes(out)


def frame(control, ident, data=b""):
    return bytes([control & ~0x20, len(data) + 4]) + ident.to_bytes(4, "big") + bytes(data)


def broadcast(control, data=b""):
    return bytes([control | 0x20, len(data)]) + bytes(data)


def hexs(data):
    return " ".join("%02X" % b for b in data)


def number(text):
    return int(text, 0)


class Receiver:
    """Byte-wise: STX starts, ETX ends, DLE escapes the next byte; L + 4 bytes make a frame."""

    def __init__(self):
        self.state = 0
        self.escape = False
        self.buf = bytearray()
        self.want = 0

    def feed(self, data):
        frames = []
        for b in data:
            if b == STX:
                self.state, self.buf, self.escape = 1, bytearray(), False
                continue
            if b == ETX:
                self.state, self.escape = 0, False
                continue
            if b == DLE:
                self.escape = True
                continue
            if self.escape:
                self.escape = False
                b &= 0x7F
            if self.state == 0:
                continue
            self.buf.append(b)
            if len(self.buf) == 2:
                self.want = b + 4
            if len(self.buf) >= 2 and len(self.buf) == self.want:
                frames.append(bytes(self.buf))
                self.state = 0
            elif len(self.buf) > 255:
                self.state = 0
        return frames


class Module:
    def __init__(self, spec, args):
        parts = [number(p) for p in spec.split(":")]
        parts += [0] * (7 - len(parts))
        self.ident, self.kind, self.di, self.do, self.ai, self.ao, self.com = parts[:7]
        self.accepted = False
        self.polls = 0
        self.inputs = 0
        self.counter = 0
        self.outputs = [0] * self.do
        self.aouts = [0] * self.ao
        self.ai_value = args.ai
        self.toggle = args.toggle
        self.toggle_bit = [0, 0]
        self.com_rx = [bytearray(), bytearray()]  # bytes the module's ports received, for the answers
        self.last_block = [None, None]  # (toggle, carried data) of the last request, per port
        self.bridges = {}  # COM number -> Bridge
        self.com_answer = args.com_answer
        self.com_busy = args.com_busy
        self.carried = False
        self.ask_settings = {}
        self.status = 1
        self.slots = args.nexa.get(self.ident, [])
        self.round_end = False
        self.valves = {2: 1, 3: 4, 6: 2}.get(self.kind, 0)
        self.zones = 4 if self.kind == 136 else 0
        if self.valves or self.zones:
            self.do = 0
        if self.zones:
            self.ao = 0
        self.reader = self.kind == 1
        self.badges = list(args.badges.get(self.ident, []))
        self.echo = 0
        self.reader_format = args.reader_format
        self.badge_after = args.badge_after
        self.key_state = None
        self.motion = [0] * self.valves
        self.moved_at = time.monotonic()
        self.modes = [3] * self.zones
        self.outputs = [0] * self.do
        self.aouts = [0] * self.ao

    def identity(self):
        return bytes([0, self.di, self.do, self.ai, self.ao, self.com, self.kind, 0])

    def poll_answer(self, data):
        self.polls += 1
        if self.toggle and self.polls % self.toggle == 0:
            self.inputs ^= 1
            self.counter = (self.counter + 1) & 0xFF
        out = bytearray()
        at = 0
        for ch in range(self.di):
            at += 1
            out += bytes([(self.inputs >> ch) & 1 if ch == 0 else 0, self.counter if ch == 0 else 0])
        for ch in range(self.do):
            at += 1
            out += bytes([self.outputs[ch] & 1, 0])
        for ch in range(self.valves):
            at += 2
            out += bytes(4)
        for ch in range(self.zones):
            at += 1
            out += bytes([0, self.modes[ch]])
        for ch in range(self.ai):
            at += 1
            out += bytes([(self.ai_value >> 8) & 0xFF, self.ai_value & 0xFF])
        for ch in range(self.ao):
            at += 1
            out += bytes([0, self.aouts[ch]])
        if self.com and at < len(data):
            out += self.com_block(data[at], data[at + 1:])
        if self.valves:
            self.run_valves()
            for v in self.motion:
                out += (v & 0xFFFF).to_bytes(2, "big")
        if self.reader:
            out += self.reader_block(data[at:at + 2])
        return bytes(out)

    def com_block(self, header, block):
        """A data request's COM block: the block is taken unless it repeats the last one (same toggle
        bit as the request before, which carried data: the acknowledgement was lost), and acknowledged by
        the toggle bit turned; the answer carries what the module's port received since."""
        number_ = (header >> 7) & 1
        toggle = (header >> 6) & 1
        last = self.last_block[number_]
        if block:
            self.carried = True
        if block and last is not None and last == (toggle, True):
            say("REPEAT %d %d %s" % (self.ident, number_ + 1, hexs(block)))
        elif block:
            say("COMDATA %d %s" % (self.ident, hexs(block)))
            bridge = self.bridges.get(number_ + 1)
            if bridge is not None:
                bridge.write(block)
            else:
                self.com_rx[number_] += block  # no bridge: the port echoes what it sends
        self.last_block[number_] = (toggle, bool(block))
        reply = bytes(self.com_rx[number_][:self.com_answer])
        del self.com_rx[number_][:self.com_answer]
        if reply:
            say("COMREPLY %d %d %s" % (self.ident, number_ + 1, hexs(reply)))
        busy = 0x08 if self.com_busy > 0 else 0
        if self.com_busy > 0:
            self.com_busy -= 1
        ask = 0x10 if self.ask_settings.pop(number_ + 1, False) else 0
        return bytes([(number_ << 7) | ((toggle ^ 1) << 6) | busy | ask]) + reply

    def reader_block(self, request):
        state, config = (request[0], request[1]) if len(request) >= 2 else (0, 0)
        if (state, config) != self.key_state:
            self.key_state = (state, config)
            say("KEYSTATE %d %02X %02X" % (self.ident, state, config))
        header = (self.reader_format & 7) << 2
        decided = (state >> 7) & 1 == self.echo and not state & 0x02
        if self.badges and self.polls >= self.badge_after and decided:
            badge = self.badges.pop(0)
            self.echo ^= 1
            say("BADGE %d %s" % (self.ident, hexs(badge)))
            return bytes([header | 1 | (self.echo << 7)]) + badge
        return bytes([header | (self.echo << 7)])

    NEXA_REPLY = {4: (23, "di", 4), 10: (23, "di", 4), 3: (38, "di", 7), 5: (7, "do", 4), 12: (7, "do", 4),
                  11: (10, "do", 7), 6: (23, "ai", 4), 9: (15, "ai2ao2", 4), 2: (8, "power", 0),
                  7: (8, "power", 0), 8: (8, "power", 0)}
    REQUEST_RECORD = {"di": 5, "do": 3, "ai": 3}

    def nexa_answer(self, data):
        out = bytearray()
        at = 0
        self.round_end = False
        while at + 1 < len(data):
            slot, length = data[at], data[at + 1]
            sub = data[at + 1:at + 1 + length]
            at += 1 + length
            say("NEXA %d %d %s" % (self.ident, slot, hexs(sub)))
            self.round_end = self.round_end or slot == 10
            if slot == 0:
                out += bytes([0, 6, 0, 1, 0x68, 150, 50])
                continue
            kind = self.slots[slot - 1] if slot - 1 < len(self.slots) else 0
            if kind == 0:
                out += bytes([slot, 3, 0, 0])
            elif len(sub) >= 2 and sub[1] == 9:
                out += bytes([slot, 9, 1, kind, 0x10, 0x02]) + (0x5A000000 + slot).to_bytes(4, "little")
            elif len(sub) >= 2 and sub[1] == 8 and kind in self.NEXA_REPLY:
                out += bytes([slot]) + self.nexa_reply(kind, sub[2:])
        return bytes(out)

    def nexa_reply(self, kind, records):
        length, layout, count = self.NEXA_REPLY[kind]
        body = bytearray()
        if layout == "power":
            body += bytes([0x17, 125, 0, 0, 0])
        elif layout == "di":
            for n in range(count):
                body += bytes([(1 if n == 0 else 0) | 4]) + (1000 + n).to_bytes(4, "little")
        elif layout == "do":
            for n in range(count):
                flags = records[3 * n] if 3 * n < len(records) else 0
                body += bytes([flags & 1])
        elif layout == "ai":
            for n in range(count):
                flags = records[3 * n] if 3 * n < len(records) else 0
                body += bytes([flags & 0x0F]) + (0x1234).to_bytes(4, "little")
        else:  # two AI, two AO
            for n in range(2):
                flags = records[3 * n] if 3 * n < len(records) else 0
                body += bytes([flags & 0x0F]) + (0x1234).to_bytes(4, "little")
            for n in range(2):
                flags = records[6 + 5 * n] if 6 + 5 * n < len(records) else 0
                body += bytes([flags & 0x1F])
        return bytes([length, 0, kind]) + bytes(body)

    def run_valves(self):
        now = time.monotonic()
        tenths = int((now - self.moved_at) * 10)
        if tenths <= 0:
            return
        self.moved_at = now
        for i, v in enumerate(self.motion):
            if v > 0:
                self.motion[i] = max(0, v - tenths)
            elif v < 0:
                self.motion[i] = min(0, v + tenths)

    def valve_commands(self, data):
        if not data:
            return
        kind = data[0]
        at = 2 if kind in (3, 6) else 1
        mask = data[1] if kind in (3, 6) and len(data) > 1 else 0xFF
        self.run_valves()
        for n in range(self.valves):
            if at + 2 > len(data):
                break
            value = int.from_bytes(data[at:at + 2], "big", signed=True)
            at += 2
            if mask & (1 << n):
                self.motion[n] = value
                say("VALVE %d %d %d" % (self.ident, n + 1, value))


class Bridge:
    """A module's serial port wired to a device (the far end's pty): what the module is given goes out
    there, what comes in waits for the module's next answers."""

    def __init__(self, module, number_, device):
        self.module = module
        self.number = number_
        self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)

    def write(self, data):
        view = memoryview(bytes(data))
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def read(self):
        try:
            data = os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            return
        if data:
            self.module.com_rx[self.number - 1] += data


class Simulator:
    def __init__(self, fd, args):
        self.fd = fd
        self.args = args
        self.modules = [Module(m, args) for m in args.module]
        self.rx = Receiver()
        self.answers = 0
        self.bad = {int(n) for n in args.badcrc.split(",") if n}
        self.wire_in = 0
        self.wire_out = 0
        self.polls = 0
        self.bridges = []
        for spec in args.com_bridge:
            ident, number_, device = spec.split(":", 2)
            for m in self.modules:
                if m.ident == number(ident):
                    b = Bridge(m, int(number_), device)
                    m.bridges[int(number_)] = b
                    self.bridges.append(b)
        for spec in args.ask_settings:
            ident, number_ = spec.split(":")
            for m in self.modules:
                if m.ident == number(ident):
                    m.ask_settings[int(number_)] = True

    def pace(self, count):
        if self.args.baud > 0:
            time.sleep(count * 10.0 / self.args.baud)

    def write(self, data):
        self.pace(len(data))
        os.write(self.fd, data)
        self.wire_out += len(data)

    def send(self, frame_, count=True):
        if count:
            self.answers += 1
            if self.args.silent_after is not None and self.answers > self.args.silent_after:
                say("SILENT")
                return
        say("TX " + hexs(frame_))
        self.write(line_form(frame_, count and self.answers in self.bad))
        if count and self.args.collide and self.answers == self.args.collide:
            self.write(line_form(frame(0x04, 0x7777)))


    def module(self, ident):
        for m in self.modules:
            if m.ident == ident and m.ident != self.args.silent_id:
                return m
        return None

    def status(self, m, value):
        self.send(frame(0x43, m.ident, bytes([value])))

    def handle(self, f):
        control = f[0]
        code = control & 0x1F
        if control & 0x40:
            return  # another module's answer
        if control & 0x20:
            data = f[2:]
            if code == 0:
                for m in self.modules:
                    m.accepted = False
            elif code == 1:
                for m in self.modules:
                    if not m.accepted and m.ident != self.args.silent_id:
                        say("IDENT %d" % m.ident)
                        self.send(frame(0x41, m.ident, m.identity()))
            elif code == 14:
                say("CLOCK " + hexs(data))
            return
        if len(f) < 6:
            return
        ident = int.from_bytes(f[2:6], "big")
        data = f[6:]
        m = self.module(ident)
        if m is None:
            return
        if code == 1:
            say("IDENT %d" % m.ident)
            self.send(frame(0x41, m.ident, m.identity()))
        elif code == 2:
            m.accepted = True
            say("ACCEPT %d" % m.ident)
        elif code == 4:
            say("POLL %d" % m.ident)
            m.carried = False
            answer = frame(0x44, m.ident, m.poll_answer(data))
            if m.carried and self.args.drop_com_ack > 0:
                # The acknowledgement of a block lost on the way: a wrong CRC.
                self.args.drop_com_ack -= 1
                say("DROPACK %d" % m.ident)
                say("TX " + hexs(answer))
                os.write(self.fd, line_form(answer, True))
                return
            self.send(answer)
        elif code in (6, 8):
            say("OUT %d %02X %s" % (m.ident, code, hexs(data)))
            if code == 6:
                for i, b in enumerate(data[: m.do]):
                    m.outputs[i] = b & 1
            elif m.zones:
                for i in range(min(m.zones, len(data) // 2)):
                    m.modes[i] = data[2 * i + 1]
            else:
                for i in range(min(m.ao, len(data) // 2)):
                    m.aouts[i] = data[2 * i + 1]
            self.status(m, self.args.status.get(m.ident, 1))
        elif code == 16 and m.slots:
            self.send(frame(0x50, m.ident, m.nexa_answer(data)))
            if self.args.baud > 0 and m.round_end:
                say("ROUND %.6f %d %d" % (time.monotonic(), self.wire_in, self.wire_out))
        elif code == 11:
            m.valve_commands(data)
            self.status(m, 1)
        elif code == 9:
            say("SETTINGS %d %s" % (m.ident, hexs(data)))
            self.status(m, 1)
        elif code in (27, 28):
            say("WINK %d %d" % (m.ident, 1 if code == 27 else 0))
            self.status(m, 1)
        else:
            self.status(m, 5)

    def run_slave(self):
        while True:
            bridged = {b.fd: b for b in self.bridges}
            r, _, _ = select.select([self.fd] + list(bridged), [], [], 1.0)
            for fd in r:
                if fd in bridged:
                    bridged[fd].read()
            if self.fd not in r:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.wire_in += len(data)
            self.pace(len(data))
            for f in self.rx.feed(data):
                if crc16(f) != 0:
                    say("BADCRC " + hexs(f))
                    continue
                say("RX " + hexs(f[:-2]))
                self.handle(f[:-2])
                if f[0] & 0x1F == 4 and not f[0] & 0x40:
                    self.polls += 1
                    if self.args.baud > 0:
                        say("WIRE %d %d %d" % (self.polls, self.wire_in, self.wire_out))

    def exchange(self, frame_, wait=0.3):
        say("TX " + hexs(frame_))
        os.write(self.fd, line_form(frame_))
        answers = []
        until = time.monotonic() + wait
        while time.monotonic() < until:
            r, _, _ = select.select([self.fd], [], [], max(0.0, until - time.monotonic()))
            if not r:
                break
            data = os.read(self.fd, 4096)
            for f in self.rx.feed(data):
                if crc16(f) != 0:
                    say("BADCRC " + hexs(f))
                    continue
                say("RX " + hexs(f[:-2]))
                answers.append(f[:-2])
            if answers and not (frame_[0] & 0x20):
                break
        return answers

    def run_master(self):
        own = self.args.master
        stations = {}
        # Until a station answers (one started after the master is found at its first answer).
        while not stations:
            self.exchange(broadcast(0x00), 0.1)
            for _ in range(3):
                for a in self.exchange(broadcast(0x01), 0.5):
                    if a[0] & 0x1F == 1 and len(a) >= 6:
                        ident = int.from_bytes(a[2:6], "big")
                        if ident not in stations:
                            stations[ident] = a[6:]
                            say("FOUND %d %s" % (ident, hexs(a[6:])))
                            self.exchange(frame(0x02, ident), 0.05)
        com = bytes.fromhex(self.args.master_com) if self.args.master_com else b""
        toggle = 0
        channels = {}
        for spec in self.args.master_bridge:
            n, device = spec.split(":", 1)
            channels[int(n)] = MasterChannel(int(n), device)
        for spec in self.args.master_send:
            n, data = spec.split(":", 1)
            channels.setdefault(int(n), MasterChannel(int(n), None)).waiting += bytes.fromhex(data)
        while True:
            for ident in stations:
                if not channels:
                    data = bytes([0x21 | (toggle << 6)]) + com if com else b""
                    for a in self.exchange(frame(0x04, ident, data), 0.5):
                        say("ANSWER %d %s" % (ident, hexs(a[6:])))
                        toggle ^= 1 if com else 0
                for c in channels.values():
                    c.read()
                    for a in self.exchange(frame(0x04, ident, c.request()), 0.5):
                        if a[0] & 0x40 and len(a) > 6:
                            c.answer(ident, a[6:])
                for a in self.exchange(frame(0x1B, ident), 0.5):
                    say("ANSWER %d %s" % (ident, hexs(a[6:])))
            time.sleep(self.args.period / 1000.0)
        del own


class MasterChannel:
    """A station's serial channel as the master drives it: its block waits for the toggle bit to turn."""

    def __init__(self, number_, device):
        self.number = number_
        self.fd = None
        if device:
            self.fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            tty.setraw(self.fd)
        self.waiting = b""
        self.block = b""
        self.toggle = 0
        self.ready = True
        self.header = None

    def read(self):
        if self.fd is None:
            return
        try:
            data = os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            return
        self.waiting += data

    def request(self):
        if self.ready and not self.block:
            self.block, self.waiting = self.waiting[:120], self.waiting[120:]
        header = 0x01 | (self.toggle << 6) | ((self.number - 1) << 7)
        if not self.waiting:
            header |= 0x20
        return bytes([header]) + (self.block if self.ready else b"")

    def answer(self, ident, data):
        header, payload = data[0], data[1:]
        if (header >> 6) & 1 != self.toggle:
            self.toggle = (header >> 6) & 1
            if self.block:
                say("MTAKEN %d %d %s" % (ident, self.number, hexs(self.block)))
            self.block = b""
        self.ready = not header & 0x08
        if payload or self.header is None or (header ^ self.header) & ~0x40:
            say("MCOM %d %d %02X %s" % (ident, self.number, header, hexs(payload)))
        self.header = header
        if payload and self.fd is not None:
            view = memoryview(payload)
            while view:
                try:
                    view = view[os.write(self.fd, view):]
                except BlockingIOError:
                    select.select([], [self.fd], [], 1.0)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("device")
    p.add_argument("--module", action="append", default=[])
    p.add_argument("--toggle", type=int, default=3)
    p.add_argument("--ai", type=number, default=0x0123)
    p.add_argument("--badcrc", default="")
    p.add_argument("--silent-after", type=int, default=None)
    p.add_argument("--silent-id", type=number, default=-1)
    p.add_argument("--collide", type=int, default=0)
    p.add_argument("--status", action="append", default=[])
    p.add_argument("--master", type=number, default=None)
    p.add_argument("--master-com", default="")
    p.add_argument("--master-bridge", action="append", default=[])
    p.add_argument("--master-send", action="append", default=[])
    p.add_argument("--period", type=int, default=100)
    p.add_argument("--nexa", action="append", default=[])
    p.add_argument("--badge", action="append", default=[])
    p.add_argument("--com-bridge", action="append", default=[])
    p.add_argument("--com-answer", type=int, default=64)
    p.add_argument("--com-busy", type=int, default=0)
    p.add_argument("--drop-com-ack", type=int, default=0)
    p.add_argument("--baud", type=int, default=0)
    p.add_argument("--quiet", action="store_true")
    p.add_argument("--ask-settings", action="append", default=[])
    p.add_argument("--reader-format", type=int, default=0)
    p.add_argument("--badge-after", type=int, default=3)
    args = p.parse_args()
    global QUIET
    QUIET = args.quiet
    args.status = {number(s.split(":")[0]): number(s.split(":")[1]) for s in args.status}
    args.badges = {}
    for spec in args.badge:
        ident, badge = spec.split(":")
        args.badges.setdefault(number(ident), []).append(bytes.fromhex(badge))
    args.nexa = {number(s.split("=")[0]): [number(t) for t in s.split("=")[1].split(",")] for s in args.nexa}
    fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = termios.B19200
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    say("READY")
    sim = Simulator(fd, args)
    try:
        if args.master is not None:
            sim.run_master()
        else:
            sim.run_slave()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
