#!/usr/bin/python3
"""Writes journal files of the program's format with a codec of its own (not the program's), for the fuzz
seeds and the tests that give the program a journal to read.

    jrnl_file.py <file> [event ...]     an event: id|dateOrg|url|site|caption|state|kind[|groups]

The file: "DORVAN-JRNL 1\\n", then entries of a 32-bit big-endian length, the bytes (the operation first)
and their CRC-32 (zlib's)."""

import struct
import sys
import zlib

MAGIC = b"DORVAN-JRNL 1\n"


def pstr(text):
    data = text.encode("cp1252")[:255]
    return bytes([len(data)]) + data


def attrib_set(ids):
    words = [0] * 32
    for i in ids:
        words[i // 32] |= 1 << (i % 32)
    return b"".join(struct.pack(">I", w) for w in words)


def event_payload(id_, date_rec, date_org, url, site, caption, state, kind, groups=(), family=-1, zones="",
                  klass=0, diff=True, todo="", ack_groups=(), ack_info="", action=""):
    return (b"I" + struct.pack(">iII", id_, date_rec, date_org) + pstr(url) + pstr(site) + pstr(caption)
            + pstr(state) + bytes([kind]) + attrib_set(groups) + struct.pack(">h", family) + pstr(zones)
            + struct.pack(">h", klass) + bytes([1 if diff else 0]) + pstr(todo) + attrib_set(ack_groups)
            + pstr(ack_info) + pstr(action))


def entry(payload):
    return struct.pack(">I", len(payload)) + payload + struct.pack(">I", zlib.crc32(payload) & 0xFFFFFFFF)


def update_payload(id_, ack_groups, ack_info):
    return b"U" + struct.pack(">i", id_) + attrib_set(ack_groups) + pstr(ack_info)


def kill_payload(id_):
    return b"K" + struct.pack(">i", id_)


def purge_payload(url):
    return b"P" + pstr(url)


def max_id_payload(id_):
    return b"N" + struct.pack(">i", id_)


def main():
    path = sys.argv[1]
    out = MAGIC
    for spec in sys.argv[2:]:
        f = spec.split("|")
        groups = [int(g) for g in f[7].split(",")] if len(f) > 7 and f[7] else [1]
        out += entry(event_payload(int(f[0]), int(f[1]), int(f[1]), f[2], f[3], f[4], f[5], int(f[6]), groups))
    with open(path, "wb") as file:
        file.write(out)


if __name__ == "__main__":
    main()
