#!/usr/bin/python3
"""A scripted PPP peer on a serial line (one end of a pseudo-terminal pair).

    ppp_peer.py TTY PCAP [options]

It plays the far end of a PPP link with the program: HDLC-like framing with its own FCS-16 (bit by bit,
independent of the program's table), LCP (it asks MRU 1500, ACCM 0, a magic number, PFC and ACFC, and
takes the Nak of its map), authentication in either direction (PAP or CHAP-MD5), IPCP (it gives the
program an address and a primary DNS through a Nak), then ICMP echo requests to the program's address,
and, when asked, a page fetched over TCP (port 80 by default) once the program has its own TCP.

Every frame, both directions, is written unescaped and without FCS (address and control restored, the
protocol field always two bytes) to PCAP with link type 9 (PPP), for tshark.

Lines on stdout: "LCP up", "AUTH ok", "IPCP local=<a> peer=<b>", "PING <n> ok", "HTTP <status line>",
"BODY <the page's first 200 bytes on one line>", "FCS bad <n>" (frames of the program with a wrong FCS),
then "DONE ok" (exit 0) or "FAIL <why>" (exit 1).
"""

import argparse
import hashlib
import os
import random
import select
import struct
import sys
import termios
import time
import tty


def fcs16(data, fcs=0xFFFF):
    for byte in data:
        fcs ^= byte
        for _ in range(8):
            fcs = (fcs >> 1) ^ 0x8408 if fcs & 1 else fcs >> 1
    return fcs


def ip_sum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def ip_text(a):
    return ".".join(str(b) for b in struct.pack("!I", a))


def ip_value(text):
    return struct.unpack("!I", bytes(int(x) for x in text.split(".")))[0]


class Pcap:
    def __init__(self, path):
        self.f = open(path, "wb")
        self.f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 9))

    def write(self, frame):
        now = time.time()
        self.f.write(struct.pack("<IIII", int(now), int((now % 1) * 1e6), len(frame), len(frame)))
        self.f.write(frame)
        self.f.flush()


class Link:
    def __init__(self, path, pcap):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = termios.B115200
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.pcap = pcap
        self.buf = bytearray()
        self.escape = False
        self.frames = []
        self.bad = 0

    def send(self, protocol, packet):
        body = b"\xff\x03" + struct.pack("!H", protocol) + packet
        self.pcap.write(body)
        fcs = fcs16(body) ^ 0xFFFF
        body += struct.pack("<H", fcs)
        out = bytearray(b"\x7e")
        for b in body:
            if b < 0x20 or b in (0x7D, 0x7E):
                out += bytes((0x7D, b ^ 0x20))
            else:
                out.append(b)
        out.append(0x7E)
        os.write(self.fd, bytes(out))

    def control(self, protocol, code, ident, data=b""):
        self.send(protocol, struct.pack("!BBH", code, ident, 4 + len(data)) + data)

    def _feed(self, data):
        for b in data:
            if b == 0x7E:
                if len(self.buf) >= 4 and not self.escape:
                    if fcs16(bytes(self.buf)) == 0xF0B8:
                        self._frame(bytes(self.buf[:-2]))
                    else:
                        self.bad += 1
                        print("FCS bad %s" % self.buf.hex(), flush=True)
                self.buf = bytearray()
                self.escape = False
            elif b == 0x7D:
                self.escape = True
            else:
                if self.escape:
                    b ^= 0x20
                    self.escape = False
                self.buf.append(b)

    def _frame(self, frame):
        at = 0
        if frame[:2] == b"\xff\x03":
            at = 2
        if frame[at] & 1:
            protocol = frame[at]
            at += 1
        else:
            protocol = struct.unpack("!H", frame[at : at + 2])[0]
            at += 2
        packet = frame[at:]
        self.pcap.write(b"\xff\x03" + struct.pack("!H", protocol) + packet)
        self.frames.append((protocol, packet))

    def receive(self, timeout):
        """The next frame (protocol, packet), or None after timeout seconds."""
        end = time.time() + timeout
        while not self.frames:
            left = end - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self._feed(os.read(self.fd, 4096))
        return self.frames.pop(0)


def options(data):
    out = []
    at = 0
    while at + 2 <= len(data):
        kind, length = data[at], data[at + 1]
        if length < 2:
            break
        out.append((kind, data[at : at + length]))
        at += length
    return out


