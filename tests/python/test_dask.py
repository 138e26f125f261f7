"""zqread.dask on a local cluster of worker processes (loopback only): cells
as a serial read gives them, conversions byte for byte as zqdump writes them,
and nothing lost when a worker dies mid-document.

The corpus is 60 documents written here: generated documents of mixed sizes
(two of them with the same name in different folders), documents cut short,
and files that are not documents at all."""

import csv
import filecmp
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")
dask = pytest.importorskip("dask")
pandas = pytest.importorskip("pandas")

import zqread  # noqa: E402
import zqread.dask  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]


def _zqdump():
    candidates = [os.environ.get("ZQDUMP", "")] + [
        str(ROOT / "build" / preset / "bin" / "zqdump") for preset in ("native", "bench")]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    pytest.fail("zqdump is not built (build the native preset, or set ZQDUMP)")


GENERATOR = ROOT / "bench" / "gen_document.py"


# ---- The corpus -------------------------------------------------------------

class Corpus:
    def __init__(self, root):
        self.root = root
        self.paths = []        # every input, in batch order
        self.expected = {}     # path -> rows (sheet name, row, column, text) with text
        self.records = {}      # path -> (sheets, cell records) of a whole document
        self.damaged = []
        self.not_documents = []
        self.big = []

    def good(self):
        return [p for p in self.paths if p in self.expected]


