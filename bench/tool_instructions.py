#!/usr/bin/python3
"""Instructions per cell of zqdump converting a document, counted by
callgrind (which the machine's load does not move), split into the module's
own work and everything else: the stream's calls the module makes, the
allocator and sheet callback it calls, and the rest of the host layer and the
writer (the pull, the record views, the format's writing, the output).
Counted from the document's open to its last byte written; the process's
start (loading, the command line) is left out.

  tool_instructions.py --zqdump build/bench/bin/zqdump --format csv \\
      build/bench/docs/wide-100k.zqs

The module's own work is the inclusive count of the table's operations less
the host's functions they call; beside the document's .json (from
gen_document.py) the cells are counted as cell lines plus format-only cells.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

# The table's operations: what the module does, host calls within included.
MODULE = ("zq::createDocument(", "zq::openDocument(", "zq::openSheet(", "zq::nextChunk(",
          "zq::closeSheet(", "zq::destroyDocument(")
# The host's functions the module calls (inclusive), by part.
STREAM = ("zqhost::FileStream::read(", "zqhost::FileStream::tell(", "zqhost::FileStream::seek(",
          "zqhost::FileStream::begin(", "zqhost::FileStream::end(",
          "zqhost::MemoryStream::read(", "zqhost::MemoryStream::tell(",
          "zqhost::MemoryStream::seek(", "zqhost::MemoryStream::begin(",
          "zqhost::MemoryStream::end(")
SERVICES = ("zqhost::Environment::alloc(", "zqhost::Environment::free(",
            "zqhost::Environment::calloc(", "zqhost::Environment::realloc(",
            "zqhost::Environment::openFile(", "zqhost::SheetCallback::callback(")


def inclusive(out_file):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out_file],
                          capture_output=True, text=True, check=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(?:\*\s+)?\S*?:(.*)", line)
        if m:
            costs[m.group(2).strip()] = int(m.group(1).replace(",", ""))
    total = 0
    m = re.search(r"([\d,]+)\s+\([^)]*\)\s+PROGRAM TOTALS", text)
    if m:
        total = int(m.group(1).replace(",", ""))
    return total, costs


def summed(costs, names):
    return sum(v for k, v in costs.items() if k.startswith(names))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zqdump", required=True)
    parser.add_argument("--format", default="csv")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    library = os.path.join(os.path.dirname(os.path.dirname(args.zqdump)), "lib",
                           "libzqread.so.1")
    env = dict(os.environ, LC_ALL="C", ZQREAD_LIBRARY=library)
    print("instructions per cell of zqdump -f %s (callgrind, from the open to the last byte)"
          % args.format)
    print("%-14s %9s %9s %9s %9s %9s %14s" % ("document", "total", "module", "stream",
                                              "services", "rest", "not the module"))
    for document in args.documents:
        with open(os.path.splitext(document)[0] + ".json") as f:
            meta = json.load(f)
        cells = meta["cellLines"] + meta.get("formatOnlyCells", 0)
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "callgrind.out")
            subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                            "--toggle-collect=zqconvert::convertDocument*", args.zqdump, "-q",
                            "--no-progress", "-f", args.format, "--output-dir",
                            os.path.join(tmp, "out"), document],
                           capture_output=True, check=True, env=env)
            total, costs = inclusive(out)
        stream, services = summed(costs, STREAM), summed(costs, SERVICES)
        module = summed(costs, MODULE) - stream - services
        rest = total - module - stream - services
        name = os.path.splitext(os.path.basename(document))[0]
        print("%-14s %9.0f %9.0f %9.0f %9.0f %9.0f %14.0f"
              % (name, total / cells, module / cells, stream / cells, services / cells,
                 rest / cells, (total - module) / cells))


if __name__ == "__main__":
    sys.exit(main())
