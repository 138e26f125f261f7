#!/usr/bin/python3
"""Instructions per cell of one full read, counted by callgrind (which, unlike
the clock, the machine's load does not move): one untimed full pass of
zqbench over each document, split into the memory stream's calls, readLine,
the module's own code, the C library calls it makes, and the host layer.

    bench/cell_instructions.py build/bench/bench/zqbench build/bench/docs/mix-100k.zqs ...

zqbench loads the module's shared library (ZQREAD_LIBRARY names another
build, to count two modules with the same host). A module linked with
link-time optimisation has readLine inlined into its callers: its
instructions are then counted under "module" and its column stays 0.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def split(out_file):
    text = subprocess.run(["callgrind_annotate", "--threshold=100", out_file],
                          capture_output=True, text=True, check=True).stdout
    parts = dict.fromkeys(["total", "stream", "readLine", "module", "C library", "host"], 0)
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(.*)", line)
        if not m:
            continue
        count, name = int(m.group(1).replace(",", "")), m.group(2)
        if "PROGRAM TOTALS" in name:
            parts["total"] = count
        elif "MemoryStream::" in name:
            parts["stream"] += count
        elif "zq::readLine" in name:
            parts["readLine"] += count
        elif "zqhost::" in name or "zqbench::" in name or "std::" in name:
            parts["host"] += count
        elif "???:zq::" in name:
            parts["module"] += count
        else:
            parts["C library"] += count
    return parts


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    zqbench, documents = sys.argv[1], sys.argv[2:]
    print("instructions per cell of one full read (callgrind)")
    print(f"{'document':<12}" + "".join(f"{k:>11}" for k in
          ["total", "stream", "readLine", "module", "C library", "host"]))
    for document in documents:
        meta = os.path.splitext(document)[0] + ".json"
        with open(meta) as f:
            meta = json.load(f)
        cells = meta["cellLines"] + meta["formatOnlyCells"]
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "callgrind.out")
            # The filter matches no benchmark: only the untimed passes run,
            # and only the full one is counted.
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                            "--toggle-collect=zqbench::fullPass*", zqbench,
                            "--benchmark_filter=^$", document],
                           capture_output=True, check=True)
            parts = split(out)
        name = os.path.splitext(os.path.basename(document))[0]
        print(f"{name:<12}" + "".join(f"{v / cells:>11.0f}" for v in parts.values()))


if __name__ == "__main__":
    main()