def _generate(path, sheets, rows, columns, seed):
    """Writes a document with the benchmark generator; returns its cells
    with text as (sheet name, row, column, text) and its (sheets, cell
    records)."""
    expected, meta = str(path) + ".csv", str(path) + ".json"
    subprocess.run([sys.executable, str(GENERATOR), "--sheets", str(sheets), "--rows", str(rows),
                    "--columns", str(columns), "--seed", str(seed), "--out", str(path),
                    "--csv", expected, "--meta", meta], check=True, timeout=120)
    with open(expected, newline="") as f:
        # The generator names sheet n "Ledger n".
        cells = [("Ledger %s" % r["sheet"], int(r["row"]), int(r["column"]), r["text"])
                 for r in csv.DictReader(f) if r["kind"] == "text" and r["text"]]
    with open(meta) as f:
        stats = json.load(f)
    os.remove(expected)
    os.remove(meta)
    return cells, (stats["sheets"],
                   stats["textCells"] + stats["hiddenCells"] + stats["formatOnlyCells"])


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    root = tmp_path_factory.mktemp("corpus")
    (root / "a").mkdir()
    (root / "b").mkdir()
    c = Corpus(root)
    rng = random.Random(17)

    shapes = [(root / "a" / ("ledger-%02d.zqs" % i), 1 + i % 3, 3 + (i * 37) % 160, 2 + i % 7, i)
              for i in range(45)]
    # The same name in another folder: zqdump names its files "ledger-00-2-...".
    shapes.append((root / "b" / "ledger-00.zqs", 2, 12, 3, 100))
    shapes += [(root / "b" / ("large-%d.zqs" % i), 4, 1300, 20, 200 + i) for i in range(3)]
    with ThreadPoolExecutor(4) as pool:
        made = list(pool.map(lambda shape: _generate(*shape), shapes))
    for shape, (cells, records) in zip(shapes, made):
        c.paths.append(str(shape[0]))
        c.expected[c.paths[-1]], c.records[c.paths[-1]] = cells, records
    c.big = c.paths[-3:]
    # Cut short at different depths: in the attribute table, a view block,
    # the sheets table, the format lists, an object.
    for i, marker in enumerate([b"Attr Table Start", b"View Row Heights", b"SHEETS TABLE",
                                b"Row List", b"*BEGIN GRAPHICS"]):
        source = Path(c.big[i % len(c.big)]).read_bytes()
        path = root / "b" / ("cut-%d.zqs" % i)
        path.write_bytes(source[:source.index(marker) + len(marker) // 2])
        c.damaged.append(str(path))
    not_documents = {
        "empty.zqs": b"",
        "notes.zqs": b"Meeting notes\nbring the ledgers\n",
        "table.zqs": b"sheet,row,column\n1,2,3\n",
        "noise.zqs": bytes(rng.randrange(256) for _ in range(3000)),
        "future.zqs": b"*BEGIN SPREADSHEETS VERSION=999 001 ENCODING=US-ASCII\n",
        "header-only.zqs": b"*BEGIN SPREADSHEETS VERSION=440 001 ENCODING=US-ASCII\n",
    }
    for name, data in not_documents.items():
        (root / "b" / name).write_bytes(data)
        c.not_documents.append(str(root / "b" / name))
    c.paths += c.damaged + c.not_documents
    assert len(c.paths) == 60
    # Interleave the failing inputs with the good ones, as a real batch has them.
    rng.shuffle(c.paths)
    c.list_file = root / "inputs.txt"
    c.list_file.write_text("# the corpus\n" + "\n".join(c.paths) + "\n")
    return c


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  silence_logs=40) as cluster, \
            distributed.Client(cluster) as c:
        yield c


def _run_zqdump(corpus, out, fmt):
    return subprocess.run([_zqdump(), "--output-dir", str(out), "-f", fmt, "--no-progress",
                           "--from", str(corpus.list_file)],
                          capture_output=True, text=True, timeout=300)


def _zqdump_errors(stderr):
    """path -> the error lines zqdump printed for it (warnings left out)."""
    errors = {}
    for line in stderr.splitlines():
        m = re.match(r"zqdump: (/.*?\.zqs): (.*)$", line)
        if m and not m.group(2).startswith("warning: "):
            errors.setdefault(m.group(1), []).append(m.group(2))
    return errors


def _workbook_parts(path):
    """A workbook's parts, its creation time left out (the writer stamps the
    clock into docProps/core.xml)."""
    with zipfile.ZipFile(path) as workbook:
        parts = {name: workbook.read(name) for name in workbook.namelist()}
    if "docProps/core.xml" in parts:
        parts["docProps/core.xml"] = re.sub(rb"<dcterms:(created|modified)([^>]*)>[^<]*<",
                                            rb"<dcterms:\1\2><", parts["docProps/core.xml"])
    return parts


def _assert_same_tree(ours, theirs):
    names = sorted(os.listdir(ours))
    assert names == sorted(os.listdir(theirs))
    match, mismatch, errors = filecmp.cmpfiles(ours, theirs, names, shallow=False)
    assert errors == []
    for name in mismatch:
        assert name.endswith(".xlsx"), name
        assert _workbook_parts(Path(ours) / name) == _workbook_parts(Path(theirs) / name), name


# ---- convert ------------------------------------------------------------------

@pytest.mark.parametrize("fmt", [f for f in ("csv", "jsonl", "html", "text", "xlsx")
                                 if f in zqread.dask.FORMATS])
def test_convert_writes_what_zqdump_writes(corpus, client, tmp_path, fmt):
    theirs = tmp_path / "zqdump"
    tool = _run_zqdump(corpus, theirs, fmt)
    assert tool.returncode == 1, tool.stderr  # some inputs fail
    ours = tmp_path / "dask"
    status = zqread.dask.convert(corpus.list_file, ours, format=fmt, client=client)

    _assert_same_tree(ours, theirs)
    assert list(status.columns) == ["path", "ok", "error", "message", "sheets", "cells",
                                    "truncated", "seconds", "output_bytes"]
    assert list(status["path"]) == corpus.paths
    errors = _zqdump_errors(tool.stderr)
    stems = dict(zip(corpus.paths, zqread._zqread.unique_stems(corpus.paths)))
    for row in status.itertuples():
        assert row.ok == (row.path not in errors), row.path
        assert row.message.split("; ") == errors.get(row.path, [""]), row.path
        if fmt != "csv":  # else a file per sheet, counted in the total below
            extension = "." + {"jsonl": "jsonl", "html": "html", "text": "txt"}.get(fmt, fmt)
            written = ours / (stems[row.path] + extension)
            assert row.output_bytes == (written.stat().st_size if written.exists() else 0)
        assert row.seconds > 0
        if row.path in corpus.records:
            assert (row.error, row.sheets, row.cells) == ("",) + corpus.records[row.path]
    assert status["output_bytes"].sum() == sum(f.stat().st_size for f in ours.iterdir())
    kinds = dict(zip(status["path"], status["error"]))
    assert {kinds[p] for p in corpus.damaged} <= {"damaged", "no-sheets"}
    assert {kinds[p] for p in corpus.not_documents} <= {"not-this-format", "no-sheets",
                                                       "damaged"}
    assert kinds[corpus.not_documents[0]] == "not-this-format"


def test_convert_isolated_writes_what_zqdump_isolated_writes(corpus, client, tmp_path):
    """isolate=True reads each document in a confined child of the worker, as
    zqdump --isolate does: the same files, the same statuses."""
    theirs = tmp_path / "zqdump"
    tool = subprocess.run([_zqdump(), "--isolate", "--output-dir", str(theirs), "-f", "csv",
                           "--no-progress", "--from", str(corpus.list_file)],
                          capture_output=True, text=True, timeout=300)
    assert tool.returncode == 1, tool.stderr
    ours = tmp_path / "dask"
    status = zqread.dask.convert(corpus.list_file, ours, format="csv", client=client,
                                 isolate=True)
    _assert_same_tree(ours, theirs)
    errors = _zqdump_errors(tool.stderr)
    assert [row.ok for row in status.itertuples()] == [p not in errors for p in corpus.paths]


def test_convert_inputs_as_zqdump_takes_them(corpus, client, tmp_path):
    """A folder, a glob and a list give the inputs zqdump takes; an input that
    cannot be used is a status row, not an exception."""
    folder = zqread.dask.convert(corpus.root / "a", tmp_path / "folder", client=client)
    assert list(folder["path"]) == sorted(str(p) for p in (corpus.root / "a").glob("*.zqs"))
    pattern = zqread.dask.convert(str(corpus.root / "a" / "ledger-0*.zqs"), tmp_path / "glob",
                                  client=client)
    assert list(pattern["path"]) == sorted(str(p) for p in
                                           (corpus.root / "a").glob("ledger-0*.zqs"))
    missing = str(corpus.root / "missing.zqs")
    empty = corpus.root / "empty-folder"
    empty.mkdir()
    status = zqread.dask.convert([missing, str(empty)], tmp_path / "none", client=client)
    assert list(status["ok"]) == [False, False]
    assert list(status["error"]) == ["unreadable", "unreadable"]
    assert status["message"][1] == "the folder holds no documents (*.zqs)"
    assert os.listdir(tmp_path / "none") == []


def test_convert_sends_small_documents_with_their_tasks(corpus, client, tmp_path):
    small = [p for p in corpus.good() if os.path.getsize(p) < 20000][:5]
    by_path = zqread.dask.convert(small, tmp_path / "path", client=client, batch_bytes=0)
    by_bytes = zqread.dask.convert(small, tmp_path / "bytes", client=client, send_bytes=20000)
    _assert_same_tree(tmp_path / "bytes", tmp_path / "path")
    assert list(by_bytes["ok"]) == list(by_path["ok"]) == [True] * len(small)


def test_convert_never_writes_over_an_input(corpus, client, tmp_path, zqdump):
    """A document named as another's output, in the output folder itself:
    zqdump refuses that file and writes the rest; so does convert."""
    runs = {}
    for who in ("zqdump", "dask"):
        folder = tmp_path / who
        folder.mkdir()
        shutil.copy(corpus.good()[0], folder / "rep.zqs")
        shutil.copy(corpus.good()[1], folder / "rep.jsonl")
        inputs = [str(folder / "rep.zqs"), str(folder / "rep.jsonl")]
        if who == "zqdump":
            status, _, stderr = zqdump("-f", "jsonl", "--output-dir", folder, *inputs)
            assert status == 1
            runs[who] = [line[len("zqdump: "):] for line in stderr.splitlines()[:-1]]
        else:
            frame = zqread.dask.convert(inputs, folder, format="jsonl", client=client)
            assert list(frame["ok"]) == [False, True]
            assert frame["error"][0] == "unwritable"
            runs[who] = ["%s: %s" % (row.path, row.message)
                         for row in frame.itertuples() if not row.ok]
        assert (folder / "rep.jsonl").read_bytes() == Path(corpus.good()[1]).read_bytes()
    # (zqdump prints that line twice: once when closing the file, once for its output.)
    assert [line.replace("/dask/", "/zqdump/") for line in runs["dask"]] == \
        sorted(set(runs["zqdump"]))
    assert sorted(os.listdir(tmp_path / "dask")) == sorted(os.listdir(tmp_path / "zqdump"))
    ours, theirs = ((tmp_path / who / "rep-2.jsonl").read_bytes() for who in ("dask", "zqdump"))
    assert ours.replace(b"/dask/", b"/zqdump/") == theirs


def test_convert_rejects_an_unknown_format(corpus, tmp_path):
    with pytest.raises(ValueError, match="ods"):
        zqread.dask.convert(corpus.paths, tmp_path, format="ods")


def _worker_pids(client):
    return set(client.run(os.getpid).values())


# With the scheduler's retries, and with none left: then the batch that was
# on the dead worker fails and each of its documents is converted alone.
@pytest.mark.parametrize("allowed_failures", [None, 0])
def test_a_worker_killed_mid_document_loses_nothing(corpus, client, tmp_path, allowed_failures):
    scheduler = client.cluster.scheduler
    kept = scheduler.allowed_failures
    if allowed_failures is not None:
        scheduler.allowed_failures = allowed_failures
    try:
        _kill_a_worker_mid_document(corpus, client, tmp_path)
    finally:
        scheduler.allowed_failures = kept
        client.wait_for_workers(3, timeout=60)


def _kill_a_worker_mid_document(corpus, client, tmp_path):
    theirs = tmp_path / "zqdump"
    errors = _zqdump_errors(_run_zqdump(corpus, theirs, "jsonl").stderr)
    ours = tmp_path / "dask"
    ours.mkdir()
    pids = _worker_pids(client)
    result = {}

    def run():
        result["status"] = zqread.dask.convert(corpus.list_file, ours, format="jsonl",
                                               client=client)

    runner = threading.Thread(target=run)
    runner.start()
    # A worker's temporary folder names its process: kill the first worker
    # seen holding one for a tenth of a second, in the middle of a large
    # document.
    killed = None
    seen = {}
    deadline = time.monotonic() + 60
    while killed is None and runner.is_alive() and time.monotonic() < deadline:
        now = time.monotonic()
        for name in os.listdir(ours):
            m = re.match(r"\.zqread-[0-9a-f]+-(\d+)-", name)
            if m and int(m.group(1)) in pids:
                if now - seen.setdefault(name, now) >= 0.1:
                    killed = int(m.group(1))
                    os.kill(killed, signal.SIGKILL)
                    break
        time.sleep(0.002)
    runner.join(timeout=120)
    assert killed is not None, "no document was seen in progress"
    assert not runner.is_alive()

    assert killed not in _worker_pids(client)
    _assert_same_tree(ours, theirs)
    status = result["status"]
    assert list(status["path"]) == corpus.paths
    assert list(status["ok"]) == [p not in errors for p in corpus.paths]


def _tool_outcome(fixture_path, out, *options):
    """zqdump's exit status and its message for one document, converted to
    CSV in a folder with these options."""
    run = subprocess.run([_zqdump(), "-f", "csv", "--output-dir", str(out), "--no-progress",
                          *options, str(fixture_path)], capture_output=True, text=True,
                         timeout=120)
    return run.returncode, run.stderr.splitlines()[0] if run.stderr else ""


TOOL_BASIC = ROOT / "tests" / "fixtures" / "tool_basic.zqs"


# The size forms the README names for zqdump's --max-memory, and more that
# its parser takes or refuses: small caps show in the message the reader
# gives, large ones let the document through.
@pytest.mark.parametrize("size", [
    "1000", "1e3", "1k", "1K", "1KB", "1KiB", "1kib", "1.5k", "0.5K", "16k",
    "64M", "64MB", "64MiB", "1.5G", "2g", "1T", "0",
    "lots", "1X", "-1M", "M", "", "1.5.G", "64 M",
])
def test_memory_caps_are_read_as_zqdump_reads_them(client, tmp_path, size):
    status, message = _tool_outcome(TOOL_BASIC, tmp_path / "zqdump", "--max-memory", size)
    if status == 2:
        assert "not a size" in message
        with pytest.raises(ValueError, match="not a size: " + re.escape(size)):
            zqread.dask.convert(TOOL_BASIC, tmp_path / "dask", max_memory=size, client=client)
        assert zqread.dask.main(["convert", str(TOOL_BASIC), "--output-dir",
                                 str(tmp_path / "dask"), "--max-memory", size]) == 2
        return
    frame = zqread.dask.convert(TOOL_BASIC, tmp_path / "dask", max_memory=size, client=client)
    assert (frame["ok"][0], "zqdump: %s: %s" % (TOOL_BASIC, frame["message"][0])) == (
        status == 0, message if status else "zqdump: %s: " % TOOL_BASIC)
    _assert_same_tree(tmp_path / "dask", tmp_path / "zqdump")


def test_the_command_line_takes_the_sizes_of_zqdump(client, tmp_path, capsys):
    for size in ("64MB", "1.5G"):
        assert zqread.dask.main(["convert", str(TOOL_BASIC), "--output-dir", str(tmp_path),
                                 "--max-memory", size]) == 0
    assert zqread.dask.main(["convert", str(TOOL_BASIC), "--output-dir", str(tmp_path),
                             "--max-memory", "1.5k"]) == 1
    assert "the limit of 1536 bytes" in capsys.readouterr().err


# A grid of 702 columns by ten million rows in 200 bytes, which the default
# cap refuses; run in a process of its own whose address space is bounded,
# so that a conversion without a cap fails there rather than taking the
# machine's memory.
GRID_BOMB = b"""*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII
View Start, Name:  Big: ~A
View End,
SHEETS TABLE
SHEET A ~Big~
SHEETS TABLE END
Bottom right corner : ZZ10000000
Headers and Footers End
(') A1 a
(') ZZ10000000 z
"""
BOUNDED_SCRIPT = """
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))
import zqread.dask
bomb, out = sys.argv[1:]
status = zqread.dask.convert([bomb], out + "/function", format="jsonl")
print(status["message"][0])
sys.exit(zqread.dask.main(["convert", "--workers", "2", "-f", "jsonl", "--output-dir",
                           out + "/command", bomb]))
"""


def test_the_default_memory_cap_is_zqdumps(tmp_path):
    bomb = tmp_path / "bomb.zqs"
    bomb.write_bytes(GRID_BOMB)
    status, message = _tool_outcome(bomb, tmp_path / "zqdump")
    assert status == 1 and "limit of %d bytes" % (1 << 30) in message
    (tmp_path / "script.py").write_text(BOUNDED_SCRIPT)
    run = subprocess.run([sys.executable, "script.py", str(bomb), str(tmp_path)], cwd=tmp_path,
                         capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, MALLOC_ARENA_MAX="2"))
    assert run.returncode == 1, run.stderr
    # The first of the document's messages (the next says its file is not written).
    assert "zqdump: %s: %s" % (bomb, run.stdout.strip().split("; ")[0]) == message
    assert run.stderr.splitlines()[0] == message.replace("zqdump: ", "zqread.dask: ")


