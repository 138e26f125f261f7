#!/usr/bin/python3
"""The tool and the Python package against their floor and against pandas,
side by side in one run, on each document given, every figure printed as a
ratio beside its target, with the machine's load before and after.

  tool_bench.py --build build/bench --python .venv/bin/python \\
      --four build/bench/docs/four-1m.zqs \\
      build/bench/docs/wide-1m.zqs build/bench/docs/wide-10m.zqs

Commands (each a whole process under /usr/bin/time for its peak memory; they
take turns, run after run, and each figure is the median of the runs):

  floor          bench/module_floor: the module's full read of the document
                 from memory through its table, with the least host there
                 is (a one-byte read that is a bounds check and a byte copy,
                 malloc for blocks, every record pulled, nothing written)
  api            bench/tool_floor: the host API's read of every record as a
                 view over the file stream, nothing written (the host layer)
  csv null       zqdump -f csv -o /dev/null (the writer without the file)
  csv            zqdump -f csv -o FILE (a fresh file each run)
  jsonl          zqdump -f jsonl -o FILE (a fresh file each run)
  jsonl null     zqdump -f jsonl -o /dev/null: the writer without the cost
                 of storing its bytes
  csv typed      zqdump -f csv --values typed -o FILE: CSV of the stored
                 values, what reading each cell's value beside its text costs
  pandas         pandas.read_csv of zqdump's CSV of the same cells (every
                 column as text), the whole process as zqdump's is (the
                 interpreter's start and pandas' import included); "pandas
                 in process" is the read alone, timed inside
  to_pandas,     zqread.open(document).sheet(0).to_pandas(values="text") and
  to_python      .to_python(values="text"), timed in the process after
                 import (with --python, an interpreter with zqread installed)

and, with --four (a document of four sheets), zqdump -j 1 and -j 4 -f csv
--output-dir on it. The documents are bench/gen_document.py's (one sheet of
20 columns: --sheets 1 --rows 50000 --columns 20 for a million cells).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PANDAS_READ = """
import sys, time, pandas
start = time.perf_counter()
frame = pandas.read_csv(sys.argv[1], header=None, dtype=str, keep_default_na=False)
print(time.perf_counter() - start, frame.size)
"""

PYTHON_READ = """
import sys, time, zqread
document, how = sys.argv[1], sys.argv[2]
start = time.perf_counter()
# A frame of ten million cells is more than the default cap of 1 GiB allows.
with zqread.open(document, max_memory=16 << 30) as doc:
    sheet = doc.sheet(0)
    got = sheet.to_pandas(values="text") if how == "to_pandas" else sheet.to_python(values="text")
print(time.perf_counter() - start, len(got))
"""


def load():
    return " ".join("%.2f" % x for x in os.getloadavg())


def run_timed(command, env):
    """Runs the command under /usr/bin/time: (seconds, peak MB, stdout)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                            done.stderr.decode(errors="replace")[-400:]))
        peak = int(report.read().strip().splitlines()[-1]) / 1024
    return seconds, peak, done.stdout.decode()


class Bench:
    def __init__(self, args, env, work):
        self.args, self.env, self.work = args, env, work
        self.seconds, self.peaks = {}, {}

    def add(self, name, seconds, peak=0.0):
        self.seconds.setdefault(name, []).append(seconds)
        self.peaks[name] = max(self.peaks.get(name, 0.0), peak)

    def timed(self, name, command, before=None, inside=False):
        """A whole process; inside: the time it prints itself instead."""
        if before:
            before()
        seconds, peak, out = run_timed(command, self.env)
        self.add(name, float(out.split()[0]) if inside else seconds, peak)

    def median(self, name):
        return statistics.median(self.seconds[name])


def bench_document(args, document, env, work):
    zq = [os.path.join(args.build, "bin", "zqdump"), "--quiet", "--no-progress"]
    library = os.path.join(args.build, "lib", "libzqread.so.1")
    floor = [os.path.join(args.build, "bench", "module_floor"), library, document]
    api = [os.path.join(args.build, "bench", "tool_floor"), library, document]
    csv_file, jsonl_file = os.path.join(work, "out.csv"), os.path.join(work, "out.jsonl")

    def fresh(path):
        return lambda: os.path.exists(path) and os.remove(path)

    # The CSV pandas reads: zqdump's own, written once beforehand.
    subprocess.run(zq + ["-f", "csv", "-o", csv_file, document], check=True, env=env)
    pandas_csv = os.path.join(work, "pandas.csv")
    shutil.copyfile(csv_file, pandas_csv)
    bench = Bench(args, env, work)
    for _ in range(args.runs):
        bench.timed("floor", floor)
        bench.timed("api", api)
        bench.timed("csv null", zq + ["-f", "csv", "-o", os.devnull, document])
        bench.timed("csv", zq + ["-f", "csv", "-o", csv_file, document], fresh(csv_file))
        bench.timed("jsonl", zq + ["-f", "jsonl", "-o", jsonl_file, document], fresh(jsonl_file))
        bench.timed("jsonl null", zq + ["-f", "jsonl", "-o", os.devnull, document])
        bench.timed("csv typed", zq + ["-f", "csv", "--values", "typed", "-o", csv_file, document],
                    fresh(csv_file))
        seconds, peak, out = run_timed(["/usr/bin/python3", "-c", PANDAS_READ, pandas_csv], env)
        bench.add("pandas", seconds, peak)
        bench.add("pandas in process", float(out.split()[0]))
        if args.python:
            for how in ("to_pandas", "to_python"):
                bench.timed(how, [args.python, "-c", PYTHON_READ, document, how], inside=True)
    os.remove(jsonl_file)
    return bench


