#!/usr/bin/python3
"""The journal and the push import against strangers, through the program itself: DorvanTool in a fresh folder,
reached on its QOP port (81) by QOP sessions written here with the codec of tests/peers/qop_peer.py, and on its
console (port 23) by a TELNET client.

    journal_doors_road.py <DorvanTool executable>

  - Rights on every road: an installer (level 3) logged in over QOP writes :vexo.JRNL.EventClear and
    :vexo.JRNL.EventMax: both refused (status 3), the events it may not kill stay, EventMax stays; Admin's
    console write of EventMax is taken.
  - A site's first login: a QOP site the installer made without login refuses a block that brings
    "evil:secret" (status 3, its login stays empty) and takes one without login; once its AdoptLogin is on,
    the first login a block brings becomes its own, and "evil:secret" is refused again.
  - A stranger cannot empty the journal: 8 connections from one address push blocks of an unknown sender as
    fast as they are answered for 2 s (hundreds a second): every block is refused, the journal gains one or
    two events, and every event it held before is still there; the address is then slowed down as failed
    logins are (Admin's login from it is refused), while Admin from another address logs in.

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81, and the test uses
several loopback addresses), so it needs root; exit 77 (skipped, with the reason) where it cannot run.
"""

import os
import select
import shutil
import socket
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left beside the peers
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "peers"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import qop_peer  # noqa: E402  (the peers folder is put on the path above)
from program_runner import Console, Program, in_own_namespace  # noqa: E402

QOP_PORT = 81
CONSOLE_PORT = 23
USER_CLASS = 10
QOP_SITE_CLASS = 621


class Session:
    """A QOP session from a loopback address of its own choosing, answers read in this process."""

    def __init__(self, source, name="PEER"):
        self.sock = socket.create_connection(("127.0.0.1", QOP_PORT), timeout=10, source_address=(source, 0))
        self.sock.setblocking(False)
        self.closed = False

        def read(timeout):
            ready, _, _ = select.select([self.sock], [], [], timeout)
            if not ready:
                return b""
            try:
                data = self.sock.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                self.closed = True
            return data

        def write(data):
            self.sock.setblocking(True)
            self.sock.sendall(data)
            self.sock.setblocking(False)

        self.peer = qop_peer.Peer(qop_peer.Link(read, write, 1024), name)

    def status(self, answer):
        return None if answer is None or len(answer) < 2 else answer[1]

    def ping(self, login):
        answer = self.peer.request(8, qop_peer.pstr(self.peer.name) + qop_peer.pstr(login) + qop_peer.pstr(""), "ping")
        if answer is None:
            return None
        _, pos = qop_peer.read_pstr(answer, 1)
        return answer[pos] if pos < len(answer) else None

    def write(self, path, kind, text):
        return self.status(self.peer.request(4, qop_peer.pstr(path) + qop_peer.value_record(kind, text), "write"))

    def read(self, path):
        answer = self.peer.request(3, qop_peer.pstr(path), "read")
        if answer is None or answer[0] >> 4 != 13:
            return None
        kind, _, text, _ = qop_peer.read_record(answer, 1)
        return bytes.fromhex(text).decode("latin-1") if kind == 8 else text

    def create(self, parent, code, name):
        body = bytes([1]) + code.to_bytes(4, "little") + qop_peer.pstr(parent) + qop_peer.pstr(name)
        return self.status(self.peer.request(9, body, "create"))

    def block(self, text, timeout=15.0):
        data = text.encode("latin-1")
        body = qop_peer.pstr("QOPImport") + bytes([0x38]) + len(data).to_bytes(4, "big") + data
        return self.status(self.peer.request(4, body, "block", timeout))

    def close(self):
        self.sock.close()


def header(identity, login):
    return "%s\t%s\t15\t3600\tFalse\t\r" % (identity, login)