def test_the_time_budget_reaches_the_workers(corpus, client, tmp_path, capsys):
    big = corpus.big[0]
    status, message = _tool_outcome(big, tmp_path / "zqdump", "--timeout", "0.0001")
    assert status == 1 and "timed out" in message
    frame = zqread.dask.convert(big, tmp_path / "dask", timeout=0.0001, client=client)
    assert (frame["error"][0], "zqdump: %s: %s" % (big, frame["message"][0])) == (
        "timed-out", message)
    assert zqread.dask.main(["convert", big, "--output-dir", str(tmp_path / "command"),
                             "--timeout", "0.0001"]) == 1
    assert capsys.readouterr().err.splitlines()[0] == message.replace("zqdump:", "zqread.dask:")
    # 0: no budget, as zqdump's --timeout 0.
    assert zqread.dask.convert(big, tmp_path / "none", timeout=0, client=client)["ok"][0]
    with pytest.raises(ValueError, match="timeout"):
        zqread.dask.convert(big, tmp_path / "none", timeout=-1, client=client)


def test_read_cells_passes_the_time_budget_on(corpus, client):
    import inspect
    with pytest.raises(ValueError, match="timeout"):
        zqread.dask.read_cells(corpus.big[:1], timeout=-1)
    if "timeout" not in inspect.signature(zqread.open).parameters:
        pytest.skip("zqread.open has no time budget yet")
    with pytest.raises(zqread.Error, match=re.escape(corpus.big[0]) + ".*timed out") as caught:
        zqread.dask.read_cells(corpus.big[:1], timeout=0.0001).compute()
    assert caught.value.kind == "timed-out"
    skipped = zqread.dask.read_cells(corpus.big[:1], timeout=0.0001, errors="skip").skipped
    assert list(skipped.compute()["error"]) == ["timed-out"]


