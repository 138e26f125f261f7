#!/usr/bin/env python3
"""The tool end to end on one document, in one run: zqdump --format csv and
--format jsonl against cat of the same file, and against Python's csv module
reading the generated CSV of the same cells and writing it out again.

Every command is a whole process writing its output to a file in one scratch
folder (zqdump's CSV holds one sheet, so it writes one file per sheet there);
each is run several times and the median wall time is taken.

  tool_bench.py --zqdump build/bench/bin/zqdump \\
      --document build/bench/docs/mix-1m.zqs --csv build/bench/docs/mix-1m.csv
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Reads the CSV with the csv module and writes every record again.
CSV_ROUND_TRIP = """
import csv, sys
with open(sys.argv[1], newline="") as source, open(sys.argv[2], "w", newline="") as sink:
    writer = csv.writer(sink, lineterminator="\\n")
    for record in csv.reader(source):
        writer.writerow(record)
"""


def timed(command, runs, env, stdout_path, scratch):
    seconds = []
    for _ in range(runs):
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        with open(stdout_path, "wb") as sink:
            start = time.perf_counter()
            completed = subprocess.run(command, stdout=sink, stderr=subprocess.PIPE, env=env)
            seconds.append(time.perf_counter() - start)
        if completed.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(command), completed.returncode,
                                            completed.stderr.decode(errors="replace")[:400]))
    return statistics.median(seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zqdump", required=True)
    parser.add_argument("--library", help="libzqread.so for zqdump (else its default)")
    parser.add_argument("--document", required=True)
    parser.add_argument("--csv", required=True, help="the generator's CSV of the document")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    env = dict(os.environ, LC_ALL="C")
    if args.library:
        env["ZQREAD_LIBRARY"] = args.library
    document_bytes = os.path.getsize(args.document)
    csv_bytes = os.path.getsize(args.csv)

    # Warm the page cache for every input first.
    for path in (args.document, args.csv):
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass

    work = tempfile.mkdtemp(prefix="zqtool")
    scratch = os.path.join(work, "out")
    stdout_path = os.path.join(work, "stdout")
    quiet = ["--quiet", "--no-progress"]
    commands = [
        ("cat", ["cat", args.document], document_bytes),
        ("zqdump csv", [args.zqdump, *quiet, "--format", "csv", "--output-dir", scratch,
                        args.document], document_bytes),
        ("zqdump jsonl", [args.zqdump, *quiet, "--format", "jsonl", args.document],
         document_bytes),
        ("python csv", [sys.executable, "-c", CSV_ROUND_TRIP, args.csv,
                        os.path.join(scratch, "copy.csv")], csv_bytes),
    ]
    try:
        seconds = {name: timed(command, args.runs, env, stdout_path, scratch)
                   for name, command, _ in commands}
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("document %s: %d bytes; its CSV %d bytes; median of %d runs"
          % (os.path.basename(args.document), document_bytes, csv_bytes, args.runs))
    print()
    print("%-14s %10s %10s" % ("command", "seconds", "MB/s"))
    for name, _, size in commands:
        print("%-14s %10.3f %10.1f" % (name, seconds[name], size / 1e6 / seconds[name]))
    print()
    print("%-28s %8s" % ("ratio", "x"))
    for tool in ("zqdump csv", "zqdump jsonl"):
        for base in ("cat", "python csv"):
            print("%-28s %8.2f" % (tool + " / " + base, seconds[tool] / seconds[base]))


if __name__ == "__main__":
    main()
