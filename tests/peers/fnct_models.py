#!/usr/bin/python3
"""Reference models of the wave generators, the ramp generator, the ramp and the analog integrator.

Written from the blocks' description with the math module only. A test runs a block over many steps, gives
this script the same inputs and compares the outputs.

    fnct_models.py MODEL name=v1,v2,... ...

MODEL is sine, square, triangle, grampe, ramp or integrator. Each name=... gives one input or parameter per
step (a list) or a single value (a parameter that does not change). The output, one value a step, is printed
one a line with repr() (17 significant digits).
"""

import math
import sys


def parse(args):
    values = {}
    for arg in args:
        name, _, text = arg.partition("=")
        values[name] = [float(x) for x in text.split(",")] if text else []
    return values


def per_step(values, name, k):
    seq = values[name]
    return seq[k] if len(seq) > 1 else seq[0]


def generator(kind, v, steps):
    # The first sample comes with the first new second after the start.
    phase = 0.0
    rising = True

    def sample(p, g):
        nonlocal phase, rising
        if kind == "sine":
            s = math.sin(phase) * g
            phase += 2 * math.pi / p
            if phase >= 2 * math.pi:
                phase -= 2 * math.pi
            return s
        if kind == "square":
            r = phase
            phase += 1
            if phase >= p:
                phase = 0.0
            return g if r < p / 2 else -g
        if p % 2 != 0:
            p += 1
        slope = 4 * g * phase / p
        s = slope - g if rising else g - slope
        phase += 1
        if phase >= p // 2:
            phase = 0.0
            rising = not rising
        return s

    out = []
    for k in range(steps):
        if per_step(v, "reset", k):
            phase = 0.0
            out.append(0.0)
            continue
        p = int(per_step(v, "period", k))
        if p < 2:
            p = 2
        out.append(sample(p, per_step(v, "gain", k)) + per_step(v, "offset", k))
    return out


def whole(x):
    return int(math.trunc(x))


def grampe(v, steps):
    # Time is counted in steps (seconds) from the start, whose evaluation found no phase to run.
    mn = per_step(v, "minimum", 0)
    mx = per_step(v, "maximum", 0)
    offset = per_step(v, "offset", 0)
    if mn >= mx:
        mx = mn + 1
    value = 0.0
    deadline = -1
    rise_next, fall_next, rising, falling = False, True, False, False
    previous_reset = False
    out = []
    for k in range(steps):
        now = k + 1
        reset = bool(per_step(v, "reset", k))
        rise_first = bool(per_step(v, "risefirst", k))
        if reset:
            value = mn if rise_first else mx
        else:
            rt = max(whole(per_step(v, "rising", k)), 0)
            ft = max(whole(per_step(v, "falling", k)), 0)
            if previous_reset:
                value = mn
                rise_next, fall_next = rise_first, not rise_first
            if now >= deadline:
                if rise_next:
                    deadline = now + rt
                    rise_next, fall_next, falling, rising = False, True, False, True
                elif fall_next:
                    deadline = now + ft
                    fall_next, rise_next, rising, falling = False, True, False, True
            if falling:
                value = mn + (deadline - now) * (mx - mn) / max(ft, 1)
            if rising:
                value = mx - (deadline - now) * (mx - mn) / max(rt, 1)
        out.append(value + offset)
        previous_reset = reset
    return out


def ramp(v, steps):
    # One evaluation every 100 ms; the millisecond tick wraps at 60000 and a lap of 50 s or more reads 65535.
    units = {0: 1, 1: 60, 2: 3600}
    u = units[int(per_step(v, "steptime", 0))]
    velocity = per_step(v, "velocity", 0)
    out_value = 0.0
    at_target = False
    lap = 0
    out = []
    for k in range(steps):
        now = (k + 1) * 100
        target = per_step(v, "in", k)
        a = out_value
        if per_step(v, "reset", k):
            a = target
        elif target == out_value:
            at_target = True
        elif at_target:
            lap = now
            at_target = False
        else:
            e = (now - lap) % 60000
            if e >= 50000:
                e = 65535
            lap = now
            step = e * velocity / (u * 1000)
            diff = out_value - target
            if diff > 0:
                a = target if diff < step else out_value - step
            elif diff < 0:
                a = target if -diff < step else out_value + step
        out_value = a
        out.append(out_value)
    return out


def integrator(v, steps):
    # The first step follows a change of StepCount: it starts again from the input.
    n = per_step(v, "stepcount", 0)
    out_value = 0.0
    out = []
    for k in range(steps):
        x = per_step(v, "in", k)
        if k == 0 or per_step(v, "reset", k):
            out_value = x
        else:
            out_value = out_value + (x - out_value) / n
        out.append(out_value)
    return out


def main():
    model = sys.argv[1]
    v = parse(sys.argv[2:])
    steps = int(per_step(v, "steps", 0))
    if model in ("sine", "square", "triangle"):
        out = generator(model, v, steps)
    elif model == "grampe":
        out = grampe(v, steps)
    elif model == "ramp":
        out = ramp(v, steps)
    elif model == "integrator":
        out = integrator(v, steps)
    else:
        sys.exit("unknown model " + model)
    sys.stdout.write("".join(repr(x) + "\n" for x in out))


if __name__ == "__main__":
    main()