def test_strict_conversions_fail_on_warnings(client, tmp_path, capsys):
    long_line = ROOT / "tests" / "fixtures" / "tool_long_line.zqs"
    loose = zqread.dask.convert(long_line, tmp_path / "loose", client=client)
    assert loose["ok"][0] and loose["message"][0] == ""
    if not zqread._zqread.STRICT_CONVERSIONS:
        with pytest.raises(ValueError, match="strict"):
            zqread.dask.convert(long_line, tmp_path / "strict", strict=True, client=client)
        assert zqread.dask.main(["convert", str(long_line), "--output-dir",
                                 str(tmp_path / "strict"), "--strict"]) == 2
        assert "--strict: strict conversions need" in capsys.readouterr().err
        pytest.skip("the writers library has no strict conversions yet")
    status, message = _tool_outcome(long_line, tmp_path / "zqdump", "--strict")
    assert status == 1
    frame = zqread.dask.convert(long_line, tmp_path / "strict", strict=True, client=client)
    assert not frame["ok"][0]
    assert "zqdump: %s: %s" % (long_line, frame["message"].str.split("; ")[0][0]) == message
    _assert_same_tree(tmp_path / "strict", tmp_path / "zqdump")
    assert zqread.dask.main(["convert", str(long_line), "--output-dir",
                             str(tmp_path / "command"), "--strict"]) == 1


