#!/usr/bin/python3
"""A scripted Hayes modem on the far end of a pseudo-terminal, for the modem driver's tests.

    fake_modem.py <tty> <kind> [option=value ...]

kind: "gsm" (a GSM modem with a SIM, SMS storage and GPRS) or "pstn" (a switched-line modem).
Options:
    pin=1234         the SIM's PIN ("" : the SIM asks for none)
    puk=1            the SIM is blocked and asks for its PUK
    dial=connect     answer to ATD: connect (OK to a dial string ending with ";"), busy, noanswer, silent
    greeting=<text>  after CONNECT the far end sends this text, then writes what comes back as "DATA <bytes>"
    centre=tap|ucp   after CONNECT a paging centre (pager_centres.py) holds the conversation until the
                     terminal's "+++"; its own options (password=, parity=, nak=, ...) come with the modem's
    pc=<requests>    after CONNECT a supervision PC (trsii_client.py) asks these TRSII requests, separated by
                     ";" (fields with "|" for TAB), writing "TX", "RX", "DONE" lines; pchold=<s> holds the
                     line that long after the last answer and writes "ENQ <n>", the keep-alive bytes counted
    slow=1           answers go out in small pieces with pauses between them
    unsolicited=1    unsolicited lines (+CMTI, +CREG) come between answers
    sms=<hex>,<hex>  PDUs stored on the SIM at indexes 1, 2, ... (an empty one leaves the slot empty)
    gprsclass=B      the GPRS class the modem reports
    csq=20           the signal strength "+CSQ" reports
    seconds=20       how long the modem lives
    baud=<n>         the line is as slow as one of n baud (ten bits a byte): what the modem reads counts as
                     arrived once its bytes would have crossed the line, what it sends leaves after its bytes'
                     time; a paging centre paces its conversation the same way and tells its figures
    ring=<file>      a call comes in each time this file appears (the test makes it once the driver is idle;
                     the modem removes it): "RING", then "CONNECT 9600" as a modem set to answer does, and a
                     remote unit (autoconf_caller.py) holds the call until the terminal's "+++"; its own options
                     (product=, identity=, speak=, ...) come with the modem's. Written as "RING"

Every command line it takes is written to standard output as "CMD <line>", every PDU sent with
"+CMGS" as "PDU <hex>", every deletion as "DEL <index>"; the test reads them when the modem ends.
"""

import os
import select
import sys
import termios
import time
import tty

path, kind = sys.argv[1], sys.argv[2]
opts = dict(arg.split("=", 1) for arg in sys.argv[3:])
pin = opts.get("pin", "")
slow = opts.get("slow") == "1"
unsolicited = opts.get("unsolicited") == "1"
dial_answer = opts.get("dial", "connect")
sims = [p for p in opts.get("sms", "").split(",")] if opts.get("sms") else []
storage = {i + 1: pdu for i, pdu in enumerate(sims) if pdu}
capacity = 10
locked = bool(pin) or opts.get("puk") == "1"
gprs_class = opts.get("gprsclass", "B")
csq = opts.get("csq", "20")
deadline = time.time() + float(opts.get("seconds", "20"))
baud = int(opts.get("baud", "0"))

fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd, termios.TCSANOW)
out = sys.stdout


def pace(count):
    if baud > 0:
        time.sleep(count * 10.0 / baud)


def say(text):
    data = text.encode("latin-1")
    pace(len(data))
    if slow:
        # Pieces of three bytes with a pause: the driver must put lines together.
        for i in range(0, len(data), 3):
            os.write(fd, data[i:i + 3])
            time.sleep(0.01)
    else:
        os.write(fd, data)


def answer(*lines):
    for line in lines:
        say("\r\n" + line + "\r\n")


def note(text):
    out.write(text + "\n")
    out.flush()


count = 0
buffer = b""
def incoming_call():
    global buffer
    os.remove(opts["ring"])
    note("RING")
    answer("RING")
    time.sleep(0.05)
    answer("CONNECT 9600")
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import autoconf_caller
    buffer = autoconf_caller.call(fd, opts, note) + buffer


