#!/usr/bin/python3
"""An independent reader of the operating control's synchronised-file pieces.

Split file: a 133-byte header, then the piece's data. Header, little-endian: offset (signed 32) at 0, a reserved
byte at 4, start date (32) at 5, end date (32) at 9, kind (8) at 13, 119 reserved bytes.
Index file: records of 143 bytes in order: position of the data in the local file (unsigned 32), data length
(32), the 133-byte header, CRC-16/MODBUS of at most the first 10240 data bytes (16). A short tail is no record.

  split_file.py split <file>            offset start end kind length
  split_file.py index <index> <local>   one line per record: position length offset start end kind crc good|bad
  split_file.py crc <hex bytes>         the CRC-16/MODBUS of the bytes, 4 hex digits
"""
import struct
import sys

HEADER = 133
RECORD = 143
SPAN = 10240


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def header_text(raw):
    offset, _reserved, start, end, kind = struct.unpack_from("<iBIIB", raw, 0)
    return f"{offset} {start} {end} {kind}"


def main(argv):
    if len(argv) == 3 and argv[1] == "split":
        with open(argv[2], "rb") as f:
            raw = f.read()
        if len(raw) < HEADER:
            print("short")
            return 1
        print(f"{header_text(raw)} {len(raw) - HEADER}")
        return 0
    if len(argv) == 4 and argv[1] == "index":
        with open(argv[2], "rb") as f:
            index = f.read()
        with open(argv[3], "rb") as f:
            local = f.read()
        for at in range(0, len(index) - RECORD + 1, RECORD):
            position, length = struct.unpack_from("<II", index, at)
            (crc,) = struct.unpack_from("<H", index, at + 8 + HEADER)
            data = local[position:position + length]
            good = len(data) == length and crc16_modbus(data[:SPAN]) == crc
            print(f"{position} {length} {header_text(index[at + 8:at + 8 + HEADER])} {crc:04x} "
                  f"{'good' if good else 'bad'}")
        return 0
    if len(argv) == 3 and argv[1] == "crc":
        print(f"{crc16_modbus(bytes.fromhex(argv[2])):04x}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
