#!/usr/bin/python3
"""The tool end to end, side by side in one run, on each document given:
zqdump in every format, the tool's floor (the host API's full read of the
document over the same file stream, nothing written) and pandas reading
zqdump's own CSV of the same cells.

Each command is a whole process under /usr/bin/time (peak memory); the
commands take turns, run after run, and each figure is the median of the
runs. Two measurements per format:

  whole      the whole document: CSV into --output-dir (a file per sheet),
             the other formats to a file with -o; pandas reads every CSV file
             of the CSV run; the floor reads every sheet
  jsonl to null the JSON lines written to /dev/null, the writer without the
             cost of storing its bytes
  csv typed  CSV of the stored values (--values typed) into a folder: the
             cost of reading each cell's value beside its text
  first byte the first sheet to standard output (a pipe read at once), the
             time from the start of the process to the first byte, and that
             less the time the document's open takes (zqdump --list: the
             scan every reading starts with), which is when the sheet opens

  tool_bench.py --zqdump build/bench/bin/zqdump \\
      --library build/bench/lib/libzqread.so --floor build/bench/bench/tool_floor \\
      build/bench/docs/mix-1000000.zqs build/bench/docs/mix-10000000.zqs
"""

import argparse
import glob
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PANDAS_READ = """
import sys, pandas
cells = 0
for path in sys.argv[1:]:
    frame = pandas.read_csv(path, header=None, dtype=str, keep_default_na=False)
    cells += frame.size
print(cells)
"""

FORMATS = ("csv", "jsonl", "text", "html")


def run_timed(command, env):
    """Runs the command under /usr/bin/time; returns (seconds, peak KB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        completed = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        seconds = time.perf_counter() - start
        if completed.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(command), completed.returncode,
                                            completed.stderr.decode(errors="replace")[-400:]))
        peak = int(report.read().strip().splitlines()[-1])
    return seconds, peak


def first_byte(command, env):
    """Seconds from the start until the first byte on standard output."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    first = None
    while True:
        ready, _, _ = select.select([process.stdout], [], [])
        chunk = os.read(process.stdout.fileno(), 1 << 20)
        if not chunk:
            break
        if first is None:
            first = time.perf_counter() - start
    process.wait()
    return first if first is not None else float("nan")


def count_cells(meta_path):
    try:
        with open(meta_path) as f:
            meta = json.load(f)
        return meta["cellLines"] + meta.get("formatOnlyCells", 0)
    except (OSError, ValueError, KeyError):
        return 0


def bench_document(args, document, env, work):
    quiet = ["--quiet", "--no-progress"]
    zq = [args.zqdump] + quiet
    out = os.path.join(work, "out")
    csv_dir = os.path.join(work, "csv")
    commands = {"floor": [args.floor, args.library, document]}
    for fmt in FORMATS:
        if fmt == "csv":
            commands[fmt] = zq + ["-f", "csv", "--output-dir", csv_dir, document]
        else:
            commands[fmt] = zq + ["-f", fmt, "-o", out, document]
    # The JSON lines writer without the system's cost of storing ten times
    # the CSV's bytes.
    commands["jsonl to null"] = zq + ["-f", "jsonl", "-o", os.devnull, document]
    # CSV of the stored values: what reading each cell's value beside its
    # text costs (the display-text formats do not read them).
    commands["csv typed"] = zq + ["-f", "csv", "--values", "typed", "--output-dir",
                                  os.path.join(work, "typed"), document]
    # The CSV files pandas reads: zqdump's own, written once beforehand.
    shutil.rmtree(csv_dir, ignore_errors=True)
    run_timed(commands["csv"], env)
    pandas_files = os.path.join(work, "pandas")
    shutil.rmtree(pandas_files, ignore_errors=True)
    shutil.copytree(csv_dir, pandas_files)
    commands["pandas read_csv"] = ["/usr/bin/python3", "-c", PANDAS_READ] + sorted(
        glob.glob(os.path.join(pandas_files, "*.csv")))

    seconds = {name: [] for name in commands}
    peaks = {name: [] for name in commands}
    firsts = {fmt: [] for fmt in FORMATS}
    opens = []
    for _ in range(args.runs):
        for name, command in commands.items():
            if name == "csv":
                shutil.rmtree(csv_dir, ignore_errors=True)
            if name == "csv typed":
                shutil.rmtree(os.path.join(work, "typed"), ignore_errors=True)
            s, peak = run_timed(command, env)
            seconds[name].append(s)
            peaks[name].append(peak)
        for fmt in FORMATS:
            firsts[fmt].append(first_byte(zq + ["-f", fmt, "--sheet", "1", document], env))
        # The document's open (its scan) alone: what comes before any sheet opens.
        opens.append(run_timed(zq + ["--list", document], env)[0])
    return ({name: statistics.median(v) for name, v in seconds.items()},
            {name: max(v) for name, v in peaks.items()},
            {fmt: statistics.median(v) for fmt, v in firsts.items()},
            statistics.median(opens))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zqdump", required=True)
    parser.add_argument("--library", required=True, help="libzqread.so")
    parser.add_argument("--floor", required=True, help="the tool_floor program")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()

    env = dict(os.environ, LC_ALL="C", ZQREAD_LIBRARY=args.library)
    work = tempfile.mkdtemp(prefix="zqtool")
    try:
        print("load before: %s" % open("/proc/loadavg").read().strip())
        for document in args.documents:
            with open(document, "rb") as f:  # warm the page cache
                while f.read(1 << 24):
                    pass
            cells = count_cells(os.path.splitext(document)[0] + ".json")
            seconds, peaks, firsts, opened = bench_document(args, document, env, work)
            print()
            print("document %s: %.1f MB, %d cells; median of %d runs"
                  % (os.path.basename(document), os.path.getsize(document) / 1e6, cells,
                     args.runs))
            print("%-16s %9s %12s %10s %11s %11s" % ("command", "seconds", "Mcells/s", "peak MB",
                                                     "first byte", "after open"))
            for name in seconds:
                rate = cells / seconds[name] / 1e6 if cells else float("nan")
                first = "%9.3f s" % firsts[name] if name in firsts else ""
                after = "%9.3f s" % (firsts[name] - opened) if name in firsts else ""
                print("%-16s %9.3f %12.2f %10.1f %11s %11s"
                      % (name, seconds[name], rate, peaks[name] / 1024, first, after))
            print("the document's open (zqdump --list): %.3f s" % opened)
            print("ratios: csv/floor %.2f (target at most 1.15), jsonl/csv %.2f (at most 1.3; "
                  "%.2f written to %s), csv/pandas %.2f (at most 1), csv typed/csv %.2f (the "
                  "stored values read beside the texts)"
                  % (seconds["csv"] / seconds["floor"], seconds["jsonl"] / seconds["csv"],
                     seconds["jsonl to null"] / seconds["csv"], os.devnull,
                     seconds["csv"] / seconds["pandas read_csv"],
                     seconds["csv typed"] / seconds["csv"]))
        print()
        print("load after: %s" % open("/proc/loadavg").read().strip())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