def test_a_document_cut_inside_a_line_is_marked(corpus, client, tmp_path, zqdump):
    cut = _cut_inside_a_line(corpus.good()[0], tmp_path)
    whole = corpus.good()[1]
    status, jsonl, _ = zqdump("-f", "jsonl", cut)
    first = json.loads(jsonl.splitlines()[0])
    if "truncated" not in first:
        pytest.skip("the writers library does not report documents cut short yet")
    frame = zqread.dask.convert([cut, whole], tmp_path / "out", client=client)
    assert list(frame["truncated"]) == [True, False]
    assert first["truncated"] is True


# ---- read_cells ---------------------------------------------------------------

def _cells(frame):
    return sorted(frame[["document", "sheet", "row", "column", "text"]]
                  .itertuples(index=False, name=None))


def _expected(corpus, paths):
    return sorted((p,) + cell for p in paths for cell in corpus.expected[p])


def test_read_cells_gives_the_cells_of_a_serial_read(corpus, client):
    good = corpus.good()
    frame = zqread.dask.read_cells(good)
    # The schema is there before anything is read.
    assert list(frame.columns) == ["document", "sheet", "row", "column", "text", "value_type",
                                   "number", "date"]
    assert frame.npartitions == len(good)
    computed = frame.compute()
    assert _cells(computed) == _expected(corpus, good)

    serial = []
    for path in good:
        with zqread.open(path) as doc:
            for sheet in doc.sheets:
                serial += [(path, sheet.name, c.row, c.column, c.text)
                           for c in sheet.cells() if c.text]
    assert _cells(computed) == sorted(serial)


