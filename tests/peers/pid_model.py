#!/usr/bin/python3
"""Reference model of the PID block: a velocity-form regulator stepped once a period.

Usage: pid_model.py KIND COEFP COEFI COEFD LOOPTIME MINIMUM MAXIMUM REVERSE INPUTS

INPUTS holds one line per regulation period, "setpoint measure". For each line the model makes one step
and prints "command tendency" (the output and the last move), each as Python's shortest exact text of the
double, so that the caller can read back the same value. Written from the block's description alone, with
the math module only.
"""

import math
import sys

SUM_LIMIT = 1000000.0


def clamp(value, low, high):
    if value > high:
        return high
    if value < low:
        return low
    return value


class Regulator:
    def __init__(self, kind, coef_p, coef_i, coef_d, period, minimum, maximum, reverse):
        self.kind = kind
        self.coef_p = coef_p
        self.coef_i = coef_i
        self.coef_d = coef_d
        self.period = max(period, 1)
        self.minimum = minimum
        self.maximum = maximum
        self.reverse = reverse
        self.previous_error = 0.0
        self.integral = 0.0
        self.previous_sum = 0.0
        self.output = 0.0
        self.move = 0.0

    def step(self, setpoint, measure):
        e = measure - setpoint if self.reverse else setpoint - measure
        if self.kind >= 3:
            f = e * 100.0 / self.coef_p  # a proportional band in percent
        else:
            f = e * self.coef_p  # a gain
        if self.kind in (1, 2, 4, 5):
            self.integral = clamp(f / (self.coef_i / self.period) + self.integral, -SUM_LIMIT, SUM_LIMIT)
            f = f + self.integral
        if self.kind in (2, 5):
            f = f + (e - self.previous_error) * self.coef_d
        self.previous_error = e
        move = clamp(f - self.previous_sum, -100.0, 100.0)
        self.previous_sum = clamp(f, -SUM_LIMIT, SUM_LIMIT)
        # A sum stuck at a bound keeps pushing the output that way, a little each period.
        if self.previous_sum == SUM_LIMIT and move < 0.1:
            move = 0.1
        elif self.previous_sum == -SUM_LIMIT and move > -0.1:
            move = -0.1
        if math.fabs(move) < 0.01:
            move = 0.0
        else:
            self.output = clamp(self.output + move, self.minimum, self.maximum)
        self.move = move


def main():
    if len(sys.argv) != 10:
        sys.stderr.write(__doc__)
        return 2
    kind = int(sys.argv[1])
    coef_p, coef_i, coef_d = (float(x) for x in sys.argv[2:5])
    period, minimum, maximum = (int(x) for x in sys.argv[5:8])
    reverse = sys.argv[8] == "1"
    regulator = Regulator(kind, coef_p, coef_i, coef_d, period, minimum, maximum, reverse)
    out = []
    with open(sys.argv[9], encoding="ascii") as inputs:
        for line in inputs:
            fields = line.split()
            if len(fields) != 2:
                continue
            regulator.step(float(fields[0]), float(fields[1]))
            out.append("%r %r" % (regulator.output, regulator.move))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
