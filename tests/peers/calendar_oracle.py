#!/usr/bin/python3
"""The calendar of 2007 to 2049 as Python's datetime and calendar modules see it, for the year tables of the
schedules: one line per day "D year month day day-of-year isoweekday", then one line per year
"S year march-day october-day leap" with the days of the last Sundays of March and October (the summer-time
switches of the European rule) and whether the year is a leap year."""

import calendar
import datetime


def last_sunday(year, month):
    days = calendar.monthrange(year, month)[1]
    for day in range(days, 0, -1):
        if datetime.date(year, month, day).isoweekday() == 7:
            return day
    raise ValueError(month)


def main():
    day = datetime.date(2007, 1, 1)
    end = datetime.date(2049, 12, 31)
    out = []
    while day <= end:
        out.append("D %d %d %d %d %d" % (day.year, day.month, day.day, day.timetuple().tm_yday, day.isoweekday()))
        day += datetime.timedelta(days=1)
    for year in range(2007, 2050):
        out.append("S %d %d %d %d" % (year, last_sunday(year, 3), last_sunday(year, 10), calendar.isleap(year)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