def test_read_cells_gives_values_to_sum_and_group(corpus, client):
    """value_type, number and date come typed, as the cells' values are."""
    good = corpus.good()[:3]
    frame = zqread.dask.read_cells(good)
    assert [str(frame.dtypes[c]) for c in ("number", "date")] == ["float64", "datetime64[ns]"]
    computed = frame.compute()
    cells = {}
    for path in good:
        with zqread.open(path) as doc:
            for sheet in doc.sheets:
                cells.update(((path, sheet.name, c.row, c.column), c) for c in sheet.cells() if c.text)
    for row in computed.itertuples(index=False):
        cell = cells[(row.document, row.sheet, row.row, row.column)]
        assert row.value_type == cell.value_type
        if cell.value_type == "number":
            assert row.number == cell.value
        else:
            assert pandas.isna(row.number)
        if cell.value_type in ("date", "datetime"):
            assert row.date == pandas.Timestamp(cell.value)
        else:
            assert pandas.isna(row.date)
    totals = computed.groupby("value_type")["number"].sum()
    assert totals["number"] == pytest.approx(sum(c.value for c in cells.values()
                                                 if c.value_type == "number"))


def test_read_cells_splits_large_documents_by_sheet(corpus, client):
    frame = zqread.dask.read_cells(corpus.big, split_bytes=1 << 20,
                                   columns=["sheet_number", "bold", "font_size"])
    assert frame.npartitions == 4 * len(corpus.big)
    assert list(frame.columns) == ["document", "sheet", "row", "column", "text", "value_type",
                                   "number", "date", "sheet_number", "font_size", "bold"]
    computed = frame.compute()
    assert _cells(computed) == _expected(corpus, corpus.big)
    assert (computed["sheet"] == "Ledger " + computed["sheet_number"].astype(str)).all()
    assert computed["bold"].any() and not computed["bold"].all()


def test_read_cells_skips_failing_documents_and_lists_them(corpus, client):
    frame = zqread.dask.read_cells(corpus.list_file, errors="skip")
    computed, skipped = dask.compute(frame, frame.skipped)
    assert _cells(computed) == _expected(corpus, corpus.good())
    assert sorted(skipped["path"]) == sorted(corpus.damaged + corpus.not_documents)
    kinds = dict(zip(skipped["path"], skipped["error"]))
    assert {kinds[p] for p in corpus.damaged} <= {"damaged", "no-sheets"}
    assert kinds[corpus.not_documents[0]] == "not-this-format"