class Peer:
    def __init__(self, args, link):
        self.a = args
        self.link = link
        self.ident = 0x40
        self.magic = random.getrandbits(32) or 1
        self.accm = 0
        self.lcp_own_acked = False
        self.lcp_peer_acked = False
        self.program_asks = None  # what the program's LCP request asks of us: "pap", "chap" or None
        self.we_authenticated = args.auth == "none"  # the program proved itself to us
        self.program_authenticated_us = False
        self.chap_challenge = None
        self.program_address = 0
        self.ipcp_own_acked = False
        self.ipcp_peer_acked = False
        self.echo_replies = {}
        self.tcp = []
        self.last_request = 0

    def next_id(self):
        self.ident = (self.ident + 1) & 0xFF
        return self.ident

    def lcp_request(self):
        data = struct.pack("!BBH", 1, 4, 1500) + struct.pack("!BBI", 2, 6, self.accm)
        if self.a.auth == "pap":
            data += bytes((3, 4, 0xC0, 0x23))
        elif self.a.auth == "chap":
            data += bytes((3, 5, 0xC2, 0x23, 5))
        data += struct.pack("!BBI", 5, 6, self.magic) + bytes((7, 2, 8, 2))
        self.lcp_id = self.next_id()
        self.link.control(0xC021, 1, self.lcp_id, data)

    def ipcp_request(self):
        self.ipcp_id = self.next_id()
        self.link.control(0x8021, 1, self.ipcp_id, struct.pack("!BBI", 3, 6, ip_value(self.a.peer_ip)))

    def handle(self, protocol, packet):
        if len(packet) < 4:
            return
        code, ident, length = struct.unpack("!BBH", packet[:4])
        data = packet[4:length]
        if protocol == 0xC021:
            self.on_lcp(code, ident, data)
        elif protocol == 0xC023:
            self.on_pap(code, ident, data)
        elif protocol == 0xC223:
            self.on_chap(code, ident, data)
        elif protocol == 0x8021:
            self.on_ipcp(code, ident, data)
        elif protocol == 0x0021:
            self.on_ip(packet)

    def on_lcp(self, code, ident, data):
        if code == 1:
            for kind, option in options(data):
                if kind == 3:
                    self.program_asks = "chap" if option[2:4] == b"\xc2\x23" else "pap"
            self.link.control(0xC021, 2, ident, data)
            self.lcp_peer_acked = True
        elif code == 2 and ident == self.lcp_id:
            self.lcp_own_acked = True
        elif code in (3, 4) and ident == self.lcp_id:
            for kind, option in options(data):
                if kind == 2 and code == 3:
                    self.accm = struct.unpack("!I", option[2:6])[0]
                    print("LCP nak ACCM %08X" % self.accm, flush=True)
                if kind == 5 and code == 4:
                    self.magic = 0
            self.lcp_request()
        elif code == 9:
            self.link.control(0xC021, 10, ident, struct.pack("!I", self.magic) + data[4:])
        elif code == 10:
            print("LCP echo reply magic=%08X" % struct.unpack("!I", data[:4])[0], flush=True)
        elif code == 7:
            print("LCP code-reject %s" % data.hex(), flush=True)
        elif code == 5:
            self.link.control(0xC021, 6, ident)

    def on_pap(self, code, ident, data):
        if code == 1 and self.a.auth == "pap":
            who = data[1 : 1 + data[0]].decode("latin-1")
            pw = data[2 + data[0] : 2 + data[0] + data[1 + data[0]]].decode("latin-1")
            ok = who == self.a.expect_login and pw == self.a.expect_password
            self.link.control(0xC023, 2 if ok else 3, ident, b"\0")
            self.we_authenticated = ok
            print("PAP from program %s" % ("ok" if ok else "refused"), flush=True)
        elif code == 2:
            self.program_authenticated_us = True
        elif code == 3:
            print("PAP refused by program", flush=True)
            self.refused = True

    def on_chap(self, code, ident, data):
        if code == 1:
            value = data[1 : 1 + data[0]]
            digest = hashlib.md5(bytes((ident,)) + self.a.password.encode("latin-1") + value).digest()
            self.link.control(0xC223, 2, ident, bytes((16,)) + digest + self.a.login.encode("latin-1"))
            print("CHAP challenge %s" % value.hex(), flush=True)
        elif code == 2 and self.a.auth == "chap":
            value = data[1 : 1 + data[0]]
            name = data[1 + data[0] :].decode("latin-1")
            expected = hashlib.md5(
                bytes((ident,)) + self.a.expect_password.encode("latin-1") + self.chap_challenge
            ).digest()
            ok = ident == self.chap_id and name == self.a.expect_login and value == expected
            self.link.control(0xC223, 3 if ok else 4, ident)
            self.we_authenticated = ok
            print("CHAP from program %s" % ("ok" if ok else "refused"), flush=True)
        elif code == 3:
            self.program_authenticated_us = True
        elif code == 4:
            print("CHAP refused by program", flush=True)
            self.refused = True

    def on_ipcp(self, code, ident, data):
        if code == 1:
            nak = b""
            for kind, option in options(data):
                if kind == 3 and option[2:6] != struct.pack("!I", ip_value(self.a.assign)):
                    nak += struct.pack("!BBI", 3, 6, ip_value(self.a.assign))
                if kind == 129 and option[2:6] != struct.pack("!I", ip_value(self.a.dns)):
                    nak += struct.pack("!BBI", 129, 6, ip_value(self.a.dns))
            if nak:
                self.link.control(0x8021, 3, ident, nak)
            else:
                self.program_address = ip_value(self.a.assign)
                self.link.control(0x8021, 2, ident, data)
                self.ipcp_peer_acked = True
        elif code == 2 and ident == self.ipcp_id:
            self.ipcp_own_acked = True
        elif code in (3, 4) and ident == self.ipcp_id:
            self.ipcp_request()

    def on_ip(self, packet):
        if len(packet) < 20 or ip_sum(packet[:20]) != 0:
            print("IP bad header", flush=True)
            return
        header = (packet[0] & 15) * 4
        proto = packet[9]
        body = packet[header:]
        if proto == 1 and body and body[0] == 0:
            if ip_sum(body) != 0:
                print("ICMP bad checksum", flush=True)
                return
            ident, seq = struct.unpack("!HH", body[4:8])
            self.echo_replies[seq] = body[8:]
        elif proto == 6:
            self.tcp.append(packet)

    def ip_datagram(self, proto, payload, ident):
        header = struct.pack(
            "!BBHHHBBHII", 0x45, 0, 20 + len(payload), ident, 0, 64, proto, 0,
            ip_value(self.a.peer_ip), self.program_address)
        header = header[:10] + struct.pack("!H", ip_sum(header)) + header[12:]
        return header + payload

    def ping(self, seq):
        data = b"dorvan-ppp-%04d" % seq
        icmp = struct.pack("!BBHHH", 8, 0, 0, 0x1234, seq) + data
        icmp = icmp[:2] + struct.pack("!H", ip_sum(icmp)) + icmp[4:]
        self.link.send(0x0021, self.ip_datagram(1, icmp, 0x100 + seq))
        return data

    def pump(self, until, timeout, resend=None, every=2.0):
        end = time.time() + timeout
        next_resend = 0
        while time.time() < end:
            if until():
                return True
            if resend and time.time() >= next_resend:
                resend()
                next_resend = time.time() + every
            frame = self.link.receive(0.2)
            if frame:
                self.handle(*frame)
        return until()

    # ---- a small TCP client, for a page served by the program's own TCP
    def fetch(self, port, path, timeout):
        src = 40000 + random.randint(0, 999)
        seq = random.getrandbits(32)
        dst = self.program_address

        def segment(flags, seq_no, ack_no, data=b""):
            head = struct.pack("!HHIIBBHHH", src, port, seq_no, ack_no, 5 << 4, flags, 8192, 0, 0)
            pseudo = struct.pack("!IIBBH", ip_value(self.a.peer_ip), dst, 0, 6, len(head) + len(data))
            total = ip_sum(pseudo + head + data)
            head = head[:16] + struct.pack("!H", total) + head[18:]
            self.link.send(0x0021, self.ip_datagram(6, head + data, random.getrandbits(16)))

        def next_segment(wait):
            self.pump(lambda: bool(self.tcp), wait)
            if not self.tcp:
                return None
            p = self.tcp.pop(0)
            h = p[(p[0] & 15) * 4 :]
            s, a = struct.unpack("!II", h[4:12])
            off = (h[12] >> 4) * 4
            return s, a, h[13], h[off:]

        # The SYN, and the request below, go again every 2 s until answered, as a real stack would: on a
        # loaded machine a frame can come while the program is busy elsewhere, and one lost frame must not
        # fail the fetch.
        end = time.time() + timeout
        got = None
        while time.time() < end and not (got and got[2] & 0x12 == 0x12):
            segment(0x02, seq, 0)
            got = next_segment(2.0)
        if not got or not (got[2] & 0x12 == 0x12):
            return None
        their = (got[0] + 1) & 0xFFFFFFFF
        first = seq = (seq + 1) & 0xFFFFFFFF
        request = ("GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" % (path, ip_text(dst))).encode()
        segment(0x18, seq, their, request)
        seq = (seq + len(request)) & 0xFFFFFFFF
        page = b""
        acked = False
        resend = time.time() + 2.0
        while time.time() < end:
            got = next_segment(1.0)
            if not got:
                if not acked and not page and time.time() >= resend:
                    segment(0x18, first, their, request)
                    resend = time.time() + 2.0
                continue
            s, a, flags, data = got
            if a == seq:
                acked = True
            if data and s == their:
                page += data
                their = (their + len(data)) & 0xFFFFFFFF
            if flags & 0x01:
                their = (their + 1) & 0xFFFFFFFF
                segment(0x11, seq, their)
                break
            segment(0x10, seq, their)
        return page