while time.time() < deadline:
    r, _, _ = select.select([fd], [], [], 0.05)
    if not r:
        if "ring" in opts and os.path.exists(opts["ring"]):
            incoming_call()
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    pace(len(chunk))
    buffer += chunk
    while b"\r" in buffer:
        raw, buffer = buffer.split(b"\r", 1)
        line = raw.decode("latin-1").strip("\n\x1a ")
        if line.startswith("+++") and line != "+++":
            # The escape, then the next command after the guard time.
            answer("OK")
            line = line[3:]
        if not line:
            continue
        if line == "+++":
            answer("OK")
            continue
        note("CMD " + line)
        count += 1
        if unsolicited and count % 3 == 0:
            answer('+CMTI: "SM",1', "+CREG: 1")
        upper = line.upper()
        if upper in ("ATH", "ATZ", "ATZ0", "ATE0", "ATV1", "AT+CMEE=1", "AT&D0", "AT+CMGF=0", "AT+CGATT=0",
                     "AT+CGATT=1", "AT+CGREG=0") or upper.startswith("ATS") or upper.startswith("AT&K"):
            answer("OK")
        elif upper == "AT+CPIN?":
            if kind != "gsm":
                answer("ERROR")
            elif opts.get("puk") == "1":
                answer("+CPIN: SIM PUK", "OK")
            else:
                answer("+CPIN: SIM PIN" if locked else "+CPIN: READY", "OK")
        elif upper.startswith("AT+CPIN="):
            if upper[8:] == pin and opts.get("puk") != "1":
                locked = False
                answer("OK")
            else:
                answer("+CME ERROR: 16")
        elif upper == "AT+GMM":
            # A model name that holds answer words: only whole lines are answers.
            answer("FAKE OK RING CONNECT MODEM", "OK")
        elif upper == "ATI3":
            answer("REL 1.0 ERROR FREE", "OK")
        elif upper.startswith("AT+CSCA="):
            answer("OK")
        elif upper == "AT+CGCLASS?":
            answer('+CGCLASS: "%s"' % gprs_class, "OK")
        elif upper.startswith("AT+CGDCONT="):
            answer("OK")
        elif upper == "AT+CGREG?":
            answer("+CGREG: 0,1", "OK")
        elif upper == "AT+CSQ":
            answer("+CSQ: %s,99" % csq, "OK")
        elif upper == "AT+CPMS?":
            n = len(storage)
            answer('+CPMS: "SM",%d,%d,"SM",%d,%d,"SM",%d,%d' % (n, capacity, n, capacity, n, capacity), "OK")
        elif upper.startswith("AT+CMGF=0;+CMGR="):
            index = int(upper.split("=")[-1])
            if index in storage:
                pdu = storage[index]
                answer("+CMGR: 0,,%d" % (len(pdu) // 2 - 1), pdu, "OK")
            else:
                answer("OK")
        elif upper.startswith("AT+CMGD="):
            index = int(upper.split("=")[-1])
            storage.pop(index, None)
            note("DEL %d" % index)
            answer("OK")
        elif upper.startswith("AT+CMGF=0;+CMGS="):
            say("\r\n> ")
            pdu = b""
            end = time.time() + 5
            while b"\x1a" not in pdu and time.time() < end:
                r, _, _ = select.select([fd], [], [], 0.05)
                if r:
                    pdu += os.read(fd, 4096)
            text, _, rest = pdu.partition(b"\x1a")
            buffer = rest + buffer
            note("PDU " + text.decode("latin-1").strip())
            note("LEN " + upper.split("=")[-1])
            answer("+CMGS: 7", "OK")
        elif upper.startswith("ATD"):
            if dial_answer == "connect" and upper.endswith(";"):
                # A voice call (a pager's dial string): the digits are keyed and the modem is back in
                # command state.
                answer("OK")
            elif dial_answer == "connect":
                answer("CONNECT 9600")
                if "centre" in opts:
                    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
                    import pager_centres
                    buffer = pager_centres.serve(opts["centre"], fd, opts, note) + buffer
                    continue
                if "pc" in opts:
                    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
                    import trsii_client

                    def receive(until, fd=fd):
                        r, _, _ = select.select([fd], [], [], max(0.0, min(until - time.time(), 0.2)))
                        if not r:
                            return b""
                        try:
                            return os.read(fd, 4096)
                        except OSError:
                            return None

                    time.sleep(0.05)
                    buffer = trsii_client.converse(lambda data: os.write(fd, data), receive,
                                                   [r for r in opts["pc"].split(";") if r], note=note,
                                                   hold=float(opts.get("pchold", "0"))) + buffer
                    continue
                if "greeting" in opts:
                    time.sleep(0.05)
                    os.write(fd, opts["greeting"].encode("latin-1"))
                    got = b""
                    end = time.time() + 5
                    while time.time() < end and not got.endswith(b"\n"):
                        r, _, _ = select.select([fd], [], [], 0.05)
                        if r:
                            got += os.read(fd, 4096)
                    note("DATA " + got.decode("latin-1").strip())
            elif dial_answer == "busy":
                answer("BUSY")
            elif dial_answer == "noanswer":
                answer("NO ANSWER")
        else:
            answer("ERROR")
