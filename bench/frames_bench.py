#!/usr/bin/python3
"""Times read_zqs's early stop and the streaming readers in threads, side by
side in one run, and prints the ratios.

  frames_bench.py [--cells 10000000] [--thread-cells 1000000] [--work build/framesbench]

Figures (each the median of --repeat runs, after one warm-up):
- read_zqs(nrows=10) and iter_rows(max_row=10) on a one-sheet document of
  --cells cells (20 columns), against to_pandas() of the whole sheet: the
  early stop closes the sheet once the rows it needs are in;
- iter_rows() and cells() over four documents of --thread-cells cells each,
  one thread reading them one after the other against four threads reading
  one each (the reader runs without the GIL between batches).

Run it with the interpreter the package is installed for. The documents are
made once by gen_document.py in --work and kept.
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def median_time(function, repeat):
    function()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def generated(work, name, cells, seed, columns=20):
    """A one-sheet document whose one title row is its first (a title row
    far down would have to be read before the first rows are settled)."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        rows = cells // columns
        subprocess.run([sys.executable, os.path.join(HERE, "gen_document.py"), "--sheets", "1",
                        "--rows", str(rows), "--columns", str(columns), "--seed", str(seed),
                        "--title-rows", "1", "--title-columns", "--out", path,
                        "--csv", os.devnull], check=True)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cells", type=int, default=10_000_000)
    parser.add_argument("--thread-cells", type=int, default=1_000_000)
    parser.add_argument("--work", default="build/framesbench")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    import zqread

    big = generated(args.work, "one-sheet-%d.zqs" % args.cells, args.cells, 11)
    cap = 16 << 30  # the whole sheet's frame is the point of comparison
    print("one sheet of %d cells, %.0f MB; load %s" % (
        args.cells, os.path.getsize(big) / 1e6, " ".join("%.2f" % x for x in os.getloadavg())))

    # The document is opened once (its scan is the same for every reading
    # of it, and is shown on its own): the figures are the sheet's reading.
    doc = zqread.open(big, max_memory=cap, timeout=0)

    def full():
        doc[0].to_pandas()

    def first_rows():
        zqread.read_zqs(doc, nrows=10)

    def first_tuples():
        list(doc[0].iter_rows(max_row=10))

    def open_only():
        zqread.open(big, max_memory=cap, timeout=0).close()

    t_full = median_time(full, max(1, args.repeat // 2))
    t_rows = median_time(first_rows, args.repeat)
    t_tuples = median_time(first_tuples, args.repeat)
    t_open = median_time(open_only, max(1, args.repeat // 2))
    print("  to_pandas() of the whole sheet   %8.3f s" % t_full)
    print("  read_zqs(doc, nrows=10)          %8.3f s   %6.3f %% of to_pandas()" % (
        t_rows, 100 * t_rows / t_full))
    print("  iter_rows(max_row=10)            %8.3f s   %6.3f %% of to_pandas()" % (
        t_tuples, 100 * t_tuples / t_full))
    print("  zqread.open (the document scan)  %8.3f s   %6.3f %% of to_pandas()" % (
        t_open, 100 * t_open / t_full))

    paths = [generated(args.work, "threads-%d-%d.zqs" % (args.thread_cells, seed),
                       args.thread_cells, seed) for seed in (1, 2, 3, 4)]
    documents = [zqread.open(p, timeout=0) for p in paths]

    def by_rows(doc):
        for _ in doc[0].iter_rows():
            pass

    def by_cells(doc):
        for _ in doc[0].cells():
            pass

    print("four documents of %d cells each, one thread against four" % args.thread_cells)
    for name, read in (("iter_rows()", by_rows), ("cells()", by_cells)):
        def serial():
            for doc in documents:
                read(doc)

        def threaded():
            threads = [threading.Thread(target=read, args=(doc,)) for doc in documents]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        t_serial = median_time(serial, args.repeat)
        t_threads = median_time(threaded, args.repeat)
        print("  %-12s serial %7.3f s   4 threads %7.3f s   %.2fx" % (
            name, t_serial, t_threads, t_serial / t_threads))


if __name__ == "__main__":
    main()
