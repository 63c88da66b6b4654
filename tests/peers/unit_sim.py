#!/usr/bin/python3
"""A remote unit of the Dorvan family as the PC's link dialogue meets it: it answers a QOP Explore session.

    unit_sim.py pty <device> [options]        one end of a pseudo-terminal pair (raw)
    unit_sim.py tcp <port> [options]          listens on 127.0.0.1:<port> (0: any free port, said as PORT <n>)

Options:
    --password <pw>      the unit's password: a Ping without it is answered 3, with "<login>:<pw>" 0
    --version <v>        application version (":System.Vers" is "<v> xx/03/2009"); below 1.02.02 the unit
                         speaks short property names ("Num", "PSW"), from it long ones ("PhoneNum", "Psw")
    --identity <text>    ":System.Identity" (default "UNIT")
    --resources <n>      measure resources ":Ress.M<i>" with their properties, to make a structure of any size
    --forms              the objects of the unit's forms as well: a signalling input ":Ress.Door" (768), a counter
                         ":Ress.Meter" (772, its "Unit" read-only), a measure ":Ress.Level" (771) and a notification
                         ":Diff.Call" (816); the GSM modem ":Net.GSM" (its PIN, SMS centre, counters, level and
                         "LastInfo" history), an I/O card ":IO.Card1" (analogue input "AI1" with its mode and offset,
                         analogue output "AO1") and a trace ":Trace.T1" (892) with its capacity and sampling
    --refuse <path>      WriteValue of that path is answered 3 (not permitted)
    --silent <path>      requests on that path get no answer (the PC's time-out)
    --modem              the unit sits behind a Hayes modem: every AT command is answered OK until a dial
                         (printed DIAL <number>), answered CONNECT 19200; then the unit speaks

The codec is the QOP framing of tests/peers/qop_peer.py (STX/DLE/ETX, fragments with CRC-16/MODBUS, size
announced). Messages: Ping (8) answered by Pong (11: name, status); ReadQOD (1: flags, path) answered 14
(flags, records of the subtree); ReadValue (3) answered 13 (the value record); WriteValue (4: path, value)
answered 15 (status); Edite (9) answered 15 (status 0). QOD records: header (type in bits 0-3, first child
0x10, last child 0x20, attribute part 0x40, Boolean 0x80), the value, then the attribute byte (bit 5: the
PC may write the property; bit 0: it is saved with the configuration; bit 7: a class-code word follows, 4 bytes big-endian) and the name.

The transfer node ":System.Struc.File" takes frames (2-byte address most significant first, data), and an
end frame (FF FF, length least significant first, CRC-16/MODBUS least significant first): the unit
rebuilds the image and checks both, printing TRANSFER OK <length> or TRANSFER BAD <why>.

It prints READY, PONG <status>, UNITREAD <path>, UNITWRITE <path> <text>, QODREAD <flags> <path> <records>,
EDIT <action> <path> <text>, TRANSFER ..., and BYTES <in> <out> (the bytes that crossed the line) at the end
(with --counts, after every message served as well). With --baud <rate> a pseudo-terminal pair behaves as a
serial line at that rate: what is read and written takes its line time (10 bits a byte).
The unit's password and PIN never reach its output (a write of one prints its length).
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qop_peer import Link, crc16, pstr, read_pstr, say  # noqa: E402

SHORT_TO_LONG = {'Num': 'PhoneNum', 'PSW': 'Psw', 'TpInt': 'Delay', 'NbDeci': 'DecCount', 'THigh': 'ThrMax'}


class Node:
    def __init__(self, name, code=2, kind=None, value=None, writable=True):
        self.name, self.code, self.kind, self.value, self.writable = name, code, kind, value, writable
        self.children = []

    def add(self, child):
        self.children.append(child)
        return child

    def find(self, path):
        if path in (':', ''):
            return self
        node = self
        for part in path.lstrip(':').split('.'):
            node = next((c for c in node.children if c.name.lower() == part.lower()), None)
            if node is None:
                return None
        return node


def value_bytes(node):
    if node.kind == 'long':
        return bytes([4]), struct.pack('>i', int(node.value))
    if node.kind == 'string':
        return bytes([7]), pstr(node.value)
    return bytes([0]), b''


def record(node, flags):
    kind, value = value_bytes(node)
    # Bit 0: a saved (persistent) property; measured values are not saved.
    attributes = 0x80 | (0x20 if node.writable else 0) | (0x01 if node.writable or node.kind is None else 0)
    return bytes([kind[0] | flags | 0x40]) + value + bytes([attributes]) + struct.pack('>I', node.code) + pstr(node.name)


def subtree(node):
    """The node's record, then its children's, each list marked first and last."""
    out = bytearray(record(node, 0))
    walk(node, out)
    return bytes(out)


def walk(node, out):
    for i, child in enumerate(node.children):
        flags = (0x10 if i == 0 else 0) | (0x20 if i == len(node.children) - 1 else 0)
        out += record(child, flags)
        walk(child, out)


def read_value(data, pos):
    head = data[pos]
    kind = head & 0x0F
    pos += 1
    if kind == 4:
        return 'long', str(struct.unpack('>i', data[pos:pos + 4])[0])
    if kind == 7:
        text, _ = read_pstr(data, pos)
        return 'string', text
    if kind == 8:
        n = struct.unpack('>I', data[pos:pos + 4])[0]
        return 'blob', data[pos + 4:pos + 4 + n].decode('latin-1')
    return 'other', ''


class Unit:
    def __init__(self, link, args):
        self.link, self.args = link, args
        self.logged = not args.password
        self.image = {}
        short = tuple(int(p) for p in args.version.split('.')) < (1, 2, 2)
        name = (lambda s: s) if short else (lambda s: SHORT_TO_LONG.get(s, s))
        self.root = Node(':', 1)
        system = self.root.add(Node('System'))
        system.add(Node('Identity', 7, 'string', args.identity))
        system.add(Node('Vers', 7, 'string', args.version + ' xx/03/2009', writable=False))
        system.add(Node(name('Num'), 7, 'string', '0611223344'))
        system.add(Node(name('PSW'), 7, 'string', '****'))
        struc = system.add(Node('Struc'))
        struc.add(Node('File', 7, 'string', ''))
        struc.add(Node('Soft', 7, 'string', ''))
        ress = self.root.add(Node('Ress'))
        if args.forms:
            door = ress.add(Node('Door', 768))
            door.add(Node('Lib', 7, 'string', 'Front door'))
            door.add(Node('State', 7, 'string', 'Normal', writable=False))
            door.add(Node('Actif', 7, 'string', 'Open'))
            door.add(Node('Inactif', 7, 'string', 'Closed'))
            door.add(Node('Delay', 4, 'long', '5'))
            meter = ress.add(Node('Meter', 772))
            meter.add(Node('Lib', 7, 'string', 'Water'))
            meter.add(Node('Out', 4, 'long', '12345'))
            meter.add(Node('Coef', 4, 'long', '100'))
            meter.add(Node('DecCount', 4, 'long', '2'))
            meter.add(Node('Unit', 7, 'string', 'm3', writable=False))
            level = ress.add(Node('Level', 771))
            level.add(Node('Lib', 7, 'string', 'Tank'))
            level.add(Node('CoefA', 7, 'string', '1'))
            level.add(Node('CoefB', 7, 'string', '2'))
            diff = self.root.add(Node('Diff'))
            call = diff.add(Node('Call', 816))
            call.add(Node('TypeCnx', 4, 'long', '0'))
            call.add(Node('CallNumber', 7, 'string', '0611223344'))
            call.add(Node('DestIP', 7, 'string', ''))
            call.add(Node('CallRemain', 4, 'long', '3'))
            gsm = self.root.add(Node('Net')).add(Node('GSM'))
            gsm.add(Node('CPin', 7, 'string', '1234'))
            gsm.add(Node('Level', 4, 'long', '18', writable=False))
            gsm.add(Node('MaxDelay', 4, 'long', '30'))
            gsm.add(Node('SMSServer', 7, 'string', '+33609001390'))
            gsm.add(Node('RxSMSCount', 4, 'long', '4'))
            gsm.add(Node('TxSMSCount', 4, 'long', '2', writable=False))
            gsm.add(Node('Info', 4, 'long', '9', writable=False))
            gsm.add(Node('LastInfo', 7, 'string', '0913' + '00' * 8, writable=False))
            card = self.root.add(Node('IO')).add(Node('Card1'))
            ai = card.add(Node('AI1', 4, 'long', '42', writable=False))
            ai.add(Node('Mode', 4, 'long', '0'))
            ai.add(Node('Offset', 7, 'string', '0,5'))
            card.add(Node('AO1', 4, 'long', '7'))
            trace = self.root.add(Node('Trace')).add(Node('T1', 892))
            trace.add(Node('Lib', 7, 'string', 'Level history'))
            trace.add(Node('Step', 4, 'long', '512'))
            trace.add(Node('Top', 4, 'long', '5'))
        for i in range(args.resources):
            m = ress.add(Node('M%d' % i, 771))
            m.add(Node('Value', 4, 'long', str(i), writable=False))
            m.add(Node(name('TpInt'), 4, 'long', '10'))
            m.add(Node(name('NbDeci'), 4, 'long', '2'))
            m.add(Node(name('THigh'), 4, 'long', '100'))

    def reply(self, code, seq, body):
        self.link.send(bytes([code * 16 + seq]) + body)

    def serve(self, message):
        code, seq = message[0] >> 4, message[0] & 15
        if code == 8:
            _, pos = read_pstr(message, 1)
            login = ''
            if pos < len(message):
                login, pos = read_pstr(message, pos)
            if not self.logged:
                self.logged = login.partition(':')[2] == self.args.password
            say('PONG %d' % (0 if self.logged else 3))
            self.reply(11, seq, pstr('UNIT') + bytes([0 if self.logged else 3]))
            return
        if not self.logged:
            self.reply(15, seq, bytes([3]))
            return
        if code == 1:
            flags = message[1]
            path, _ = read_pstr(message, 2)
            if path == self.args.silent:
                return
            node = self.root.find(path)
            if node is None:
                self.reply(15, seq, bytes([2]))
                return
            body = subtree(node)
            say('QODREAD %02x %s %d' % (flags, path, len(body)))
            self.reply(14, seq, bytes([flags]) + body)
        elif code == 3:
            path, _ = read_pstr(message, 1)
            say('UNITREAD ' + path)
            if path == self.args.silent:
                return
            node = self.root.find(path)
            if node is None:
                self.reply(15, seq, bytes([2]))
                return
            kind, value = value_bytes(node)
            self.reply(13, seq, bytes([kind[0] | 0x30]) + value)
        elif code == 4:
            path, pos = read_pstr(message, 1)
            kind, text = read_value(message, pos)
            if path == self.args.silent:
                return
            node = self.root.find(path)
            if node is None:
                self.reply(15, seq, bytes([2]))
                return
            if path == self.args.refuse or not node.writable:
                self.reply(15, seq, bytes([3]))
                return
            if path.lower() == ':system.struc.file':
                self.frame(text.encode('latin-1'))
            else:
                # The unit's password and the SIM's PIN never reach the output: only their length.
                secret = 'psw' in path.lower() or path.lower().endswith('.cpin')
                say('UNITWRITE %s %s' % (path, '(%d characters)' % len(text) if secret else text))
                node.value = text
            self.reply(15, seq, bytes([0]))
        elif code == 9:
            action = message[1]
            path, pos = read_pstr(message, 6)
            text, _ = read_pstr(message, pos) if pos < len(message) else ('', pos)
            say('EDIT %d %s %s' % (action, path, text))
            self.reply(15, seq, bytes([0]))
        else:
            self.reply(15, seq, bytes([3]))

    def frame(self, data):
        if len(data) == 6 and data[:2] == b'\xff\xff':
            length = data[2] | data[3] << 8
            crc = data[4] | data[5] << 8
            image = bytearray()
            for address in sorted(self.image):
                if address != len(image):
                    say('TRANSFER BAD gap at %d' % address)
                    self.image = {}
                    return
                image += self.image[address]
            self.image = {}
            if len(image) != length:
                say('TRANSFER BAD length %d of %d' % (len(image), length))
            elif crc16(bytes(image)) != crc:
                say('TRANSFER BAD crc')
            else:
                say('TRANSFER OK %d' % length)
            return
        if len(data) < 3:
            say('TRANSFER BAD short frame')
            return
        self.image[data[0] << 8 | data[1]] = data[2:]


def hayes(read, write, until):
    """A modem's command mode: OK to every command, CONNECT to a dial; returns once connected."""
    pending = b''
    while time.time() < until:
        pending += read(0.05)
        while True:
            cut = min([i for i in (pending.find(b'\r'), pending.find(b'+++')) if i >= 0], default=-1)
            if cut < 0:
                break
            if pending.startswith(b'+++'):
                pending = pending[3:]
                write(b'\r\nOK\r\n')
                continue
            line, pending = pending[:cut].strip(b'\n ').decode('latin-1'), pending[cut + 1:]
            if not line.upper().startswith('AT'):
                continue
            say('CMD ' + line)
            if line.upper().startswith('ATD'):
                say('DIAL ' + line[3:].lstrip('TPtp'))
                write(b'\r\nCONNECT 19200\r\n')
                return
            if line.upper() == 'AT+CPIN?':
                write(b'\r\n+CPIN: READY\r\n')
            write(b'\r\nOK\r\n')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=('tcp', 'pty'))
    parser.add_argument('where')
    parser.add_argument('--password', default='')
    parser.add_argument('--version', default='1.03.00')
    parser.add_argument('--identity', default='UNIT')
    parser.add_argument('--resources', type=int, default=3)
    parser.add_argument('--forms', action='store_true')
    parser.add_argument('--refuse', default='')
    parser.add_argument('--silent', default='')
    parser.add_argument('--frame', type=int, default=1024)
    parser.add_argument('--modem', action='store_true')
    parser.add_argument('--seconds', type=float, default=120)
    parser.add_argument('--baud', type=int, default=0)
    parser.add_argument('--counts', action='store_true')
    args = parser.parse_args()
    counts = [0, 0]
    if args.mode == 'tcp':
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(('127.0.0.1', int(args.where)))
        listener.listen(1)
        say('PORT %d' % listener.getsockname()[1])
        sock, _ = listener.accept()
        sock.setblocking(False)

        def read(timeout):
            ready, _, _ = select.select([sock], [], [], timeout)
            if not ready:
                return b''
            data = sock.recv(65536)
            if not data:
                say('CLOSED')
                say('BYTES %d %d' % tuple(counts))
                sys.exit(0)
            counts[0] += len(data)
            return data

        def write(data):
            counts[1] += len(data)
            sock.setblocking(True)
            sock.sendall(data)
            sock.setblocking(False)
    else:
        fd = os.open(args.where, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)

        # With --baud, the pair behaves as a serial line at that rate (10 bits a byte): bytes read are
        # taken once their line time has passed, bytes written leave at the line's pace.
        line_time = (lambda n: n * 10.0 / args.baud) if args.baud else (lambda n: 0.0)

        def read(timeout):
            ready, _, _ = select.select([fd], [], [], timeout)
            data = os.read(fd, 4096) if ready else b''
            counts[0] += len(data)
            if data and args.baud:
                time.sleep(line_time(len(data)))
            return data

        def write(data):
            counts[1] += len(data)
            for at in range(0, len(data), 64):
                os.write(fd, data[at:at + 64])
                if args.baud:
                    time.sleep(line_time(len(data[at:at + 64])))
    say('READY')
    if args.modem:
        hayes(read, write, time.time() + args.seconds)
    unit = Unit(Link(read, write, args.frame), args)
    until = time.time() + args.seconds
    while time.time() < until:
        for message in unit.link.messages(0.05):
            unit.serve(message)
            if args.counts:
                say('BYTES %d %d' % tuple(counts))
    say('BYTES %d %d' % tuple(counts))


if __name__ == '__main__':
    main()
