#!/usr/bin/python3
"""Reads and writes trace files (.TRA) with a codec of its own, written from the file layout (not the
program's code), for the tests that check the program's files byte for byte.

    tra_file.py read <file>                      prints the header fields and one line per record
    tra_file.py write <file> <kind> <period> <title> [date=value ...]

The layout: a 512-byte header (u32 version 1, u8 kind 1/2/3, u8 revision, ShortString[32] caption at 6,
u32 period at 47, ShortString[32] title at 68, zeros elsewhere), then records of 6, 13 or 261 bytes: u8 status,
u32 date (seconds since 1993-01-31), and the value (u8, little-endian double, ShortString[255]); all integers
little-endian.

The read output:
    version=<n> kind=<n> revision=<n> period=<n>
    caption=<text>
    title=<text>
    <status> <date> <value>          one per record; digital 0/1, analog repr(), text as is
"""

import struct
import sys

SIZES = {1: 6, 2: 13, 3: 261}


def short(data, offset, limit):
    n = min(data[offset], limit)
    return data[offset + 1:offset + 1 + n].decode("cp1252")


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 512:
        print("short")
        return
    version, kind, revision = struct.unpack_from("<IBB", data, 0)
    (period,) = struct.unpack_from("<I", data, 47)
    print(f"version={version} kind={kind} revision={revision} period={period}")
    print("caption=" + short(data, 6, 32))
    print("title=" + short(data, 68, 32))
    size = SIZES.get(kind, 0)
    if size == 0:
        return
    for pos in range(512, len(data) - size + 1, size):
        status, date = struct.unpack_from("<BI", data, pos)
        if kind == 1:
            value = str(1 if data[pos + 5] else 0)
        elif kind == 2:
            value = repr(struct.unpack_from("<d", data, pos + 5)[0])
        else:
            value = data[pos + 6:pos + 6 + data[pos + 5]].decode("cp1252")
        print(f"{status} {date} {value}")


def pshort(text, width):
    raw = text.encode("cp1252")[:width]
    return bytes([len(raw)]) + raw + bytes(width - len(raw))


def write(path, kind, period, title, samples):
    header = bytearray(512)
    struct.pack_into("<IB", header, 0, 1, kind)
    struct.pack_into("<I", header, 47, period)
    header[68:68 + 33] = pshort(title, 32)
    out = bytearray(header)
    for sample in samples:
        date, value = sample.split("=", 1)
        record = struct.pack("<BI", 2, int(date))
        if kind == 1:
            record += bytes([1 if value in ("1", "True") else 0])
        elif kind == 2:
            record += struct.pack("<d", float(value))
        else:
            record += pshort(value, 255)
        out += record
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    elif len(sys.argv) >= 6 and sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6:])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