def test_read_cells_raises_the_documents_error_with_its_path(corpus, client):
    cut = corpus.damaged[0]
    with pytest.raises(zqread.Error, match=re.escape(cut)):
        zqread.dask.read_cells([corpus.good()[0], cut]).compute()
    with pytest.raises(zqread.NotThisFormatError, match=re.escape(corpus.not_documents[0])):
        zqread.dask.read_cells(corpus.not_documents[:1]).compute()


def test_read_cells_selects_sheets(corpus, client):
    three = [p for p in corpus.good() if corpus.records[p][0] == 3][:4]
    computed = zqread.dask.read_cells(three, sheets=["Ledger 2", 2]).compute()
    wanted = [c for c in _expected(corpus, three) if c[1] in ("Ledger 2", "Ledger 3")]
    assert _cells(computed) == wanted
    with pytest.raises(ValueError, match="'colour'"):
        zqread.dask.read_cells(three, columns=["colour"])


def test_read_cells_refuses_inputs_without_documents_when_built(corpus, tmp_path):
    """An input that names no document is an error when the frame is built,
    not when it is computed; with errors="skip" it is listed at once, and
    only inputs that name no document at all are an error."""
    empty = tmp_path / "empty"
    empty.mkdir()
    nothing = str(tmp_path / "none-*.zqs")
    for errors in ("raise", "skip"):
        with pytest.raises(zqread.UnreadableError, match="the folder holds no documents"):
            zqread.dask.read_cells(empty, errors=errors)
    with pytest.raises(zqread.UnreadableError,
                       match=re.escape(nothing) + ": no files match the pattern"):
        zqread.dask.read_cells([corpus.good()[0], nothing])
    frame = zqread.dask.read_cells([corpus.good()[0], str(empty)], errors="skip")
    assert frame.npartitions == 1
    computed, skipped = dask.compute(frame, frame.skipped)
    assert _cells(computed) == _expected(corpus, corpus.good()[:1])
    assert list(skipped.itertuples(index=False, name=None)) == [
        (str(empty), "unreadable", "the folder holds no documents (*.zqs)")]


def _cut_inside_a_line(source, folder, name="cut-in-a-line.zqs"):
    """A good document cut in the middle of its last cell line."""
    data = Path(source).read_bytes()
    end = data.rindex(b"\n", 0, len(data) - 1)
    path = folder / name
    path.write_bytes(data[:end + 5])
    return str(path)


def _serial_warnings(path):
    """The ReadWarnings of reading every sheet of a document here, without
    the path that leads them."""
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with zqread.open(path) as doc:
            for sheet in doc.sheets:
                list(sheet.cells())
    return [str(w.message).replace(path + ": ", "", 1) for w in caught
            if issubclass(w.category, zqread.ReadWarning)]


@pytest.mark.parametrize("where", ["cluster", "threads"])
@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_read_cells_brings_the_readers_warnings_to_the_client(corpus, client, tmp_path, where):
    """Documents cut inside a line are read up to the cut with a warning;
    the warnings are logged on the worker and listed in frame.skipped, each
    with its own document, also when threads of one process read at once."""
    cuts = [_cut_inside_a_line(p, tmp_path, "cut-%d.zqs" % i)
            for i, p in enumerate(corpus.good()[:6])]
    serial = {path: _serial_warnings(path) for path in cuts}
    if not any(serial.values()):
        pytest.skip("this reader does not report a document cut inside a line")
    frame = zqread.dask.read_cells(cuts, errors="skip")
    options = {"scheduler": "threads", "num_workers": 4} if where == "threads" else {}
    computed, skipped = dask.compute(frame, frame.skipped, **options)
    assert set(computed["document"]) == set(cuts)
    listed = {path: [] for path in cuts}
    for path, _, message in skipped.itertuples(index=False, name=None):
        listed[path].append(message)
    assert listed == serial


# A worker whose Python cannot import zqread, as Debian's dask-worker is
# after the package was installed into a virtual environment.
BARE_WORKER = ("import sys; sys.modules['zqread'] = None; "
               "from distributed.cli.dask_worker import main; main()")


