#!/usr/bin/python3
"""A QOP peer: another program's session that logs in, reads, writes and edits the station's tree.

    qop_peer.py tcp <port> [steps...]         connects to 127.0.0.1:<port>
    qop_peer.py pty <device> [steps...]       one end of a pseudo-terminal pair (raw)

Its codec is its own, written from the frame format: a message is one header byte (code x 16 + sequence)
and a body; it travels as fragments, each [0xFF, size as 32 bits low byte first] (the size announcement, on
the first fragment of a message that does not fit one frame), a fragment header (the number when 0-63;
0x40|bits 16-21, bits 8-15, bits 0-7 from 64; 0x80 when more fragments follow) and a slice of the message;
each fragment is followed by its CRC-16/MODBUS (low byte first) and framed STX ... ETX, the bytes 0x02, 0x03
and 0x10 inside sent as 0x10 and the byte + 0x80. Fragments are cut to --frame (1024 by default).

Steps, run in order, each waiting for its answer (15 s):
    ping[:login]                 Ping with the login ("identity:password"), or none; prints PONG <name> <status>
    read:<path>                  ReadValue; prints VALUE <path> <type> <text> or STATUS <n>
    write:<path>=<type>:<text>   WriteValue (type long, string or bool); prints STATUS <n>
    edit:<action>:<argument>:<path>|<text>     Edite; prints STATUS <n>
    qod:<flags>:<path>           ReadQOD (flags in hex); prints QOD <flags> <records> then one line per record:
                                 REC <type> <name> <text>
    raw:<hex>                    sends the bytes as they are (garbage, broken frames); prints nothing
    frames:<hex>                 the message (hex) framed and sent; prints ANSWER <header> <body hex>
    wait:<seconds>               serves the station's requests for that long
    block:<hex>                  a push block (its text in hex) written to "QOPImport" as a BLOB; prints STATUS <n>
It always answers the station's own Ping with a Pong (status 0, name --name), printing STATIONPING <name>|<options>
(the login is never printed), and its other requests with
Status 3. With --unit it plays a remote unit of the family instead: it takes the station's WriteValue (status
0, printing UNITWRITE <path> <text>) and answers its ReadValue (printing UNITREAD <path>): ":Appoint.Cmd" reads
"1" (appointment registered), ":Appoint.APT0" the last text written to ":Appoint.Cmd", any other path "". It reports on stdout: READY, each result above, BADFRAME <hex> for a frame whose CRC or
escapes are wrong, BADSEQ <expected> <got> for an answer of another sequence, TIMEOUT <step>, DONE.
"""

import argparse
import os
import select
import socket
import struct
import sys
import termios
import time
import tty

STX, ETX, DLE = 0x02, 0x03, 0x10


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stuff(data):
    out = bytearray([STX])
    for b in data:
        if b in (STX, ETX, DLE):
            out += bytes([DLE, b + 0x80])
        else:
            out.append(b)
    out.append(ETX)
    return bytes(out)


