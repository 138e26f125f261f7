#!/usr/bin/env python3
"""Seeds the fuzz corpora from the fixture documents (and examples/ when
present). Run from anywhere; it rewrites the seed_* files and leaves the inputs
that fuzzing added alone.

host_path:    each document behind a byte of host choices (see host_path.cpp):
              once with none, once with a set chosen from its name.
value_format: each cell line of the documents with the two lines after it,
              behind 8 bytes of settings (see value_format.cpp), and a few
              lines written here that reach every number-format type.
"""
import hashlib
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = [ROOT / "tests" / "fixtures", ROOT / "examples"]
HOST = ROOT / "fuzz" / "corpus" / "host_path"
VALUE = ROOT / "fuzz" / "corpus" / "value_format"

# type, precision (2 bytes), date form, default type/precision/date form, flags
PLAIN = bytes([0, 0, 0, 0, 25, 10, 0, 0])

WRITTEN = [
    (bytes([19, 2, 0, 2, 25, 10, 0, 0]), b"(F2||) A1 3.14159"),
    (bytes([17, 2, 0, 2, 25, 10, 0, 0]), b"(CO2||) A1 1234567.891"),
    (bytes([18, 0, 0, 2, 25, 10, 0, 0]), b"(C0||) A1 -1234"),
    (bytes([1, 0, 0, 7, 25, 10, 0, 0]), b"(D6||) A1 12/31/99"),
    (bytes([1, 0, 0, 2, 25, 10, 0, 0]), b"(D1||) A1 40000"),
    (bytes([1, 0, 0, 16, 25, 10, 0, 0]), b"(D15||) A1 146158"),
    (bytes([20, 0, 0, 0, 25, 10, 0, 0]), b"(T0||) A1 0.75"),
    (bytes([23, 0, 0, 0, 25, 10, 0, 0]), b"(T3||) A1 0.99999"),
    (bytes([24, 0, 0, 0, 25, 10, 0, 0]), b"(GR||) A1 600"),
    (bytes([25, 3, 0, 0, 25, 10, 0, 0]), b"(G3||) A1 1.5e3"),
    (bytes([26, 0, 0, 0, 25, 10, 0, 0]), b"(B||) A1 -0.5"),
    (bytes([27, 1, 0, 0, 25, 10, 0, 0]), b"(Pf||) A1: 0.125"),
    (bytes([28, 2, 0, 0, 25, 10, 0, 0]), b"(S2||) A1 12345"),
    (bytes([0, 0, 0, 0, 25, 10, 0, 0]), b"('||) A1 label a^DBb ^^\n more of the label\nP (G||) A2 1"),
    (bytes([29, 0, 0, 0, 25, 10, 0, 0]), b"(G||) A1 \"a quoted\n string over\nlines\" 5\n(G||) A2 1"),
    (bytes([25, 255, 127, 0, 25, 10, 0, 0]), b"(G\x7f||) A1 1e308"),
    (bytes([19, 0, 128, 0, 19, 2, 0, 9]), b"(DN,1,VT|BG3,FG5,B,I,U,P12,T1,WxO|SH2FG1BG2 L3FG2 R1 T4 B3FG9) A1 7"),
    (bytes([99, 1, 0, 200, 1, 0, 3, 6]), b"(<(X,2,VC|T3,P999|SH20L9R17BG) B!C7 Hello!"),
]


def documents():
    for folder in SOURCES:
        if folder.is_dir():
            for path in sorted(folder.iterdir()):
                if path.is_file():
                    yield path


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed_" + name)).write_bytes(data)


def main():
    for folder in (HOST, VALUE):
        for old in folder.glob("seed_*"):
            old.unlink()
    for path in documents():
        data = path.read_bytes()
        choices = int(hashlib.sha1(path.name.encode()).hexdigest(), 16) % 255 + 1
        write(HOST, path.stem, b"\x00" + data)
        write(HOST, path.stem + "_%02x" % choices, bytes([choices]) + data)
        lines = data.split(b"\n")
        for i, line in enumerate(lines):
            if line.startswith(b"(") or line.startswith(b"P "):
                cell = b"\n".join(lines[i:i + 3])
                write(VALUE, hashlib.sha1(cell).hexdigest()[:16], PLAIN + cell)
    for i, (settings, cell) in enumerate(WRITTEN):
        write(VALUE, "written_%02d" % i, settings + cell)


if __name__ == "__main__":
    main()
