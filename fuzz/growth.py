#!/usr/bin/env python3
"""Writes documents made of one repeated construct, n times, and times a
reader over them as n doubles: the time of each step over the one before
shows whether the construct costs linear time (a ratio near 2) or more.

  fuzz/growth.py --tool build/native/bin/zqdump            # every construct
  fuzz/growth.py --tool ... --construct objects --start 8000 --steps 4
  fuzz/growth.py --write colourmaps 16000 > colourmaps.zqs          # the document alone

The tool reads each document in full (JSON lines to /dev/null) with
--max-memory 0 and --timeout 0 where it knows them, so that neither the
default cap nor the time budget cut a run short.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HEAD = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"


def letters(n):
    """Plane or column number in letters: 1 = A, 27 = AA, 702 = ZZ."""
    if n <= 26:
        return chr(64 + n)
    return chr(64 + (n - 1) // 26) + chr(65 + (n - 1) % 26)


def view(name, plane, rows="", columns=""):
    out = "View Start, Name:  %s: ~%s\n" % (name, plane)
    if rows:
        out += "View Rows Visible: :1:%s\n" % rows
    if columns:
        out += "View Columns Visible: :A:%s\n" % columns
    return out + "View End,\n"


def tail(corner, cells):
    return ("Bottom right corner : %s\nSymbols :       1 1 1 1 1 10 1 5 0 0\n"
            "Headers and Footers End\n%s" % (corner, cells))


def graphic(number, plane, hidden):
    return ("Graphic Obj Start: %d\nObject Type: Graphics\nObject Plane: %s\n"
            "Object Attrs: Hidden:%d, Locked:0, Print:1, Link:0, NoBorder:0\n"
            "Top corner %s:A1 X = 0 Y = 0\nBot corner %s:B2 X = 0 Y = 0\n"
            "*BEGIN GRAPHICS VERSION=1 g\n*END GRAPHICS\nGraphic Obj End: %d\n"
            % (number, plane, hidden, plane, plane, number))


def sheets(n):
    """n view blocks: the sheet list grows by one entry per block."""
    return HEAD + "".join(view("S%d" % i, "A") for i in range(n)) + tail("B2", "(F2) A1 1\n")


def colourmaps(n):
    """n empty colour map sections: the map array grows by one per section."""
    return HEAD + "COLORMAP\nEND COLORMAP\n" * n + view("S", "A") + tail("B2", "(F2) A1 1\n")


def objects(n, hidden=0):
    """n graphic objects of one sheet: the object index grows by one each."""
    return (HEAD + view("S", "A", "2", "B") + "Bottom right corner : B2\n" +
            "".join(graphic(i + 1, "A", hidden) for i in range(n)) +
            "Headers and Footers End\n(F2) A1 1\n")


def hidden_objects(n):
    """n hidden objects of one sheet: each is read and passed over."""
    return objects(n, hidden=1)


def continuation(n):
    """One label cell whose text goes on over n continuation lines."""
    return (HEAD + view("S", "A", "2", "B") +
            tail("B2", "(') A1 start\n" + " more text\n" * n))


def visible_rows(n):
    """n "View Rows Visible" lines over a grid of n rows, each line covering
    the whole grid."""
    lines = "View Rows Visible: :1:%d\n" % n * n
    return (HEAD + "View Start, Name:  S: ~A\n" + lines + "View End,\n" +
            tail("B%d" % n, "(F2) A1 1\n"))


def visible_rows_and_titles(n):
    """n/2 "View Rows Visible" lines over a grid of n rows, each covering the
    whole grid, and a title line on another row in front of each, whose mark
    the visible line after it takes away again."""
    lines = "".join("View Title Row: %d\nView Rows Visible: :1:%d\n" % (i + 1, n)
                    for i in range(n // 2))
    return (HEAD + "View Start, Name:  S: ~A\n" + lines + "View End,\n" +
            tail("B%d" % n, "(F2) A1 1\n"))


def planes(n):
    """n sheets spread over the 702 planes, each plane with a cell line."""
    body = "".join(view("S%d" % i, letters(i % 702 + 1), "2", "B") for i in range(n))
    cells = "".join("(F2) %s!A1 %d\n" % (letters(p + 1), p) for p in range(min(n, 702)))
    return HEAD + body + tail("B2", cells)


def sheets_and_objects(n):
    """n/2 objects on plane A and n/2 sheets on plane B: every sheet's open
    counts its objects over the whole index and passes over plane A's."""
    half = n // 2
    return (HEAD + "".join(view("S%d" % i, "B", "2", "B") for i in range(half)) +
            "Bottom right corner : B2\n" + "".join(graphic(i + 1, "A", 0) for i in range(half)) +
            "Headers and Footers End\n(F2) B!A1 1\n")


