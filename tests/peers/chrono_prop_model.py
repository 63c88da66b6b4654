#!/usr/bin/python3
"""Reference model of the chrono-proportional block: a Boolean output on for a share of each period.

Usage: chrono_prop_model.py MINIMUM MAXIMUM PERIOD EVALUATIONS_PER_SECOND INPUTS

INPUTS holds one line per second of uptime, "in stop" (stop 0 or 1). The block is evaluated
EVALUATIONS_PER_SECOND times within each second, all seeing that second's uptime and inputs; after each
second the model prints "out percentage" (out 0 or 1). The first evaluation starts a period (the deadline
is 0 at creation). Written from the block's description alone, with the math module only.
"""

import math
import sys


def round_half_even(x):
    # Python's round() rounds halves to even.
    return int(round(x))


class ChronoProp:
    def __init__(self, minimum, maximum, period):
        self.minimum = minimum
        self.maximum = maximum
        self.period = period
        self.percentage = 0
        self.out = False
        self.deadline = 0
        self.off_time = 0

    def evaluate(self, now, value, stop):
        if stop:
            self.deadline = now
            self.out = False
            return
        if now < self.deadline:
            return
        if self.out and self.off_time > 0:
            # The on part of the period is over.
            self.deadline = now + self.off_time
            on = False
        else:
            span = self.maximum - self.minimum
            p = 0
            if span > 0:
                p = int(math.trunc((value - self.minimum) * 100 / span))
            if p >= 100:
                p = 100
                self.off_time = 0
                on = True
                self.deadline = now + self.period
            elif p > 0:
                on_time = round_half_even(self.period * p / 100)
                self.deadline = now + on_time
                self.off_time = self.period - on_time
                on = True
            else:
                p = 0
                on = False
                self.deadline = now + self.period
            self.percentage = p
        self.out = on


def main():
    if len(sys.argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    minimum, maximum = float(sys.argv[1]), float(sys.argv[2])
    period, per_second = int(sys.argv[3]), int(sys.argv[4])
    block = ChronoProp(minimum, maximum, period)
    out = []
    now = 1  # any start: only differences of uptime matter once the first period has begun
    with open(sys.argv[5], encoding="ascii") as inputs:
        for line in inputs:
            fields = line.split()
            if len(fields) != 2:
                continue
            for _ in range(per_second):
                block.evaluate(now, float(fields[0]), fields[1] == "1")
            out.append("%d %d" % (1 if block.out else 0, block.percentage))
            now += 1
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
