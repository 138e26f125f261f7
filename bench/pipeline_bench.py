#!/usr/bin/python3
"""The pipeline options side by side in one run, each pair taking turns run
after run, each figure the median of the pairs' ratios:

  isolate   zqdump -j 4 -f csv --output-dir on a batch of small documents,
            with --isolate (a confined child per job, reused) against
            without; and -f jsonl -o FILE, one output the children's bytes
            all pass through
  info      zqdump --info against zqdump --list (the scan alone) on one
            large document

  pipeline_bench.py --zqdump build/bench/bin/zqdump --library build/bench/lib/libzqread.so.1 \\
      --small 300 --large build/bench/docs/tool-10m.zqs

The small documents are made with gen_document.py (about 1,000 cells each,
a different seed for each) into the work folder, once.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, env):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                        done.stderr.decode(errors="replace")[-400:]))
    return seconds


def pair(name, a, b, runs, env, before=None):
    """Runs a and b in turn; prints their medians and the median of a/b."""
    times_a, times_b, ratios = [], [], []
    timed(a, env)  # warm the page cache and the loader
    timed(b, env)
    for _ in range(runs):
        if before:
            before()
        ta = timed(a, env)
        if before:
            before()
        tb = timed(b, env)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
    print("%-10s %8.3f s  against %8.3f s   ratio %.3f (min %.3f, max %.3f, %d pairs)"
          % (name, statistics.median(times_a), statistics.median(times_b),
             statistics.median(ratios), min(ratios), max(ratios), runs))


def small_documents(work, count, cells):
    folder = os.path.join(work, "small")
    listing = os.path.join(work, "small.lst")
    if not os.path.exists(listing):
        os.makedirs(folder, exist_ok=True)
        paths = []
        for i in range(count):
            path = os.path.join(folder, "doc-%03d.zqs" % i)
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "gen_document.py"), "--shape",
                            "mix", "--cells", str(cells), "--seed", str(1000 + i), "--out", path,
                            "--csv", os.devnull], check=True)
            paths.append(path)
        with open(listing, "w") as out:
            out.write("\n".join(paths) + "\n")
    return listing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zqdump", required=True)
    parser.add_argument("--library", required=True, help="libzqread.so")
    parser.add_argument("--small", type=int, default=300, help="small documents in the batch")
    parser.add_argument("--cells", type=int, default=1000, help="cells of each small document")
    parser.add_argument("--large", help="the document of --info against --list")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--work", help="where the small documents are kept (default: temporary)")
    args = parser.parse_args()

    env = dict(os.environ, LC_ALL="C", ZQREAD_LIBRARY=args.library)
    work = args.work or tempfile.mkdtemp(prefix="zqpipeline-")
    print("cpus: %d, load before: %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
    zq = [args.zqdump, "--quiet", "--no-progress"]

    listing = small_documents(work, args.small, args.cells)
    out = os.path.join(work, "out")
    batch = zq + ["-j", "4", "-f", "csv", "--output-dir", out, "--from", listing]
    pair("isolate", batch + ["--isolate"], batch, args.runs, env,
         before=lambda: shutil.rmtree(out, ignore_errors=True))
    # One output file: the children's bytes all pass through the parent.
    lines = zq + ["-j", "4", "-f", "jsonl", "-o", os.path.join(work, "out.jsonl"), "--from", listing]
    pair("isolate -o", lines + ["--isolate"], lines, args.runs, env)

    if args.large:
        pair("info", zq + ["--info", args.large], zq + ["--list", args.large], args.runs, env)
    print("load after: %s" % open("/proc/loadavg").read().split()[:3])
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
