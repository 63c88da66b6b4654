#!/usr/bin/python3
"""A scripted remote unit (and the GSM modem behind it) on the far end of a pseudo-terminal, for the
firmware loader's tests.

    loader_unit.py <tty> <role> [option=value ...]

role:
    text    mode 1: answers UpDate with a pong, shows ">" after Reset, acknowledges every line (CR) with ACK
    modem   mode 2: shows its loader prompt ":" after Reset, goes through to its GSM modem on "MOD", the
            modem answers AT commands and takes XModem downloads (checksum variant, 128-byte blocks)
    hex     mode 3: shows ":" after the Driver frame, "OK" to "AP0", acknowledges program frames and checks
            the closing frame's length and CRC against the bytes it was sent
Options:
    pong=good|bad|none      the answer to UpDate
    prompt=1|0              whether the unit shows its prompt (">" or ":")
    nak=<n>                 mode 1 and 3: the n-th line or frame (1-based) is refused once with NAK
    silent=<n>              mode 1 and 3: from the n-th line or frame on, nothing is acknowledged
    version=<text>          the modem's answer to AT+CGMR
    wip=<text>              the modem's answer to AT+WIPCFG=3
    blocknak=<n>            XModem: every block is refused n times before it is taken
    xoff=1                  XModem: XOFF after the first block, XON a little later
    nostart=1               XModem: the modem never asks for the first block
    garbage=1               bytes of noise come before every answer
    seconds=30              how long the unit lives

Written to standard output: "READY" once it listens, "UPDATE <text>", "RESET", "DRIVER", "LINE <text>", "CMD <line>",
"XMODEM <blocks> <sha256 of the data without padding>", "FRAME <address>", "CLOSE <length> <crc ok|bad>",
"CAN" and "NOISE" lines, flushed as they happen; "SILENT" once, when it stops answering for good (a prompt it never
shows, acknowledgements it no longer sends, a download it never starts): nothing it does from then on waits for time.
"""

import hashlib
import os
import select
import sys
import termios
import time
import tty

path, role = sys.argv[1], sys.argv[2]
opts = dict(arg.split("=", 1) for arg in sys.argv[3:])
pong_kind = opts.get("pong", "good")
prompt = opts.get("prompt", "1") == "1"
nak_at = int(opts.get("nak", "0"))
silent_from = int(opts.get("silent", "0"))
version = opts.get("version", "657g00gg.Q2406B 1972992 102208 17:08")
wip = opts.get("wip", "WIP Soft v321")
block_naks = int(opts.get("blocknak", "0"))
xoff = opts.get("xoff") == "1"
no_start = opts.get("nostart") == "1"
garbage = opts.get("garbage") == "1"
deadline = time.time() + float(opts.get("seconds", "30"))

STX, ETX, DLE = 2, 3, 16
SOH, EOT, ACK, NAK, CAN, XON, XOFF, PAD = 1, 4, 6, 0x15, 0x18, 0x11, 0x13, 0x1A

fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd, termios.TCSANOW)