@pytest.fixture
def bare_worker_client(tmp_path):
    """A client, not the current one, of a cluster with a worker that can
    import zqread (a thread of this process) and one that cannot."""
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                                  protocol="tcp://", host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0",
                                  silence_logs=40) as cluster:
        worker = subprocess.Popen(
            [sys.executable, "-c", BARE_WORKER, cluster.scheduler_address, "--name", "bare",
             "--nthreads", "1", "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"],
            cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with distributed.Client(cluster, set_as_default=False) as c:
                c.wait_for_workers(2, timeout=60)
                yield c
        finally:
            worker.terminate()
            worker.wait(timeout=30)


def test_workers_that_cannot_import_zqread_are_named_before_any_document(
        corpus, bare_worker_client, tmp_path):
    bare = [address for address, info in bare_worker_client.scheduler_info()["workers"].items()
            if info["name"] == "bare"]
    wanted = r"zqread cannot be imported on 1 of 2 workers: %s \(bare\): .*zqread" % (
        re.escape(bare[0]))
    out = tmp_path / "out"
    with pytest.raises(RuntimeError, match=wanted):
        zqread.dask.convert(corpus.good()[:4], out, client=bare_worker_client, batch_bytes=0)
    assert not out.exists() or os.listdir(out) == []
    with pytest.raises(RuntimeError, match=wanted):
        zqread.dask.read_cells(corpus.good()[:4], client=bare_worker_client)
    status = subprocess.run(
        [sys.executable, "-m", "zqread.dask", "convert", "--scheduler",
         bare_worker_client.scheduler.address, "--output-dir", str(out), *corpus.good()[:4]],
        capture_output=True, text=True, timeout=120)
    assert status.returncode == 1
    assert re.search(wanted, status.stderr), status.stderr


# A script as the README shows it: without a client, and without a guard
# unless it asks for processes.
PLAIN_SCRIPT = """
import sys
import zqread.dask
inputs, out = sys.argv[1:-1], sys.argv[-1]
status = zqread.dask.convert(inputs, out)
frame = zqread.dask.read_cells(inputs)
print(list(status["ok"]), len(frame.compute()))
"""
GUARDED_SCRIPT = """
import sys
import zqread.dask

if __name__ == "__main__":
    inputs, out = sys.argv[1:-1], sys.argv[-1]
    status = zqread.dask.convert(inputs, out, processes=True)
    frame = zqread.dask.read_cells(inputs)
    print(list(status["ok"]), len(frame.compute()))
"""


@pytest.mark.parametrize("script", [PLAIN_SCRIPT, GUARDED_SCRIPT], ids=["threads", "processes"])
def test_a_script_without_a_client(corpus, tmp_path, script):
    """Without a client, convert runs on threads of the calling process, so a
    plain script needs no __main__ guard; processes=True starts processes."""
    inputs = corpus.good()[:3]
    (tmp_path / "script.py").write_text(script)
    run = subprocess.run([sys.executable, "script.py", *inputs, "out"], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "Traceback" not in run.stderr
    assert run.stdout.split() == ["[True,", "True,", "True]",
                                  str(sum(len(corpus.expected[p]) for p in inputs))]
    tool = subprocess.run([_zqdump(), "--output-dir", str(tmp_path / "zqdump"), "-f", "csv",
                           "--no-progress", *inputs], capture_output=True, timeout=120)
    assert tool.returncode == 0
    _assert_same_tree(tmp_path / "out", tmp_path / "zqdump")


# ---- The command line ---------------------------------------------------------

def test_command_line_on_an_existing_cluster(corpus, client, tmp_path):
    theirs = tmp_path / "zqdump"
    tool = _run_zqdump(corpus, theirs, "csv")
    ours = tmp_path / "dask"
    run = subprocess.run(
        [sys.executable, "-m", "zqread.dask", "convert", "--scheduler",
         client.scheduler.address, "--from", str(corpus.list_file), "--output-dir", str(ours),
         "-f", "csv"],
        capture_output=True, text=True, timeout=300)
    assert run.returncode == tool.returncode == 1
    _assert_same_tree(ours, theirs)
    # The same messages and summary line, in the same order.
    assert run.stderr.replace("zqread.dask: ", "zqdump: ") == tool.stderr


@pytest.mark.parametrize("argv, message", [
    (["convert", "--output-dir", "x"], "no documents given"),
    (["convert", "a.zqs", "--output-dir", "x", "--max-memory", "lots"],
     "--max-memory: not a size: lots"),
    (["convert", "a.zqs", "--output-dir", "x", "--timeout", "-1"],
     "--timeout: timeout must be from 0"),
    (["convert", "a.zqs", "--output-dir", "x", "--timeout", "soon"], "invalid float value"),
])
def test_command_line_usage_errors(argv, message, capsys):
    assert zqread.dask.main(argv) == 2
    assert message in capsys.readouterr().err
