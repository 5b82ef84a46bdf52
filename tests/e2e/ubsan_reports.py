#!/usr/bin/env python3
"""Counts the undefined-behaviour reports in program logs, leaving out one known false report.

    ubsan_reports.py LOG [LOG...]

JavaScriptCore releases its shared pointers through the program's own, instrumented copy of
libstdc++'s inline code; that copy's vptr check cannot see the library's hidden type information
and reports the library's valid object as having an "invalid vptr". Such a report (a vptr report
in _Sp_counted_base called from libjavascriptcoregtk) is not counted; every other one is.
"""
import sys

KNOWN = ("invalid vptr", "_Sp_counted_base", "libjavascriptcoregtk")


def reports(lines):
    """Each report: its "runtime error" line and the lines up to the next report."""
    current = None
    for line in lines:
        if "runtime error:" in line:
            if current:
                yield current
            current = [line]
        elif current is not None:
            current.append(line)
    if current:
        yield current


def main():
    unknown = 0
    for path in sys.argv[1:]:
        try:
            with open(path, errors="replace") as log:
                lines = log.readlines()
        except FileNotFoundError:
            continue
        for report in reports(lines):
            text = "".join(report[:30])
            if not all(mark in text for mark in KNOWN):
                unknown += 1
                sys.stderr.write(f"{path}: {report[0]}")
    print(unknown)


if __name__ == "__main__":
    main()
