#!/usr/bin/python3
"""QOP through the program itself: DorvanTool, started fresh in a folder of its own, answers on port 81 as
its base tree makes it; python3 peers (tests/peers/qop_peer.py's codec) talk to it over loopback TCP.

- The Administrator reads :Net.LAN with its records (ReadQOD flags 0x80) and writes them back into :Net with
  the replace flag (WriteQOD 0x20): the LAN carries the very session, so the write is refused (status 3) and
  the program goes on serving.
- A random round of WriteQODs as the Administrator: subtrees of :Net, :System and :vexo read with their
  records, some bytes changed, written with or without the replace flag under one of those nodes.
- 100 peers that never log in each send the fragments of a message that never ends: each is refused after a
  few KB, and the program's memory does not grow with what they send.
- The total of the messages being received is capped by the settings ([TELECOM] QOPReceiveTotal, 1 MB here):
  a second logged-in peer's message past it is answered Busy (1) while the first holds most of it.
At the end the program quits on SIGTERM with no report of the sanitizers.

    qop_program_road.py <DorvanTool executable> [rounds]

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81), so it needs root;
exit 77 (skipped, with the reason) where it cannot run.
"""

import os
import random
import shutil
import socket
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import qop_peer  # noqa: E402  (the peers' codec, written from the frame format)
from program_runner import Program, in_own_namespace  # noqa: E402

PORT = 81


class Client:
    """One QOP connection to the program with the peers' codec."""

    def __init__(self, name="ROAD"):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=10)
        self.sock.setblocking(False)
        self.closed = False
        self.link = qop_peer.Link(self.read, self.write, 1024)
        self.peer = qop_peer.Peer(self.link, name)

    def read(self, timeout):
        import select
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return b""
        try:
            data = self.sock.recv(65536)
        except (BlockingIOError, ConnectionResetError):
            data = b""
            self.closed = True
        if not data:
            self.closed = True
        return data

    def write(self, data):
        self.sock.setblocking(True)
        try:
            self.sock.sendall(data)
        except OSError:
            self.closed = True
        self.sock.setblocking(False)

    def request(self, code, body, timeout=15.0):
        """The answer to one request (None on time-out or when the link closed)."""
        peer = self.peer
        peer.sequence = (peer.sequence + 1) & 15
        self.link.send(bytes([code * 16 + peer.sequence]) + body)
        until = time.time() + timeout
        while time.time() < until and not self.closed:
            for message in self.link.messages(0.05):
                got_code, seq = message[0] >> 4, message[0] & 15
                if got_code in (8, 1, 2, 3, 4, 9):
                    peer.serve(message)
                elif seq == peer.sequence:
                    return message
        return None

    def login(self, password):
        answer = self.request(8, qop_peer.pstr("ROAD") + qop_peer.pstr("Admin:" + password) + qop_peer.pstr(""))
        if answer is None or answer[0] >> 4 != 11:
            return False
        _, pos = qop_peer.read_pstr(answer, 1)
        return pos < len(answer) and answer[pos] == 0

    def read_records(self, path, flags=0x80):
        answer = self.request(1, bytes([flags]) + qop_peer.pstr(path))
        if answer is None or answer[0] >> 4 != 14:
            return None
        return answer[2:]

    def write_qod(self, parent, records, flags):
        answer = self.request(2, bytes([flags]) + qop_peer.pstr(parent) + records)
        if answer is None or answer[0] >> 4 != 15:
            return None
        return answer[1]

    def fragments(self, header, size, total, stop_on_answer=True):
        """Fragments of a message that never ends (more bit on each); the first answer, if any came."""
        number, sent = 0, 0
        while sent < total and not self.closed:
            payload = bytearray(b"x" * size)
            if number == 0:
                payload[0] = header
            if number <= 63:
                head = bytes([0x80 | number])
            else:
                head = bytes([0xC0 | ((number >> 16) & 0x3F), (number >> 8) & 0xFF, number & 0xFF])
            fragment = head + bytes(payload)
            crc = qop_peer.crc16(fragment)
            self.write(qop_peer.stuff(fragment + bytes([crc & 0xFF, crc >> 8])))
            number += 1
            sent += size
            if stop_on_answer:
                for message in self.link.messages(0.0):
                    if message[0] >> 4 in (11, 15):
                        return message
        until = time.time() + 3
        while stop_on_answer and time.time() < until and not self.closed:
            for message in self.link.messages(0.05):
                if message[0] >> 4 in (11, 15):
                    return message
        return None

    def all_read(self):
        """Every byte sent has left this side and the program has read it out of its own receive queue (the
        loopback connection's line in /proc/net/tcp of the test's namespace)."""
        import fcntl
        import struct
        import termios
        if struct.unpack("i", fcntl.ioctl(self.sock, termios.TIOCOUTQ, b"\0\0\0\0"))[0] != 0:
            return False
        local = "%08X:%04X" % (0x0100007F, self.sock.getsockname()[1])
        with open("/proc/net/tcp") as table:
            for line in table.readlines()[1:]:
                fields = line.split()
                # The program's end: its remote address is this socket's local one.
                if fields[2] == local:
                    return int(fields[4].split(":")[1], 16) == 0
        return False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def names_below(client, path, depth):
    """The paths of the subtree's nodes down to the depth (shallow reads with records)."""
    out = [path]
    if depth == 0:
        return out
    records = client.read_records(path, 0xC0)
    if records is None:
        return out
    pos, first = 0, True
    while pos < len(records):
        try:
            _, name, _, pos = qop_peer.read_record(records, pos)
        except (IndexError, ValueError):
            break
        if first:
            first = False
            continue
        if name:
            out += names_below(client, path + "." + name, depth - 1)
    return out


