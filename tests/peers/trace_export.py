#!/usr/bin/python3
"""Reads a trace export text of the operating control with a reader of its own.

    trace_export.py read <file>

The export: lines ended by CR alone (a line feed anywhere is an error); an optional title line "<date word>
TAB <caption> [TAB Info.]"; then "DD/MM/YYYY hh:mm:ss TAB <value> [TAB <info>]" per record, the value a number
with a decimal comma or a text. Prints, like tra_file.py's record lines but without the status:
    title=<caption>[ info]         when there is a title line
    <trace time> <value>           trace time: seconds since 1993-01-31 00:00; numbers as Python floats
    info=<text>                    after a record line that carries an info field
"""
import datetime
import sys

EPOCH = datetime.datetime(1993, 1, 31)


def value_text(raw):
    try:
        return repr(float(raw.replace(",", ".")))
    except ValueError:
        return raw


def main(argv):
    if len(argv) != 3 or argv[1] != "read":
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    if b"\n" in data:
        print("line feed found")
        return 1
    if data and not data.endswith(b"\r"):
        print("last line not ended")
        return 1
    for line in data.decode("cp1252").split("\r")[:-1]:
        fields = line.split("\t")
        try:
            stamp = datetime.datetime.strptime(fields[0], "%d/%m/%Y %H:%M:%S")
        except ValueError:
            print("title=" + fields[1] + (" info" if len(fields) > 2 and fields[2] == "Info." else ""))
            continue
        print(f"{int((stamp - EPOCH).total_seconds())} {value_text(fields[1])}")
        if len(fields) > 2:
            print("info=" + fields[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