def sheets_over_a_tail(n):
    """n/2 sheets of the last plane and n/2 lines after its cell line that are
    no cell lines: each sheet's cells are read on to the end of the input."""
    half = n // 2
    return (HEAD + "".join(view("S%d" % i, "A", "2", "B") for i in range(half)) +
            tail("B2", "(F2) A1 1\n" + "no cell line here\n" * half))


def sheets_before_a_tail(n):
    """n/2 sheets of plane A and n/2 lines after its cell line that are no cell
    lines, then a cell line of plane B, which ends plane A's cells."""
    half = n // 2
    return (HEAD + "".join(view("S%d" % i, "A", "2", "B") for i in range(half)) +
            view("T", "B", "2", "B") +
            tail("B2", "(F2) A1 1\n" + "no cell line here\n" * half + "(F2) B!A1 2\n"))


CONSTRUCTS = {
    "sheets": (sheets, 4000),
    "colourmaps": (colourmaps, 4000),
    "objects": (objects, 8000),
    "hidden_objects": (hidden_objects, 8000),
    "continuation": (continuation, 8000),
    "visible_rows": (visible_rows, 2000),
    "visible_rows_and_titles": (visible_rows_and_titles, 2000),
    "planes": (planes, 4000),
    "sheets_and_objects": (sheets_and_objects, 4000),
    "sheets_over_a_tail": (sheets_over_a_tail, 4000),
    "sheets_before_a_tail": (sheets_before_a_tail, 4000),
}


def timed(tool, path, extra):
    start = time.perf_counter()
    result = subprocess.run([tool, "-f", "jsonl", "-o", os.devnull, "--no-progress", "-q"] +
                            extra + [path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    return elapsed, result.returncode, result.stderr.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", help="the reader to time (zqdump)")
    parser.add_argument("--construct", action="append", choices=sorted(CONSTRUCTS))
    parser.add_argument("--start", type=int, help="n of the first step (default: per construct)")
    parser.add_argument("--steps", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3, help="runs per step; the fastest counts")
    parser.add_argument("--extra", default="--max-memory 0 --timeout 0",
                        help="options given to the tool")
    parser.add_argument("--write", nargs=2, metavar=("CONSTRUCT", "N"))
    args = parser.parse_args()
    if args.write:
        sys.stdout.write(CONSTRUCTS[args.write[0]][0](int(args.write[1])))
        return 0
    if not args.tool:
        parser.error("--tool or --write is needed")
    extra = args.extra.split()
    print("| construct | n | bytes | seconds | ratio to n/2 |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        for name in args.construct or list(CONSTRUCTS):
            make, default = CONSTRUCTS[name]
            n = args.start or default
            previous = None
            for _ in range(args.steps):
                path = os.path.join(scratch, "%s_%d.zqs" % (name, n))
                with open(path, "w") as out:
                    out.write(make(n))
                best = None
                for _ in range(args.repeat):
                    seconds, status, errors = timed(args.tool, path, extra)
                    best = seconds if best is None else min(best, seconds)
                ratio = "" if previous is None else "%.2f" % (best / previous)
                note = "" if status == 0 else " (exit %d: %s)" % (status, errors[:60])
                print("| %s | %d | %d | %.3f | %s |%s" %
                      (name, n, os.path.getsize(path), best, ratio, note), flush=True)
                previous = best
                n *= 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