def road(exe, rounds):
    work = tempfile.mkdtemp(prefix="qop-road-")
    program = Program(exe, os.path.join(work, "program"))
    program.write_settings("[TELECOM]\nQOPReceiveTotal=1\n")
    program.start(env={"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:quarantine_size_mb=16"})
    clients = []
    try:
        password = program.wait_line(r'with the password (\S+) \(').group(1)
        program.wait_line("answers on")

        admin = Client()
        clients.append(admin)
        assert admin.login(password), "the Administrator logs in"

        # The LAN written back over itself: refused, the session and the program go on.
        lan = admin.read_records(":Net.LAN")
        assert lan, "ReadQOD :Net.LAN with records"
        replaced = admin.write_qod(":Net", lan, 0x20)
        assert replaced == 3, "the replace of the LAN carrying the session is refused (answer %r)" % (replaced,)
        assert program.alive(), program.output()
        assert admin.read_records(":Net.LAN", 0) is not None, "the session still serves"

        # A random round of WriteQODs as the Administrator.
        rng = random.Random(20261216)
        paths = []
        for top in (":Net", ":System", ":vexo"):
            paths += names_below(admin, top, 2)
        parents = [p for p in paths if p.count(".") <= 1]
        answered, statuses = 0, {}
        for n in range(rounds):
            if admin.closed:
                admin.close()
                admin = Client()
                clients.append(admin)
                if not admin.login(password):
                    print("the Administrator's login failed after round %d: the round stops there" % n)
                    break
            source = rng.choice(paths)
            records = admin.read_records(source)
            if not records:
                continue
            records = bytearray(records)
            if rng.random() < 0.4:
                for _ in range(rng.randint(1, 4)):
                    records[rng.randrange(len(records))] = rng.randrange(256)
            if rng.random() < 0.2:
                del records[rng.randrange(len(records)):]
            status = admin.write_qod(rng.choice(parents), bytes(records), rng.choice((0x20, 0x20, 0x00)))
            if status is not None:
                answered += 1
                statuses[status] = statuses.get(status, 0) + 1
            assert program.alive(), "round %d (%s): %s" % (n, source, program.output()[-6000:])
        assert answered > rounds // 2, "answered %d of %d" % (answered, rounds)
        print("random round: %d paths, statuses %s" % (len(paths), sorted(statuses.items())))
        admin.close()

        # 100 strangers, each sending fragments of a message without end.
        before = program.rss_kb()
        strangers = []
        for _ in range(100):
            strangers.append(Client("STRANGER"))
        clients += strangers
        refused = 0
        for client in strangers:
            answer = client.fragments(0x26, 2000, 1024 * 1024)
            if answer is not None and answer[0] == 0xF6 and answer[1] == 3:
                refused += 1
        after = program.rss_kb()
        assert refused == 100, "%d of 100 strangers refused" % refused
        assert after - before < 25 * 1024, "the strangers held %d KB" % (after - before)
        print("100 strangers, each with a message of up to 1 MB, refused; the program grew by %d KB" % (after - before))
        for client in strangers:
            client.close()

        # The total of the messages being received: 1 MB here.
        first, second = Client(), Client()
        clients += [first, second]
        assert first.login(password) and second.login(password)
        assert first.fragments(0x27, 30000, 900 * 1000, stop_on_answer=False) is None
        program.wait_until("the first message's 900 KB read by the program", first.all_read)
        answer = second.fragments(0x28, 30000, 300 * 1000)
        assert answer is not None and answer[0] == 0xF8 and answer[1] == 1, "Busy past the total: %r" % (answer,)
        first.close()
        assert second.read_records(":Net.LAN", 0) is not None, "the second peer is still served"

        assert program.alive(), program.output()
        code = program.stop()
        text = program.output()
        assert "AddressSanitizer" not in text and "runtime error" not in text, text[-8000:]
        assert code == 0, "the program ended with %s\n%s" % (code, text[-4000:])
        print("qop program road: the replace refused, %d random writes answered, the strangers refused, "
              "the total held" % answered)
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        time.sleep(2)
        print("---- program\n%s" % program.output()[-8000:])
        return 1
    finally:
        for client in clients:
            client.close()
        program.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    in_own_namespace()
    return road(os.path.abspath(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) == 3 else 300)


if __name__ == "__main__":
    sys.exit(main())