def frames_of(message, max_frame, always_announce=False):
    limit0 = ((max_frame - 2) // 2) - 2
    out = []
    pos, number = 0, 0
    while True:
        limit = limit0
        frag = bytearray()
        if number == 0 and (always_announce or len(message) > limit):
            frag += b'\xff' + struct.pack('<I', len(message))
            limit -= 5
        if number <= 63:
            head = bytearray([number])
            limit -= 1
        else:
            head = bytearray([0x40 | ((number >> 16) & 0x3F), (number >> 8) & 0xFF, number & 0xFF])
            limit -= 3
        rest = len(message) - pos
        take = rest
        if rest > limit:
            head[0] |= 0x80
            take = limit
        frag += head + message[pos:pos + take]
        pos += take
        crc = crc16(frag)
        out.append(stuff(bytes(frag) + bytes([crc & 0xFF, crc >> 8])))
        number += 1
        if pos >= len(message):
            return out


class Link:
    def __init__(self, read, write, max_frame):
        self.read, self.write, self.max_frame = read, write, max_frame
        self.pending = b''
        self.message = bytearray()
        self.expected = 0

    def send(self, message):
        for f in frames_of(message, self.max_frame):
            self.write(f)

    def frames(self):
        """Complete decoded fragments in the bytes received so far."""
        out = []
        while True:
            end = self.pending.find(bytes([ETX]))
            if end < 0:
                return out
            chunk, self.pending = self.pending[:end], self.pending[end + 1:]
            start = chunk.find(bytes([STX]))
            if start < 0:
                continue
            body, i, ok = bytearray(), start + 1, True
            while i < len(chunk):
                if chunk[i] == DLE:
                    if i + 1 >= len(chunk):
                        ok = False
                        break
                    body.append((chunk[i + 1] - 0x80) & 0xFF)
                    i += 2
                else:
                    body.append(chunk[i])
                    i += 1
            if not ok or len(body) < 3 or crc16(body) != 0:
                say('BADFRAME ' + chunk.hex())
                continue
            out.append(bytes(body[:-2]))

    def messages(self, timeout):
        """Waits up to timeout for bytes; the messages they complete."""
        data = self.read(timeout)
        if data:
            self.pending += data
        out = []
        for frag in self.frames():
            pos = 0
            while pos < len(frag) and frag[pos] == 0xFF:
                pos += 5
            if pos >= len(frag):
                continue
            first = frag[pos]
            if first & 0x40:
                number = ((first & 0x3F) << 16) | (frag[pos + 1] << 8) | frag[pos + 2]
                pos += 3
            else:
                number = first & 0x3F
                pos += 1
            if number != self.expected:
                self.message, self.expected = bytearray(), 0
                continue
            self.message += frag[pos:]
            if first & 0x80:
                self.expected += 1
            else:
                out.append(bytes(self.message))
                self.message, self.expected = bytearray(), 0
        return out


def pstr(text):
    data = text.encode('latin-1')[:255]
    return bytes([len(data)]) + data


def read_pstr(data, pos):
    n = data[pos]
    return data[pos + 1:pos + 1 + n].decode('latin-1'), pos + 1 + n


def read_record(data, pos):
    """One QOD record: (type, name, text, next position)."""
    head = data[pos]
    pos += 1
    kind = head & 0x0F
    text = ''
    if kind == 1:
        text = 'True' if head & 0x80 else 'False'
    elif kind == 2:
        text = str(struct.unpack('>b', data[pos:pos + 1])[0])
        pos += 1
    elif kind == 3:
        text = str(struct.unpack('>h', data[pos:pos + 2])[0])
        pos += 2
    elif kind == 4:
        text = str(struct.unpack('>i', data[pos:pos + 4])[0])
        pos += 4
    elif kind == 5:
        text = '%g' % struct.unpack('>f', data[pos:pos + 4])[0]
        pos += 4
    elif kind == 6:
        text = '%g' % struct.unpack('>d', data[pos:pos + 8])[0]
        pos += 8
    elif kind == 7:
        text, pos = read_pstr(data, pos)
    elif kind == 8:
        n = struct.unpack('>I', data[pos:pos + 4])[0]
        text = data[pos + 4:pos + 4 + n].hex()
        pos += 4 + n
    name = ''
    if head & 0x40:
        attributes = data[pos]
        pos += 1
        if attributes & 0x80:
            pos += 4
        name, pos = read_pstr(data, pos)
    return kind, name, text, pos


def value_record(kind, text):
    both = 0x30  # first and last child: a value standing alone
    if kind == 'long':
        return bytes([both | 4]) + struct.pack('>i', int(text))
    if kind == 'bool':
        return bytes([both | 1 | (0x80 if text.lower() in ('1', 'true') else 0)])
    return bytes([both | 7]) + pstr(text)


def say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()


class Peer:
    def __init__(self, link, name, unit=False):
        self.link, self.name, self.sequence = link, name, 0
        self.unit, self.values = unit, {}

    def serve(self, message):
        """The station's own requests: its Ping gets a Pong, anything else Status 3 (a unit's own answers
        with --unit)."""
        code, seq = message[0] >> 4, message[0] & 15
        if code == 8:
            # The station's name and the parts it asks for; never its login.
            name, pos = read_pstr(message, 1)
            options = ''
            if pos < len(message):
                _, pos = read_pstr(message, pos)
                if pos < len(message):
                    options, _ = read_pstr(message, pos)
            say('STATIONPING %s|%s' % (name, options))
            self.link.send(bytes([11 * 16 + seq]) + pstr(self.name) + b'\x00')
        elif self.unit and code == 4:
            path, pos = read_pstr(message, 1)
            _, _, text, _ = read_record(message, pos)
            self.values[path] = text
            say('UNITWRITE %s %s' % (path, text))
            self.link.send(bytes([15 * 16 + seq, 0]))
        elif self.unit and code == 3:
            path, _ = read_pstr(message, 1)
            say('UNITREAD ' + path)
            text = {':Appoint.Cmd': '1', ':Appoint.APT0': self.values.get(':Appoint.Cmd', '')}.get(path, '')
            self.link.send(bytes([13 * 16 + seq]) + value_record('string', text))
        elif code in (1, 2, 3, 4, 9):
            self.link.send(bytes([15 * 16 + seq, 3]))

    def request(self, code, body, step, timeout=15.0):
        self.sequence = (self.sequence + 1) & 15
        self.link.send(bytes([code * 16 + self.sequence]) + body)
        until = time.time() + timeout
        while time.time() < until:
            for message in self.link.messages(0.05):
                got_code, seq = message[0] >> 4, message[0] & 15
                if got_code in (8, 1, 2, 3, 4, 9):
                    self.serve(message)
                elif seq != self.sequence:
                    say('BADSEQ %d %d' % (self.sequence, seq))
                else:
                    return message
        say('TIMEOUT ' + step)
        return None

    def wait(self, seconds):
        until = time.time() + seconds
        while time.time() < until:
            for message in self.link.messages(0.05):
                self.serve(message)

    def run(self, step):
        verb, _, arg = step.partition(':')
        if verb == 'ping':
            answer = self.request(8, pstr(self.name) + pstr(arg) + pstr(''), step)
            if answer:
                name, pos = read_pstr(answer, 1)
                say('PONG %s %s' % (name, answer[pos] if pos < len(answer) else '-'))
        elif verb == 'read':
            answer = self.request(3, pstr(arg), step)
            if answer and answer[0] >> 4 == 13:
                kind, _, text, _ = read_record(answer, 1)
                say('VALUE %s %d %s' % (arg, kind, text))
            elif answer:
                say('STATUS %d' % answer[1])
        elif verb == 'write':
            path, _, value = arg.partition('=')
            kind, _, text = value.partition(':')
            answer = self.request(4, pstr(path) + value_record(kind, text), step)
            if answer:
                say('STATUS %d' % answer[1])
        elif verb == 'edit':
            action, argument, rest = arg.split(':', 2)
            path, _, text = rest.partition('|')
            body = bytes([int(action)]) + struct.pack('<i', int(argument)) + pstr(path) + pstr(text)
            answer = self.request(9, body, step)
            if answer:
                say('STATUS %d' % answer[1])
        elif verb == 'qod':
            flags, _, path = arg.partition(':')
            answer = self.request(1, bytes([int(flags, 16)]) + pstr(path), step)
            if answer and answer[0] >> 4 == 14:
                records, pos = [], 2
                while pos < len(answer):
                    kind, name, text, pos = read_record(answer, pos)
                    records.append((kind, name, text))
                say('QOD %02x %d %d' % (answer[1], len(records), len(answer)))
                for kind, name, text in records:
                    say('REC %d %s %s' % (kind, name or '-', text))
            elif answer:
                say('STATUS %d' % answer[1])
        elif verb == 'raw':
            self.link.write(bytes.fromhex(arg))
        elif verb == 'frames':
            message = bytes.fromhex(arg)
            self.sequence = message[0] & 15
            self.link.send(message)
            until = time.time() + 15
            answer = None
            while answer is None and time.time() < until:
                for got in self.link.messages(0.05):
                    if got[0] >> 4 in (8, 1, 2, 3, 4, 9):
                        self.serve(got)
                    elif answer is None:
                        answer = got
            if answer is None:
                say('TIMEOUT ' + step)
            else:
                say('ANSWER %02x %s' % (answer[0], answer[1:].hex()))
        elif verb == 'wait':
            self.wait(float(arg))
        elif verb == 'block':
            data = bytes.fromhex(arg)
            answer = self.request(4, pstr('QOPImport') + bytes([0x38]) + struct.pack('>I', len(data)) + data, step)
            if answer:
                say('STATUS %d' % answer[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=('tcp', 'pty'))
    parser.add_argument('where')
    parser.add_argument('steps', nargs='*')
    parser.add_argument('--name', default='PEER')
    parser.add_argument('--frame', type=int, default=1024)
    parser.add_argument('--unit', action='store_true')
    args = parser.parse_args()
    if args.mode == 'tcp':
        sock = socket.create_connection(('127.0.0.1', int(args.where)), timeout=10)
        sock.setblocking(False)

        def read(timeout):
            ready, _, _ = select.select([sock], [], [], timeout)
            if not ready:
                return b''
            data = sock.recv(65536)
            if not data:
                say('CLOSED')
                sys.exit(0)
            return data

        def write(data):
            sock.setblocking(True)
            sock.sendall(data)
            sock.setblocking(False)
    else:
        fd = os.open(args.where, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(fd, termios.TCSANOW, attrs)

        def read(timeout):
            ready, _, _ = select.select([fd], [], [], timeout)
            return os.read(fd, 4096) if ready else b''

        def write(data):
            os.write(fd, data)
    say('READY')
    peer = Peer(Link(read, write, args.frame), args.name, args.unit)
    for step in args.steps:
        peer.run(step)
    say('DONE')


if __name__ == '__main__':
    main()