def bench_four(args, document, env, work):
    zq = [os.path.join(args.build, "bin", "zqdump"), "--quiet", "--no-progress"]
    bench = Bench(args, env, work)
    folder = os.path.join(work, "four")

    def clear():
        shutil.rmtree(folder, ignore_errors=True)

    for _ in range(args.runs):
        for jobs in ("1", "4"):
            bench.timed("-j " + jobs,
                        zq + ["-j", jobs, "-f", "csv", "--output-dir", folder, document], clear)
    clear()
    return bench


def ratio_line(what, value, target, better="at most"):
    met = value <= target if better == "at most" else value >= target
    return "  %-34s %6.2f   target %s %.2f   %s" % (what, value, better, target,
                                                    "met" if met else "NOT MET")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/bench", help="the Release build (preset bench)")
    parser.add_argument("--python", help="an interpreter with zqread installed")
    parser.add_argument("--four", help="a document of four sheets, for -j 4 against -j 1")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("documents", nargs="*")
    args = parser.parse_args()

    env = dict(os.environ, LC_ALL="C",
               ZQREAD_LIBRARY=os.path.join(args.build, "lib", "libzqread.so.1"))
    work = tempfile.mkdtemp(prefix="zqtool")
    try:
        print("machine: %d processors; load before: %s" % (os.cpu_count(), load()))
        for document in args.documents:
            with open(document, "rb") as f:  # the page cache warm
                while f.read(1 << 24):
                    pass
            b = bench_document(args, document, env, work)
            print()
            print("document %s: %.1f MB; median of %d runs (load now %s)"
                  % (os.path.basename(document), os.path.getsize(document) / 1e6, args.runs,
                     load()))
            print("  %-14s %9s %9s" % ("command", "seconds", "peak MB"))
            for name in b.seconds:
                peak = "%9.1f" % b.peaks[name] if b.peaks[name] else "%9s" % "-"
                print("  %-14s %9.3f %s" % (name, b.median(name), peak))
            csv = b.median("csv")
            floor_s, api_s, null_s = b.median("floor"), b.median("api"), b.median("csv null")
            print("  pieces of csv beyond the floor: host layer (api - floor) %.3f s, writer "
                  "(csv null - api) %.3f s, the file (csv - csv null) %.3f s"
                  % (api_s - floor_s, null_s - api_s, csv - null_s))
            print(ratio_line("csv / floor", csv / floor_s, 1.3))
            print("  %-34s %6.2f" % ("floor / pandas.read_csv", floor_s / b.median("pandas")))
            print(ratio_line("csv / pandas.read_csv", csv / b.median("pandas"), 0.8))
            print(ratio_line("jsonl to a file / csv", b.median("jsonl") / csv, 1.5))
            print("  %-34s %6.2f" % ("jsonl to /dev/null / csv", b.median("jsonl null") / csv))
            print("  %-34s %6.2f" % ("csv typed / csv", b.median("csv typed") / csv))
            if args.python:
                print(ratio_line("to_pandas / csv", b.median("to_pandas") / csv, 1.3))
                print(ratio_line("to_python / csv", b.median("to_python") / csv, 1.0))
            print(ratio_line("csv peak memory, MB", b.peaks["csv"], 72))
        if args.four:
            b = bench_four(args, args.four, env, work)
            one, four = b.median("-j 1"), b.median("-j 4")
            print()
            print("document %s: %.1f MB; median of %d runs (load now %s)"
                  % (os.path.basename(args.four), os.path.getsize(args.four) / 1e6, args.runs,
                     load()))
            print("  -j 1 %.3f s, -j 4 %.3f s (peak %.1f and %.1f MB)"
                  % (one, four, b.peaks["-j 1"], b.peaks["-j 4"]))
            print(ratio_line("-j 1 / -j 4 (csv into a folder)", one / four, 2.5, "at least"))
        print()
        print("load after: %s" % load())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
