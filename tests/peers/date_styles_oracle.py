#!/usr/bin/python3
"""The operating control's date styles as Python's datetime writes them, for a walk of instants from 2000 to
2067: one line per instant "seconds|style 2|style 7|style 8|style 9|style 10|style 14|style 12", the seconds
counted from 2000-01-01 00:00. Names of days and months come from the C locale (English), as the control's
short names do. The walk is the same at every run."""

import datetime

EPOCH = datetime.datetime(2000, 1, 1)


def duration(seconds):
    days, rest = divmod(seconds, 86400)
    hours, rest = divmod(rest, 3600)
    minutes, secs = divmod(rest, 60)
    return "%04d.%02d:%02d'%02d\"" % (days, hours, minutes, secs)


def main():
    out = []
    seconds = 0
    step = 4999999 + 3599
    while seconds < 2145916799:
        when = EPOCH + datetime.timedelta(seconds=seconds)
        internet = when.strftime("%a, %d %b %Y %H:%M:%S")
        out.append("|".join([str(seconds), when.strftime("%d/%m/%Y %H:%M:%S"), when.strftime("%y%m%d%H%M%S"),
                             when.strftime("%Y%m%d%H%M%S"), internet, internet + " GMT",
                             when.strftime("%d%m%y%H%M%S"), duration(seconds)]))
        seconds += step
    print("\n".join(out))


if __name__ == "__main__":
    main()