def console_write(password, path, value):
    """Admin's console: NOD <path> <value>; whether the console took the write."""
    console = Console(password)
    try:
        answer = console.command("NOD %s %s" % (path, value))
    finally:
        console.close()
    return "OK!" in answer.split("Read ")[0]


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def road(exe):
    work = tempfile.mkdtemp(prefix="journal-doors-")
    program = Program(exe, os.path.join(work, "program")).start()
    try:
        password = program.wait_line(r'log in as "Admin" with the password (\S+) ').group(1)
        program.wait_until("the QOP port", lambda: port_open(QOP_PORT))
        program.wait_until("the console port", lambda: port_open(CONSOLE_PORT))

        admin = Session("127.0.0.1", "ADMIN")
        expect(admin.ping("Admin:" + password) == 0, "Admin's QOP login")
        # An installer, as the users page would make one: level 3, no journal groups.
        expect(admin.create(":System.User", USER_CLASS, "Ivan") == 0, "the user Ivan made")
        for path, kind, text in ((":System.User.Ivan.Identity", "string", "Ivan"),
                                 (":System.User.Ivan.PSW", "string", "IvanSecret2026"),
                                 (":System.User.Ivan.Kind", "long", "3")):
            expect(admin.write(path, kind, text) == 0, "Admin writes " + path)
        admin.write(":System.User.Ivan", "bool", "1")  # enabled (a new user may be already)

        # A stranger knocks once (from an address of its own): the journal holds its note, an event no
        # journal group of the installer meets.
        stranger = Session("127.0.0.5", "STRANGER")
        stranger.ping("")
        expect(stranger.block(header("STRANGER", "x:y")) == 3, "an unknown sender refused")
        stranger.close()
        count = int(admin.read(":vexo.JRNL.EventCount"))
        expect(count >= 1, "the journal holds events (%d)" % count)

        # ---- rights on every road
        ivan = Session("127.0.0.2", "IVAN")
        expect(ivan.ping("Ivan:IvanSecret2026") == 0, "Ivan's QOP login (%s)" % ", ".join(
            "%s=%s" % (name, admin.read(":System.User.Ivan" + name)) for name in ("", ".Identity", ".Kind")))
        expect(ivan.write(":vexo.JRNL.EventClear", "bool", "1") == 3, "the installer's clear refused")
        expect(int(admin.read(":vexo.JRNL.EventCount")) >= count, "the events it may not kill stay")
        expect(ivan.write(":vexo.JRNL.EventMax", "long", "1") == 3, "the installer's EventMax refused")
        expect(admin.read(":vexo.JRNL.EventMax") == "1000", "EventMax unchanged")
        ivan.close()
        expect(console_write(password, ":vexo.JRNL.EventMax", "1500"), "Admin's console write of EventMax")
        expect(admin.read(":vexo.JRNL.EventMax") == "1500", "EventMax from Admin's console")

        # ---- a site's first login is the installer's
        expect(admin.create(":vexo.RESS", QOP_SITE_CLASS, "PLANT") == 0, "the QOP site made")
        for path, text in ((":vexo.RESS.PLANT.Identity", "PLANT"), (":vexo.RESS.PLANT.Title", "PLANT")):
            expect(admin.write(path, "string", text) == 0, "Admin writes " + path)
        admin.write(":vexo.RESS.PLANT", "bool", "1")
        publisher = Session("127.0.0.6", "PLANT")
        publisher.ping("")
        expect(publisher.block(header("PLANT", "evil:secret")) == 3, "a login brought to a site without one refused")
        expect(admin.read(":vexo.RESS.PLANT.Login") == "", "the site's login stays empty")
        expect(publisher.block(header("PLANT", "")) == 0, "the publisher without login taken")
        expect(admin.write(":vexo.RESS.PLANT.AdoptLogin", "bool", "1") == 0, "AdoptLogin switched on")
        expect(publisher.block(header("PLANT", "pub:Secret7")) == 0, "the first login adopted")
        expect(admin.read(":vexo.RESS.PLANT.Login") == "pub", "the adopted login")
        expect(admin.read(":vexo.RESS.PLANT.AdoptLogin") == "False", "adoption is for the first login only")
        expect(publisher.block(header("PLANT", "evil:secret")) == 3, "another login refused")
        expect(publisher.block(header("PLANT", "pub:Secret7")) == 0, "the publisher's login taken")
        publisher.close()

        # ---- a stranger cannot empty the journal
        count_before = int(admin.read(":vexo.JRNL.EventCount"))
        export = admin.read(":vexo.JRNL.Export")
        before = export.split("\r\n")[1:] if export is not None else []
        flood = [Session("127.0.0.9", "FLOOD%d" % i) for i in range(8)]
        for s in flood:
            s.ping("")
        sent, refused = 0, 0
        end = time.monotonic() + 2.0
        pending = {}
        for s in flood:
            s.peer.sequence = (s.peer.sequence + 1) & 15
            data = header("NOBODY", "nobody:guess").encode("latin-1")
            s.body = qop_peer.pstr("QOPImport") + bytes([0x38]) + len(data).to_bytes(4, "big") + data
            s.peer.link.send(bytes([4 * 16 + s.peer.sequence]) + s.body)
            pending[s] = True
            sent += 1
        # Each connection sends its next block as soon as the last one is answered.
        while time.monotonic() < end:
            for s in flood:
                for message in s.peer.link.messages(0.0):
                    if message[0] >> 4 == 15:
                        refused += 1 if message[1] == 3 else 0
                        s.peer.sequence = (s.peer.sequence + 1) & 15
                        s.peer.link.send(bytes([4 * 16 + s.peer.sequence]) + s.body)
                        sent += 1
            select.select([s.sock for s in flood], [], [], 0.01)
        # The flooding address is slowed down as failed logins are: a good login from it is refused.
        late = Session("127.0.0.9", "LATE")
        expect(late.ping("Admin:" + password) != 0, "Admin's login from the flooding address refused")
        late.close()
        for s in flood:
            s.close()
        expect(program.alive(), "the program lives")
        expect(refused >= 100, "hundreds of blocks a second answered (%d refused of %d sent)" % (refused, sent))
        gained = int(admin.read(":vexo.JRNL.EventCount")) - count_before
        expect(0 < gained <= 3, "the flood is one or two journal events, not %d" % gained)
        export = admin.read(":vexo.JRNL.Export")
        after = export.split("\r\n")[1:] if export is not None else []
        for line in before:
            expect(line in after, "an event the journal held before the flood is gone: %r" % line)
        again = Session("127.0.0.3", "ADMIN2")
        expect(again.ping("Admin:" + password) == 0, "Admin's login from another address")
        again.close()
        admin.close()
        print("journal doors road: rights held on QOP and the console, a site's first login was the installer's, "
              "%d refused blocks made %d journal events" % (refused, gained))
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        print("---- program\n" + program.output()[-6000:])
        return 1
    finally:
        program.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    in_own_namespace()
    return road(os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
