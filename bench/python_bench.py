#!/usr/bin/python3
"""Times the Python package side by side with the tool and with the readers
Python users know, in one run, and prints the ratios.

  python_bench.py --zqdump build/bench/bin/zqdump --document tall-1m.zqs \
      [--threads-document mix-1m.zqs] [--big tall-10m.zqs] [--work build/pybench]

Figures (each the median of --repeat runs, after one warm-up):
- to_python() and to_pandas() of the document's first sheet, against
  `zqdump -f csv --sheet 1` on it (the whole process, output to /dev/null);
- to_python(), to_pandas() and read_zqs() of the stored values (the
  default) against the display texts (values="text"), and the column types
  of the typed frame; the same for to_pandas() of a document of a million
  cells whose every column holds one kind of value (made in --work);
- openpyxl's read-only mode (every value of every row) and pandas.read_excel
  on an xlsx twin of the same cells, written once with xlsxwriter;
- one thread reading four documents one after the other against four
  threads reading one each (to_python of every sheet);
- the peak memory of a process iterating cells() of the document (and of
  --big), against one that only opens it and its sheet, and one that calls
  to_python().

Run it with the interpreter the package is installed for (a venv made with
--system-site-packages over /usr/bin/python3 sees openpyxl and pandas).
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time


def median_time(function, repeat):
    function()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def load():
    return " ".join("%.2f" % x for x in os.getloadavg())


def child_peak(mode, document):
    """Peak resident memory (MiB) of a fresh process doing one thing."""
    done = subprocess.run([sys.executable, __file__, "--child", mode, document],
                          capture_output=True, check=True, text=True)
    return float(done.stdout.split()[-1]) / 1024.0


def run_child(mode, document):
    import zqread

    doc = zqread.open(document)
    sheet = doc.sheet(0)
    if mode == "open":
        next(sheet.records())  # the sheet's own tables, before any cell
    elif mode == "iterate":
        count = 0
        for cell in sheet.cells():
            if cell.text is not None:
                count += 1
    elif mode == "to_python":
        rows = sheet.to_python()
        count = len(rows)
    # VmHWM, not ru_maxrss: the latter carries the parent's peak over fork.
    with open("/proc/self/status") as status:
        peak = next(line for line in status if line.startswith("VmHWM:"))
    print(peak.split()[1])


def write_uniform(path, rows, columns):
    """A one-sheet document whose every column holds one kind of value:
    numbers, dates, booleans, times of day, in turn."""
    codes = ["(F2)", "(D6)", "(B)", "(T2)"]
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
                  "View Start, Name:  Uniform: ~A\nView Rows Visible: :1:%d\n"
                  "View Columns Visible: :A:%s\nView End,\nBottom right corner : %s%d\n"
                  "Headers and Footers End\n" % (rows, letters(columns), letters(columns), rows))
        for r in range(1, rows + 1):
            for c in range(1, columns + 1):
                kind = (c - 1) % 4
                value = ("%d.%02d" % (r * 7 % 100000, c), str(20000 + (r * 13 + c) % 40000),
                         str((r + c) % 2), "0.%05d" % ((r * 31 + c) % 100000))[kind]
                out.write("%s %s%d %s\n" % (codes[kind], letters(c), r, value))


def letters(n):
    return chr(64 + n) if n <= 26 else chr(64 + (n - 1) // 26) + chr(65 + (n - 1) % 26)


def write_twin(rows, path):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"constant_memory": True, "strings_to_numbers": False})
    ws = book.add_worksheet("Sheet1")
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            if text:
                ws.write_string(r, c, text)
    book.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zqdump")
    parser.add_argument("--document", help="a one-sheet document")
    parser.add_argument("--threads-document", help="the document read four times (default: --document)")
    parser.add_argument("--big", help="a larger document for the memory figure")
    parser.add_argument("--work", default="build/pybench")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        run_child(*args.child)
        return
    if not args.zqdump or not args.document:
        parser.error("--zqdump and --document are needed")

    import zqread

    print("== machine")
    print("cpus: %d; load before: %s" % (os.cpu_count(), load()))
    print("zqread from %s" % os.path.dirname(zqread.__file__))
    doc = zqread.open(args.document)
    sheet = doc.sheet(0)
    rows = sheet.to_python(values="text")  # the texts, which the xlsx twin holds
    cells = sum(1 for row in rows for text in row if text)
    print("document: %s, %d sheet(s), %d x %d grid, %d cells with text"
          % (args.document, len(doc.sheets), len(rows), len(rows[0]) if rows else 0, cells))

    print("== to_python against the tool's CSV")
    tool = median_time(lambda: subprocess.run(
        [args.zqdump, "-f", "csv", "--sheet", "1", args.document], stdout=subprocess.DEVNULL,
        check=True), args.repeat)
    to_python = median_time(lambda: zqread.open(args.document).sheet(0).to_python(), args.repeat)
    to_pandas = median_time(lambda: zqread.open(args.document).sheet(0).to_pandas(), args.repeat)
    iterate = median_time(lambda: sum(1 for _ in zqread.open(args.document).sheet(0).cells()),
                          args.repeat)
    print("zqdump -f csv          %8.3f s" % tool)
    print("sheet.to_python()      %8.3f s   %.2fx the tool" % (to_python, to_python / tool))
    print("sheet.to_pandas()      %8.3f s   %.2fx the tool" % (to_pandas, to_pandas / tool))
    print("for cell in cells()    %8.3f s   %.2fx the tool" % (iterate, iterate / tool))

    print("== stored values against display texts")
    for what, typed, text in (
            ("to_python", lambda: zqread.open(args.document).sheet(0).to_python(),
             lambda: zqread.open(args.document).sheet(0).to_python(values="text")),
            ("to_pandas", lambda: zqread.open(args.document).sheet(0).to_pandas(),
             lambda: zqread.open(args.document).sheet(0).to_pandas(values="text")),
            ("read_zqs", lambda: zqread.read_zqs(args.document, header=None),
             lambda: zqread.read_zqs(args.document, header=None, values="text"))):
        typed_time = median_time(typed, args.repeat)
        text_time = median_time(text, args.repeat)
        print("%-22s typed %8.3f s, text %8.3f s: %.2fx"
              % (what + "()", typed_time, text_time, typed_time / text_time))
    frame = zqread.open(args.document).sheet(0).to_pandas()
    print("to_pandas() column types: %s"
          % ", ".join("%s %d" % (str(t), n) for t, n in frame.dtypes.value_counts().items()))
    os.makedirs(args.work, exist_ok=True)
    uniform = os.path.join(args.work, "uniform-1m.zqs")
    if not os.path.exists(uniform):
        write_uniform(uniform, 50000, 20)
    typed_time = median_time(lambda: zqread.open(uniform).sheet(0).to_pandas(), args.repeat)
    text_time = median_time(lambda: zqread.open(uniform).sheet(0).to_pandas(values="text"),
                            args.repeat)
    frame = zqread.open(uniform).sheet(0).to_pandas()
    print("to_pandas() of %s (a kind per column: %s): typed %.3f s, text %.3f s: %.2fx"
          % (os.path.basename(uniform),
             ", ".join("%s %d" % (str(t), n) for t, n in frame.dtypes.value_counts().items()),
             typed_time, text_time, typed_time / text_time))

    print("== the same cells as xlsx")
    os.makedirs(args.work, exist_ok=True)
    twin = os.path.join(args.work, os.path.splitext(os.path.basename(args.document))[0] + ".xlsx")
    if not os.path.exists(twin) or os.path.getmtime(twin) < os.path.getmtime(args.document):
        write_twin(rows, twin)
    import openpyxl
    import pandas

    def openpyxl_read():
        book = openpyxl.load_workbook(twin, read_only=True)
        for row in book.active.iter_rows(values_only=True):
            pass
        book.close()

    slow_repeat = max(1, min(args.repeat, 3))
    opx = median_time(openpyxl_read, slow_repeat)
    pdx = median_time(lambda: pandas.read_excel(twin, header=None), slow_repeat)
    print("openpyxl read-only     %8.3f s   to_python is %.1fx faster" % (opx, opx / to_python))
    print("pandas.read_excel      %8.3f s   to_pandas is %.1fx faster" % (pdx, pdx / to_pandas))

    print("== four documents: one thread against four")
    path = args.threads_document or args.document

    def read_all():
        with zqread.open(path) as d:
            for s in d.sheets:
                s.to_python()

    def serial():
        for _ in range(4):
            read_all()

    def threaded():
        threads = [threading.Thread(target=read_all) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    one = median_time(serial, args.repeat)
    four = median_time(threaded, args.repeat)
    print("one thread             %8.3f s" % one)
    print("four threads           %8.3f s   speed-up %.2fx" % (four, one / four))

    print("== peak memory (MiB, a fresh process each)")
    for document in [args.document] + ([args.big] if args.big else []):
        opened = child_peak("open", document)
        streamed = child_peak("iterate", document)
        whole = child_peak("to_python", document)
        print("%s: open and first record %.0f, iterate cells() %.0f, to_python() %.0f"
              % (os.path.basename(document), opened, streamed, whole))
    print("load after: %s" % load())


if __name__ == "__main__":
    main()