def main():
    p = argparse.ArgumentParser()
    p.add_argument("tty")
    p.add_argument("pcap")
    p.add_argument("--auth", choices=("none", "pap", "chap"), default="none",
                   help="what this peer asks of the program")
    p.add_argument("--expect-login", default="")
    p.add_argument("--expect-password", default="")
    p.add_argument("--login", default="", help="this peer's own identity, when the program asks for one")
    p.add_argument("--password", default="")
    p.add_argument("--peer-ip", default="10.64.0.1")
    p.add_argument("--assign", default="10.64.0.2")
    p.add_argument("--dns", default="10.64.0.53")
    p.add_argument("--ping", type=int, default=3)
    p.add_argument("--echo", action="store_true", help="also send an LCP Echo-Request")
    p.add_argument("--fetch", default="", help="PORT:PATH of a page to fetch over TCP")
    p.add_argument("--timeout", type=float, default=40)
    p.add_argument("--restart", type=float, default=3.0,
                   help="seconds before a request without answer is sent again (the restart timer, 3 s by default)")
    a = p.parse_args()
    link = Link(a.tty, Pcap(a.pcap))
    peer = Peer(a, link)
    peer.refused = False

    def fail(why):
        print("FAIL " + why, flush=True)
        sys.exit(1)

    if not peer.pump(lambda: peer.lcp_own_acked and peer.lcp_peer_acked, a.timeout, peer.lcp_request, a.restart):
        fail("LCP")
    print("LCP up", flush=True)
    if a.echo:
        link.control(0xC021, 9, peer.next_id(), struct.pack("!I", peer.magic) + b"ping")
        link.control(0xC021, 11, peer.next_id(), struct.pack("!I", peer.magic) + b"discard")
    # Authentication both ways: we challenge the program when we asked CHAP, we identify when asked.
    def authenticate_program():
        if a.auth == "chap" and not peer.we_authenticated:
            peer.chap_challenge = os.urandom(16)
            peer.chap_id = peer.next_id()
            link.control(0xC223, 1, peer.chap_id, bytes((16,)) + peer.chap_challenge + b"peer")

    def identify():
        if peer.program_asks == "pap" and not peer.program_authenticated_us:
            user, pw = a.login.encode("latin-1"), a.password.encode("latin-1")
            link.control(0xC023, 1, peer.next_id(), bytes((len(user),)) + user + bytes((len(pw),)) + pw)

    def resend():
        authenticate_program()
        identify()

    done = lambda: peer.refused or (peer.we_authenticated and (peer.program_asks is None or peer.program_authenticated_us))
    if not peer.pump(done, a.timeout, resend, a.restart) or peer.refused:
        fail("AUTH")
    print("AUTH ok", flush=True)
    if not peer.pump(lambda: peer.ipcp_own_acked and peer.ipcp_peer_acked, a.timeout, peer.ipcp_request, a.restart):
        fail("IPCP")
    print("IPCP local=%s peer=%s" % (ip_text(peer.program_address), a.peer_ip), flush=True)
    for seq in range(1, a.ping + 1):
        data = b"dorvan-ppp-%04d" % seq
        # Sent again every 2 s: a datagram that crosses the end of the program's IP control is dropped.
        if not peer.pump(lambda: seq in peer.echo_replies, 10, lambda: peer.ping(seq), 2.0):
            fail("PING %d" % seq)
        if peer.echo_replies[seq] != data:
            fail("PING %d data" % seq)
        print("PING %d ok" % seq, flush=True)
    if a.echo:
        peer.pump(lambda: False, 1.0)
    if a.fetch:
        port, path = a.fetch.split(":", 1)
        page = peer.fetch(int(port), path, a.timeout)
        if not page:
            fail("HTTP")
        print("HTTP " + page.split(b"\r\n", 1)[0].decode("latin-1"), flush=True)
        body = page.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in page else b""
        print("BODY " + body[:200].decode("latin-1").replace("\r", " ").replace("\n", " "), flush=True)
    # The program ends the link politely when asked.
    link.control(0xC021, 5, peer.next_id())
    peer.pump(lambda: False, 0.5)
    print("DONE ok", flush=True)


if __name__ == "__main__":
    main()