def note(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


silent = False


def fall_silent():
    """From now on the unit answers nothing: said once."""
    global silent
    if not silent:
        silent = True
        note("SILENT")


def send(data):
    if garbage:
        os.write(fd, b"\x00\xfe#!")
    os.write(fd, data)


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(payload):
    crc = crc16(payload)
    body = payload + bytes([crc & 0xFF, crc >> 8])
    out = bytearray([STX])
    for b in body:
        if b in (STX, ETX, DLE):
            out += bytes([DLE, b ^ 0x80])
        else:
            out.append(b)
    out.append(ETX)
    return bytes(out)


def unstuff(body):
    out = bytearray()
    i = 0
    while i < len(body):
        if body[i] == DLE and i + 1 < len(body):
            out.append(body[i + 1] ^ 0x80)
            i += 2
        else:
            out.append(body[i])
            i += 1
    return bytes(out)


buffer = b""
through = False  # mode 2: the unit passes bytes to its modem
count = 0  # lines or frames received
naked = set()
image = bytearray(b"\xff" * 0x20000)
xmodem = None  # the download under way: {"data": bytearray, "expect": n, "refused": n, "blocks": n}


def read_more(timeout=0.05):
    global buffer
    r, _, _ = select.select([fd], [], [], timeout)
    if not r:
        return False
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        # The program closed its end for a moment (it reopens the line at another speed).
        time.sleep(0.05)
        return False
    buffer += chunk
    return True


def answer_ack(kind):
    """ACK, NAK or nothing for the count-th line or frame."""
    if silent_from and count >= silent_from:
        fall_silent()
        return
    if count == nak_at and count not in naked:
        naked.add(count)
        send(bytes([NAK]))
        return
    send(bytes([ACK]))


def unit_frame(payload):
    global count
    crc_ok = crc16(payload) == 0
    payload = payload[:-2]
    if not crc_ok:
        note("BADCRC")
        return
    if payload[3:9] == b"UpDate":
        n = payload[9]
        note("UPDATE " + payload[10:10 + n].decode("latin-1"))
        if pong_kind == "good":
            send(frame(b"\x00\x80\x04Pong"))
        elif pong_kind == "bad":
            send(bytes([STX]) + b"\x00\x80\x04Pong\x12\x34" + bytes([ETX]))
        return
    if payload[3:3 + 19] == b":System.Struc.Reset":
        note("RESET")
        if prompt:
            # The unit restarts (and the program switches its line's speed meanwhile).
            time.sleep(0.4)
            send(b"\r\nDorvan loader\r\n" + (b">" if role == "text" else b":"))
            note("PROMPT")
        else:
            fall_silent()
        return
    if payload[3:3 + 16] == b":Net.Com1.DrvNum":
        note("DRIVER")
        if prompt:
            send(b"\r\nloader:")
        else:
            fall_silent()
        return
    if role == "hex" and len(payload) >= 8:
        address = int.from_bytes(payload[0:4], "big")
        count += 1
        if address == 0xFFFFFFFF:
            length = int.from_bytes(payload[4:8], "big")
            crc = int.from_bytes(payload[8:10], "big")
            ok = crc16(bytes(image[64:64 + length])) == crc
            note("CLOSE %d %s" % (length, "ok" if ok else "bad"))
        else:
            data = payload[4:]
            image[address:address + len(data)] = data
            note("FRAME %d" % address)
        answer_ack(count)
        return
    note("FRAME? " + payload.hex())


def take_frames():
    global buffer
    while True:
        start = buffer.find(bytes([STX]))
        if start < 0:
            return
        end = buffer.find(bytes([ETX]), start + 1)
        if end < 0:
            return
        body = unstuff(buffer[start + 1:end])
        buffer = buffer[end + 1:]
        unit_frame(body)


def take_lines():
    """Mode 1 text lines and the commands of the unit and of the modem."""
    global buffer, count, through, xmodem
    while b"\r" in buffer and xmodem is None:
        raw, buffer = buffer.split(b"\r", 1)
        line = raw.decode("latin-1").strip("\n")
        if STX in raw:
            # A frame cut before its CR-free end: put it back for the frame reader.
            buffer = raw + b"\r" + buffer
            return
        if role == "text":
            count += 1
            note("LINE " + line)
            answer_ack(count)
            continue
        note("CMD " + line)
        upper = line.upper()
        if role == "hex" and upper == "AP0":
            send(b"\r\nOK\r\n")
        elif upper == "MOD":
            through = True
            send(b"\r\nOK\r\n")
        elif not through:
            send(b"\r\nERROR\r\n")
        elif upper == "AT+CGMR":
            send(b"\r\n" + version.encode() + b"\r\n\r\nOK\r\n")
        elif upper == "AT+WIPCFG=3":
            send(b"\r\n" + wip.encode() + b"\r\n\r\nOK\r\n")
        elif upper in ("ATE0;+WOPEN=1", "AT+CFUN=1"):
            send(b"\r\nOK\r\n")
        elif upper == "AT+WDWL":
            send(b"\r\n+WDWL: 0\r\n")
            xmodem = {"data": bytearray(), "expect": 1, "refused": 0, "blocks": 0, "last_nak": 0.0}
            if not no_start:
                send(bytes([NAK]))
                xmodem["last_nak"] = time.time()
            else:
                fall_silent()
        else:
            send(b"\r\nERROR\r\n")


def take_xmodem():
    global buffer, xmodem
    while xmodem is not None and buffer:
        head = buffer[0]
        if head == EOT:
            buffer = buffer[1:]
            data = bytes(xmodem["data"]).rstrip(bytes([PAD]))
            note("XMODEM %d %s" % (xmodem["blocks"], hashlib.sha256(data).hexdigest()))
            xmodem = None
            send(bytes([ACK]))
            return
        if head == CAN:
            buffer = buffer[1:]
            note("CAN")
            xmodem = None
            return
        if head != SOH:
            buffer = buffer[1:]
            continue
        if len(buffer) < 132:
            return
        block, buffer = buffer[:132], buffer[132:]
        number, complement, data, check = block[1], block[2], block[3:131], block[131]
        good = number == xmodem["expect"] % 256 and complement == 255 - number and sum(data) % 256 == check
        if not good:
            note("BADBLOCK %d" % number)
            send(bytes([NAK]))
            continue
        if xmodem["refused"] < block_naks:
            xmodem["refused"] += 1
            send(bytes([NAK]))
            continue
        xmodem["refused"] = 0
        xmodem["data"] += data
        xmodem["blocks"] += 1
        xmodem["expect"] += 1
        if xoff and xmodem["blocks"] == 1:
            send(bytes([XOFF]))
            time.sleep(0.3)
            send(bytes([ACK]))
            time.sleep(0.3)
            send(bytes([XON]))
        else:
            send(bytes([ACK]))


note("READY")
while time.time() < deadline:
    if not read_more():
        continue
    if xmodem is not None:
        take_xmodem()
    take_frames()
    if xmodem is None:
        take_lines()
    if xmodem is not None:
        take_xmodem()
