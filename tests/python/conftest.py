"""Shared helpers of the Python package's tests.

The tests run against the installed package (never the sources under
python/), from a folder outside the source tree; ZQDUMP names the tool built
beside it, which some tests compare with.
"""

import csv
import io
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures"


def fixture(name):
    return FIXTURES / name


def zqdump_program():
    chosen = os.environ.get("ZQDUMP")
    if chosen:
        return chosen
    built = ROOT / "build" / "native" / "bin" / "zqdump"
    return str(built) if built.exists() else None


@pytest.fixture(scope="session")
def zqdump():
    """Runs the tool; returns (exit status, stdout bytes, stderr text)."""
    program = zqdump_program()
    if not program:
        pytest.skip("the zqdump tool is not built (set ZQDUMP)")

    def run(*args):
        done = subprocess.run([program, *map(str, args)], capture_output=True, check=False)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    return run


def csv_rows(data):
    """The tool's CSV as a list of rows of texts."""
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
