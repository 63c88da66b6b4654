#!/usr/bin/python3
"""The Brant station's road: DorvanTool, made a Brant station by its settings file ([PLATFORM] SoftKind=1),
is the slave of tests/peers/kelbus_modules.py acting as master on a socat pseudo-terminal pair (the
program's COM1). The master finds the station (row 37: kind 0x87, two serial channels) and accepts it; the
station's BRANT site, made at start, logs in over its COM1 (a TRSII line) to tests/peers/trsii_unit.py,
which the master relays serial channel 1 to (a second pty pair); bytes the master sends on channel 2 (bit 7
of the block's header) reach the site's COM2, whose port is attached (header bits 5 and 0 in the answers).

    brant_slave_road.py <DorvanTool executable>

Runs in a network namespace of its own (the program's base tree listens on ports 80, 21, 23 and 81), so it
needs root; exit 77 (skipped, with the reason) where it cannot run.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "peers")
PYTHON = "/usr/bin/python3"
DEADLINE = 90.0


def skip(reason):
    print("brant slave road skipped: " + reason)
    sys.exit(77)


class Process:
    def __init__(self, name, argv, folder, cwd=None):
        self.name = name
        self.path = os.path.join(folder, name + ".out")
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(argv, stdout=self.out, stderr=subprocess.STDOUT, cwd=cwd)

    def text(self):
        self.out.flush()
        with open(self.path, "rb") as f:
            return f.read().decode("latin-1")

    def said(self, text):
        return text in self.text()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


def pty_pair(work, name, processes):
    a, b = os.path.join(work, name + "A"), os.path.join(work, name + "B")
    processes.append(Process("socat-" + name, ["socat", "-b65536", "pty,raw,echo=0,link=" + a,
                                              "pty,raw,echo=0,link=" + b], work))
    for _ in range(500):
        if os.path.exists(a) and os.path.exists(b):
            return a, b
        time.sleep(0.01)
    raise RuntimeError("socat made no pty pair")


def wait_for(what, check, processes):
    until = time.monotonic() + DEADLINE
    while time.monotonic() < until:
        if check():
            return
        for p in processes:
            if p.proc.poll() is not None and not p.name.startswith("socat"):
                break
        time.sleep(0.05)
    raise AssertionError("never saw: " + what)


def road(exe):
    work = tempfile.mkdtemp(prefix="brant-road-")
    processes = []
    try:
        program = os.path.join(work, "program")
        os.makedirs(os.path.join(program, "Param"), mode=0o700)
        shutil.copy(exe, os.path.join(program, "DorvanTool"))
        bus_program, bus_master = pty_pair(work, "bus", processes)
        line_master, line_unit = pty_pair(work, "line", processes)
        with open(os.path.join(program, "Param", "Dorvan-Tool.INI"), "w") as f:
            f.write("[PLATFORM]\nSoftKind=1\n[TELECOM]\nCOM1=%s\n" % bus_program)
        os.chmod(os.path.join(program, "Param", "Dorvan-Tool.INI"), 0o600)

        unit = Process("unit", [PYTHON, os.path.join(PEERS, "trsii_unit.py"), "pty", line_unit, "--ident=BRANT1",
                                "--kind=7", "--ref=96", "--password=.", "--lifetime=300"], work)
        processes.append(unit)
        wait_for("the unit READY", lambda: unit.said("READY"), processes)
        station = Process("DorvanTool", [os.path.join(program, "DorvanTool"), "--headless"], work, cwd=program)
        processes.append(station)
        master = Process("master", [PYTHON, os.path.join(PEERS, "kelbus_modules.py"), bus_master, "--master", "0x999",
                                    "--period", "30", "--master-bridge", "1:" + line_master,
                                    "--master-send", "2:" + b"to COM2\r".hex()], work)
        processes.append(master)

        # The master finds the station as row 37 (two serial channels, kind 0x87) and accepts it.
        wait_for("FOUND 0 ... 02 87 00", lambda: master.said("FOUND 0 00 00 00 00 00 02 87 00"), processes)
        # The BRANT site's TRSII line on COM1 logs in to the unit with its default password, through the
        # master's blocks, and hears the unit's answers.
        wait_for("the site's ACCES at the unit", lambda: "RX ACCES|.\n" in unit.text(), processes)
        # The site, made with Build set, builds its list of the unit's variables: the session goes on after
        # the login, so the unit's answers came back through the station's blocks.
        wait_for("the site's build asking the unit's resources", lambda: "RX RESS?|0|" in unit.text(), processes)
        assert "RX IDENT?" in unit.text(), unit.text()
        assert any(line.startswith("MCOM 0 1 ") and len(line.split()) > 4 for line in master.text().splitlines())
        # Channel 2, chosen by bit 7: the answers keep it, turn the toggle bit, and say a port is attached.
        def com2_answered():
            for line in master.text().splitlines():
                if line.startswith("MCOM 0 2 "):
                    header = int(line.split()[3], 16)
                    if header & 0xA1 == 0xA1:
                        return True
            return False
        wait_for("a COM2 answer with bits 7, 5 and 0", com2_answered, processes)
        wait_for("the COM2 block taken", lambda: master.said("MTAKEN 0 2 " + " ".join("%02X" % b for b in b"to COM2\r")),
                 processes)
        assert "BADCRC" not in master.text(), master.text()
        assert "BADSUM" not in unit.text(), unit.text()
        print("brant slave road: the station was found, its BRANT site logged in on COM1, COM2 answered")
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        for p in processes:
            print("---- %s\n%s" % (p.name, p.text()[-6000:]))
        return 1
    finally:
        for p in reversed(processes):
            p.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    if os.environ.get("BRANT_ROAD_NAMESPACE") != "1":
        if os.geteuid() != 0:
            skip("it needs root for a network namespace of its own (unshare -n)")
        for tool in ("unshare", "ip", "socat"):
            if shutil.which(tool) is None:
                skip(tool + " is missing")
        env = dict(os.environ, BRANT_ROAD_NAMESPACE="1")
        return subprocess.call(["unshare", "-n", "--", PYTHON, os.path.abspath(__file__), exe], env=env)
    subprocess.check_call(["ip", "link", "set", "lo", "up"])
    return road(exe)


if __name__ == "__main__":
    sys.exit(main())
