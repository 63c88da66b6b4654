#!/usr/bin/python3
"""A reference of the history graph's reduction of an analog trace to one point per pixel column, written
from the description of the graph (not the program's code), over a .TRA file read with a codec of its own.

    graph_reduce.py <file> <start> <window> <width> [offset]

start is the window start in kernel time (seconds since 2000-01-01), window its length in seconds, width the
graph's width in pixels, offset the track's time offset in seconds. Prints one line per point:
    <column> <first> <last> <highest> <lowest> <count>
with the values as %.17g.

The rules: the records read are those of [start + offset, start + offset + window], with the record just
before that range and the first one after it; none when no record is at or after the range's start. A
sample's column is (time - offset - start) / (window / width), clamped to -10000..10000 and truncated toward
zero. A sample right of the graph (column above the width) after a point at another column is cut at the
right edge, on the straight line from that point's first value; otherwise, when the last point lies left of
the graph at another column, that point moves to column 0 with the value at column 0 on the straight line to
the sample (a later sample still left of the graph replaces it). A sample then joins the last point when that
point's column is not left of its own, else starts a new point; at most `width` points are made. A single
point right of the graph is dropped.
"""

import struct
import sys

TRACE_OFFSET = 218246400
RECORD = 13


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 512 or data[4] != 2:
        return []
    out = []
    for at in range(512, len(data) - RECORD + 1, RECORD):
        date, value = struct.unpack_from("<Id", data, at + 1)
        out.append((date - TRACE_OFFSET, value))
    return out


def select(samples, first, last):
    index = next((i for i, (t, _) in enumerate(samples) if t >= first), None)
    if index is None:
        return []
    if index > 0 and samples[index][0] > first:
        index -= 1
    end = next((i for i, (t, _) in enumerate(samples) if t >= last), len(samples) - 1)
    return samples[index:end + 1]


def reduce(samples, start, window, width, offset):
    per_pixel = window / width
    points = []  # [column, first, last, highest, lowest, count]
    for time, value in select(samples, start + offset, start + offset + window):
        if len(points) >= width:
            break
        column = (time - offset - start) / per_pixel
        column = int(max(-10000.0, min(10000.0, column)))
        if points:
            p = points[-1]
            if column > width and p[0] != column:
                value = p[1] + (value - p[1]) * float(width - p[0]) / (column - p[0])
                column = width
            elif p[0] < 0 and p[0] != column:
                if column < 0:
                    points.pop()
                else:
                    edge = p[1] + (value - p[1]) * float(-p[0]) / (column - p[0])
                    p[1:5] = [edge, edge, edge, edge]
                    p[0] = 0
        if not points or points[-1][0] < column:
            points.append([column, value, value, value, value, 1])
        else:
            p = points[-1]
            p[2] = value
            p[3] = max(p[3], value)
            p[4] = min(p[4], value)
            p[5] += 1
    if len(points) == 1 and points[0][0] > width:
        points = []
    return points


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        sys.exit(2)
    offset = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    for p in reduce(records(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), offset):
        print("%d %.17g %.17g %.17g %.17g %d" % tuple(p))


if __name__ == "__main__":
    main()
