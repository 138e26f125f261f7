#!/usr/bin/env python3
"""Conversions on a Dask cluster against zqdump -j on one machine, in one run:
for each number of worker processes, zqread.dask.convert on a local cluster
of that many single-threaded workers and zqdump -j with as many threads,
over the same few hundred generated documents into the same format.

Every run writes into an empty folder; each command runs several times,
alternating, and the median wall time is taken. The cluster is started (and
its workers have imported zqread) before the clock runs: starting it is a
cost of the session, not of the documents.

Per document, in worker time (wall time x processes / documents): the
conversion as the workers timed it (reading, writing, renaming), the rest of
the cluster's wall time beside it (scheduling, serialisation, idle workers at
the end), the whole beyond zqdump's, and a map of an empty task per document
(the cluster's cost of one task, without batching).

  /usr/bin/python3 bench/dask_bench.py --zqdump build/bench/bin/zqdump \\
      --docs build/bench/dask-docs --count 300
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
# Cells per document, cycled: small, middling and larger documents mixed.
SIZES = [2000, 5000, 10000, 20000, 40000]


def generate(folder, count):
    """The documents (written once; again when missing), through the
    generator's command line, four at a time."""
    os.makedirs(folder, exist_ok=True)

    def one(i):
        cells = SIZES[i % len(SIZES)]
        sheets, columns = 1 + i % 4, 10
        rows = max(8, round(cells / (sheets * columns * 0.97)))
        path = os.path.join(folder, "doc-%04d.zqs" % i)
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_document.py"),
                            "--sheets", str(sheets), "--rows", str(rows), "--columns",
                            str(columns), "--seed", str(i), "--out", path + ".part",
                            "--csv", os.devnull], check=True)
            os.replace(path + ".part", path)
        return path

    with ThreadPoolExecutor(4) as pool:
        return list(pool.map(one, range(count)))


def noop(_):
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zqdump", required=True)
    parser.add_argument("--docs", required=True, help="folder for the generated documents")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--format", default="csv")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    import distributed
    import zqread.dask

    paths = generate(args.docs, args.count)
    listing = os.path.join(args.docs, "list.txt")
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    env = dict(os.environ, LC_ALL="C")
    scratch = tempfile.mkdtemp(prefix="dask-bench-")
    print("machine: %d cpus, load before %s" % (os.cpu_count(), open("/proc/loadavg").read()
                                                .split()[0:3]))
    print("documents: %d, %.1f MB, format %s, %d runs (median)"
          % (len(paths), sum(os.path.getsize(p) for p in paths) / 1e6, args.format, args.runs))
    print()
    print("| processes | cells | zqdump -j N | zqread.dask.convert | dask / zqdump "
          "| conversion per document | cluster per document | beyond zqdump per document "
          "| empty task per document |")
    print("|---|---|---|---|---|---|---|---|---|")
    try:
        for n in args.workers:
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                          host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                          worker_dashboard_address="127.0.0.1:0",
                                          silence_logs=40) as cluster, \
                    distributed.Client(cluster) as client:
                client.run(lambda: __import__("zqread.dask"))
                zqread.dask.convert(paths[:n], os.path.join(scratch, "warm"),
                                    format=args.format, client=client)
                tool, dask, empty, work = [], [], [], []
                cells = 0
                for run in range(args.runs):
                    out = os.path.join(scratch, "tool-%d-%d" % (n, run))
                    start = time.perf_counter()
                    done = subprocess.run([args.zqdump, "-j", str(n), "--no-progress", "-q",
                                           "--output-dir", out, "-f", args.format,
                                           "--from", listing], env=env)
                    tool.append(time.perf_counter() - start)
                    if done.returncode != 0:
                        sys.exit("zqdump failed (%d)" % done.returncode)
                    shutil.rmtree(out)

                    out = os.path.join(scratch, "dask-%d-%d" % (n, run))
                    start = time.perf_counter()
                    status = zqread.dask.convert(listing, out, format=args.format,
                                                 client=client)
                    dask.append(time.perf_counter() - start)
                    if not status["ok"].all():
                        sys.exit("a conversion failed: %s" % status[~status["ok"]].iloc[0])
                    cells = int(status["cells"].sum())
                    work.append(status["seconds"].sum())
                    shutil.rmtree(out)

                    start = time.perf_counter()
                    client.gather(client.map(noop, range(len(paths)), pure=False))
                    empty.append(time.perf_counter() - start)
            t, d, e, w = (statistics.median(x) for x in (tool, dask, empty, work))
            # Worker time the cluster adds to each document beyond the tool's,
            # and beyond the conversions' own time on the workers.
            overhead = (d - t) * n / len(paths)
            outside = (d * n - w) / len(paths)
            print("| %d | %d | %.2f s (%.0f k cells/s) | %.2f s (%.0f k cells/s) | %.2f "
                  "| %.2f ms | %.2f ms | %.2f ms | %.2f ms |"
                  % (n, cells, t, cells / t / 1e3, d, cells / d / 1e3, d / t,
                     w / len(paths) * 1e3, outside * 1e3, overhead * 1e3,
                     e * n / len(paths) * 1e3))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print()
    print("load after: %s" % open("/proc/loadavg").read().split()[0:3])


if __name__ == "__main__":
    main()
