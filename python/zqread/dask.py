"""Reading and converting collections of documents on a Dask cluster.

    import zqread.dask
    frame = zqread.dask.read_cells("archive/", errors="skip")    # a dask DataFrame
    status = zqread.dask.convert("archive/", "out", format="csv")  # a pandas DataFrame

Documents are opened on the workers, by path: the workers must see the same
files under the same names as the process that builds the work (a shared
file system). A relative path is opened from the worker's working folder
(a local cluster's workers share this process's); the path is written into
the outputs as given, as zqdump writes it, so give absolute paths to a
cluster of other machines. Small documents can travel with their tasks
instead (convert's ``send_bytes``).

The inputs are named as zqdump takes them: a path, a folder (its ``*.zqs``
files in name order), a glob pattern, a text file of paths (a name ending in
``.txt``, ``.lst`` or ``.list``: one document or folder per line, blank lines
and lines beginning with ``#`` left out), or a list of any of these.

From a shell, ``python -m zqread.dask convert --help``.
"""

import argparse
import contextlib
import glob
import logging
import numbers
import os
import shutil
import sys
import tempfile
import threading
import time
import uuid
import warnings

import zqread
from . import _zqread

__all__ = ["read_cells", "convert", "main"]

log = logging.getLogger("zqread.dask")

FORMATS = tuple(_zqread.conversion_formats())  # as this build of zqdump has them
LIST_FILE_SUFFIXES = (".txt", ".lst", ".list")
TEMPORARY_PREFIX = ".zqread-"
MAX_BATCH = 256

STATUS_COLUMNS = ["path", "ok", "error", "message", "sheets", "cells", "truncated",
                  "seconds", "output_bytes"]
MAX_SIZE = 9 * 10 ** 18  # the largest size zqdump takes
MAX_TIMEOUT = 1e9  # seconds, the largest --timeout zqdump takes

# ---- Inputs -----------------------------------------------------------------


def _inputs(paths, recursive=False):
    """(path, error) pairs for what the caller named, in order, as zqdump
    gathers them; error is "" unless the input itself cannot be used."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    inputs = []
    for item in paths:
        item = os.fsdecode(item)
        if not os.path.exists(item) and any(c in item for c in "*?["):
            found = sorted(glob.glob(item, recursive=True))
            if not found:
                inputs.append((item, "no files match the pattern"))
            inputs.extend(_zqread.gather_inputs(found, [], recursive))
        elif os.path.isfile(item) and item.lower().endswith(LIST_FILE_SUFFIXES):
            inputs.extend(_zqread.gather_inputs([], [item], recursive))
        else:
            inputs.extend(_zqread.gather_inputs([item], [], recursive))
    return inputs


# ---- read_cells ---------------------------------------------------------------

def _font(cell, part, empty):
    font = cell.font
    return empty if font is None else getattr(font, part)


def _number(cell):
    return cell.value if cell.value_type == "number" else float("nan")


def _date(cell):
    """A date's or a date and time's value, where datetime64[ns] holds it."""
    if cell.value_type not in ("date", "datetime"):
        return None
    value = cell.value
    return value if 1678 <= value.year <= 2261 else None


# The columns a frame can have: name, dtype, and how a cell gives its value.
# The first eight are always there: the place, the display text, and the
# stored value as columns that sum and group without conversion.
_CELL_COLUMNS = {
    "document": ("object", None),
    "sheet": ("object", None),
    "row": ("int32", lambda c: c.row),
    "column": ("int32", lambda c: c.column),
    "text": ("object", lambda c: c.text),
    "value_type": ("object", lambda c: c.value_type),
    "number": ("float64", _number),
    "date": ("datetime64[ns]", _date),
    "sheet_number": ("int32", None),
    "address": ("object", lambda c: c.address),
    "font_face": ("object", lambda c: _font(c, "face", None)),
    "font_size": ("float64", lambda c: _font(c, "size", float("nan"))),
    "bold": ("bool", lambda c: bool(_font(c, "bold", False))),
    "italic": ("bool", lambda c: bool(_font(c, "italic", False))),
    "underline": ("bool", lambda c: bool(_font(c, "underline", False))),
    "text_colour": ("object", lambda c: c.text_colour),
    "back_colour": ("object", lambda c: c.back_colour),
    "horizontal": ("object", lambda c: c.horizontal),
    "vertical": ("object", lambda c: c.vertical),
    "wrap": ("bool", lambda c: bool(c.wrap)),
}
_BASE_COLUMNS = ["document", "sheet", "row", "column", "text", "value_type", "number", "date"]


def _columns_wanted(columns):
    if columns is None:
        return list(_BASE_COLUMNS)
    unknown = [c for c in columns if c not in _CELL_COLUMNS]
    if unknown:
        raise ValueError("no cell column %s (there are: %s)"
                         % (", ".join(map(repr, unknown)), ", ".join(_CELL_COLUMNS)))
    return _BASE_COLUMNS + [c for c in _CELL_COLUMNS if c in columns and c not in _BASE_COLUMNS]


def _empty_cells(columns):
    import pandas
    return pandas.DataFrame({name: pandas.Series([], dtype=_CELL_COLUMNS[name][0])
                             for name in columns})


def _with_path(error, path):
    """The same kind of error, its message led by the document's path."""
    try:
        named = type(error)("%s: %s" % (path, error))
    except Exception:  # an error class that takes other arguments
        return error
    return named


def _read_part(path, sheet_keys, columns, errors, open_options):
    """The cells with display text of one document (or of the sheets named
    in sheet_keys), and the notes of what was left out, each (path, kind,
    message): the failure that ended the read, or else the reader's
    warnings (a document cut short, lines cut, ...)."""
    import pandas
    values = {name: [] for name in columns}
    getters = [(values[name], _CELL_COLUMNS[name][1]) for name in columns
               if _CELL_COLUMNS[name][1] is not None]
    notes = []
    try:
        _read_cells_of(path, sheet_keys, values, getters, open_options, notes)
    except zqread.Error as error:
        if errors == "raise":
            raise _with_path(error, path) from None
        log.warning("%s: %s (left out)", path, error)
        return _empty_cells(columns), [(path, getattr(error, "kind", "error"), str(error))]
    for note in notes:
        log.warning("%s: warning: %s", path, note[2])
    frame = pandas.DataFrame({name: pandas.Series(values[name],
                                                  dtype=_CELL_COLUMNS[name][0])
                              for name in columns})
    return frame, notes


def _read_cells_of(path, sheet_keys, values, getters, open_options, notes):
    with _noting(path, notes), zqread.open(path, **open_options) as doc:
        chosen = doc.sheets if sheet_keys is None else [doc.sheet(k) for k in sheet_keys]
        for sheet in chosen:
            before = len(values["row"])
            for cell in sheet.cells():
                if cell.text:
                    for column, get in getters:
                        column.append(get(cell))
            added = len(values["row"]) - before
            values["document"].extend([path] * added)
            values["sheet"].extend([sheet.name] * added)
            if "sheet_number" in values:
                values["sheet_number"].extend([sheet.number] * added)
        if not doc.complete:
            found = len(doc.sheets)
            raise zqread.DamagedError(
                "the document is damaged or cut short: only %d %s could be read"
                % (found, "sheet" if found == 1 else "sheets"))


# Catching warnings changes the process's warning state, and the reader warns
# while opening and while reading a sheet (lines cut, a last line without its
# line end): threads of one process read their documents one at a time, so
# that each note is its own document's. The cell loop holds the interpreter
# lock in any case; measured on 8 documents and 4 threads, reading one at a
# time costs about a tenth.
_NOTING = threading.Lock()


@contextlib.contextmanager
def _noting(path, notes):
    """Appends the ReadWarnings given inside to notes, as (path, kind,
    message), the message without the path that leads it; other warnings
    go on as they would."""
    with _NOTING, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zqread.ReadWarning)
        try:
            yield
        finally:
            for warning in caught:
                if not issubclass(warning.category, zqread.ReadWarning):
                    warnings.showwarning(warning.message, warning.category, warning.filename,
                                         warning.lineno)
                    continue
                message = str(warning.message)
                if message.startswith(path + ": "):
                    message = message[len(path) + 2:]
                notes.append((path, getattr(warning.message, "kind", "warning"), message))


def _first(pair):
    return pair[0]


def _failures(notes):
    """What was left out, each note once (a document split by sheet fails,
    or is cut short, in each of its partitions), in input order."""
    import pandas
    rows = {}
    for part in notes:
        for note in part:
            rows.setdefault(note, None)
    return pandas.DataFrame(list(rows), columns=["path", "error", "message"])


def _sheet_names(path, open_options):
    """The sheet names of a document, or None when it cannot be opened (its
    partition then reports why)."""
    try:
        with zqread.open(path, **open_options) as doc:
            return list(doc.sheet_names)
    except zqread.Error:
        return None


def read_cells(paths, *, sheets=None, columns=None, errors="raise", recursive=False,
               linked_root=None, max_memory=None, timeout=None, split_bytes=64 << 20,
               client=None):
    """Every cell with display text of the documents, as a dask DataFrame.

    One row per cell: ``document`` (the path), ``sheet`` (its name), ``row``
    and ``column`` (from 1), ``text`` (the display text), ``value_type``
    (number, date, time, datetime, boolean, text, as ``Cell.value_type``),
    ``number`` (float64: the stored number of a number cell, NaN for every
    other) and ``date`` (datetime64[ns]: the date, or date and time, of a
    date or datetime cell, NaT for every other and beyond the years the type
    holds, 1678 to 2261); ``columns`` adds style columns
    (``sheet_number``, ``address``, ``font_face``, ``font_size``, ``bold``,
    ``italic``, ``underline``, ``text_colour``, ``back_colour``,
    ``horizontal``, ``vertical``, ``wrap``). Cells with no display text
    (hidden and format-only cells, empty texts) have no row.

    One partition per document; a document of more than ``split_bytes``
    bytes gets one partition per sheet (its sheets are listed by a task on
    the cluster while the frame is built). The schema is known without
    reading anything.

    ``client``: the ``distributed.Client`` whose workers read; None takes the
    current one, or, with none, the frame is computed by dask's threads in
    this process (no cluster, no ``__main__`` guard needed). Every worker of
    the client must be able to import zqread: that is checked once, here,
    and a ``RuntimeError`` names the workers that cannot. The frame is
    computed by the scheduler in effect when it is computed: the current
    client (a client made last is), or ``frame.compute(scheduler=client)``.

    ``sheets``: names or 0-based indices of the sheets to read from each
    document (a document without one of them fails); None reads all.
    ``linked_root``, ``max_memory`` and ``timeout`` as for ``zqread.open``.

    ``errors="raise"``: an input that names no document (a folder without
    ``*.zqs`` files, a missing path) raises ``zqread.UnreadableError`` here;
    computing the frame raises the failing document's ``zqread.Error``, of
    its kind, its message led by the path.
    ``errors="skip"``: failing documents give no rows. What was left out
    reaches the client in ``frame.skipped``, a dask Delayed of a pandas
    DataFrame (``path``, ``error`` (the error's ``kind``), ``message``): a
    row per document that failed or could not be used, and a row per
    warning of a document that was read (one cut short gives the rows
    before the cut); they are also logged on the ``zqread.dask`` logger of
    the worker. ``dask.compute(frame, frame.skipped)`` reads every document
    once. Inputs that name no document at all are an error here, also with
    "skip".
    """
    import dask
    import dask.dataframe as dd

    if errors not in ("raise", "skip"):
        raise ValueError('errors must be "raise" or "skip", not %r' % (errors,))
    wanted = _columns_wanted(columns)
    open_options = {}
    if linked_root is not None:
        open_options["linked_root"] = linked_root
    if max_memory is not None:
        open_options["max_memory"] = _size_for_memory(max_memory)
    if timeout is not None:
        _seconds_for_timeout(timeout)
        open_options["timeout"] = timeout
    sheet_keys = None if sheets is None else list(sheets)

    inputs = _inputs(paths, recursive)
    unusable = [(path, "unreadable", error) for path, error in inputs if error]
    inputs = [path for path, error in inputs if not error]
    if unusable and (errors == "raise" or not inputs):
        path, _, message = unusable[0]
        raise zqread.UnreadableError("%s: %s" % (path, message))
    if not inputs:
        raise zqread.UnreadableError("no documents given")

    client = _current_client(client)
    if client is not None:
        _check_workers(client)
    # Documents large enough to be split are listed on the cluster first.
    large = [path for path in inputs if _size(path) > split_bytes]
    listings = [dask.delayed(_sheet_names, pure=True)(path, open_options) for path in large]
    listed = dict(zip(large, dask.compute(*listings, scheduler=client)))

    parts = []
    for path in inputs:
        names = listed.get(path)
        if names is None:
            groups = [sheet_keys]
        else:
            # By index: two sheets may share a name.
            keys = range(len(names)) if sheet_keys is None else sheet_keys
            groups = [[k] for k in keys]
        for keys in groups:
            parts.append(dask.delayed(_read_part, pure=True, nout=2)(
                path, keys, wanted, errors, open_options))
    meta = _empty_cells(wanted)
    frame = dd.from_delayed([dask.delayed(_first, pure=True)(p) for p in parts],
                            meta=meta, verify_meta=False, prefix="zqread-cells")
    frame.skipped = dask.delayed(_failures, pure=True)([unusable] + [p[1] for p in parts])
    return frame


def _current_client(client):
    """The client given, else the current one, else None."""
    if client is not None:
        return client
    try:
        from distributed import get_client
        return get_client()
    except (ImportError, ValueError):
        return None


def _check_workers(client):
    """Raises RuntimeError naming the workers of the client that cannot
    import zqread (a worker started by another Python than the one zqread is
    installed in); every document would fail on them."""

    # Defined here so that it travels by value: the workers need nothing of
    # this package to run it.
    def probe():
        import sys
        try:
            import zqread  # noqa: F401
        except Exception as error:  # an import error, or a broken install
            return "%s: %s" % (sys.executable, error)
        return None

    found = client.run(probe)
    failing = {worker: why for worker, why in found.items() if why is not None}
    if not failing:
        return
    names = {address: info.get("name") for address, info in
             client.scheduler_info().get("workers", {}).items()}

    def named(address):
        name = names.get(address)
        return address if name in (None, address) else "%s (%s)" % (address, name)

    raise RuntimeError(
        "zqread cannot be imported on %d of %d workers: %s. Start the workers with the "
        "Python zqread is installed in, for example "
        "`.venv/bin/python -m distributed.cli.dask_worker SCHEDULER`."
        % (len(failing), len(found),
           "; ".join("%s: %s" % (named(w), failing[w]) for w in sorted(failing))))


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


# ---- convert ------------------------------------------------------------------

def _convert_one(task):
    """Converts one document on a worker into the output folder, through a
    temporary folder beside it: the files appear under their final names
    only when whole, so a worker that dies mid-document leaves nothing under
    a final name that a retry will not write again."""
    start = time.perf_counter()
    row = _failed_row(task["path"], "", "")
    output_dir = task["output_dir"]
    temporary = None
    try:
        temporary = tempfile.mkdtemp(
            prefix="%s%s-%d-" % (TEMPORARY_PREFIX, task["run"], os.getpid()), dir=output_dir)
        result = _zqread.convert_document(
            task["path"], task["stem"], temporary, task["format"], task["sheets"],
            task["linked_root"], task["max_memory"], task["data"], task["timeout"],
            task["strict"], isolate=task["isolate"])
        row.update(ok=result["ok"], error=result["error"],
                   message="; ".join(result["errors"]), errors=result["errors"],
                   warnings=result["warnings"], sheets=result["sheets"], cells=result["cells"],
                   truncated=result["truncated"])
        for name in sorted(os.listdir(temporary)):
            written = os.path.join(temporary, name)
            target = os.path.join(output_dir, name)
            if name in task["inputs_here"]:
                # As zqdump, never write over a document of the batch.
                message = "cannot write %s: it is one of the inputs" % target
                row.update(ok=False, errors=row["errors"] + [message],
                           message="; ".join(row["errors"] + [message]),
                           error=row["error"] or "unwritable")
                continue
            row["output_bytes"] += os.path.getsize(written)
            os.replace(written, target)
    except OSError as error:
        row.update(ok=False, error="unwritable", message=str(error), errors=[str(error)])
    finally:
        if temporary is not None:
            shutil.rmtree(temporary, ignore_errors=True)
    row["seconds"] = time.perf_counter() - start
    return row


def _convert_batch(tasks):
    return [_convert_one(task) for task in tasks]


def _size_for_memory(max_memory):
    """Bytes of a memory cap given as bytes or as zqdump's --max-memory takes
    it ("64M", "1.5G"); None: zqdump's default cap; 0: none."""
    if max_memory is None:
        return _zqread.DEFAULT_MAX_MEMORY
    if isinstance(max_memory, str):
        size = _zqread.parse_size(max_memory)
        if size is None:
            raise ValueError("not a size: %s" % max_memory)
        return size
    if isinstance(max_memory, bool) or not isinstance(max_memory, numbers.Integral):
        raise TypeError("max_memory is a number of bytes or a size such as \"64M\", not %r"
                        % (max_memory,))
    if not 0 <= max_memory <= MAX_SIZE:
        raise ValueError("max_memory must be from 0 (none) to %d bytes, not %d"
                         % (MAX_SIZE, max_memory))
    return int(max_memory)


def _seconds_for_timeout(timeout):
    """The time budget a conversion takes: None, zqdump's rule by the
    document's size (-1); 0: none."""
    if timeout is None:
        return -1.0
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) \
            or not 0 <= timeout <= MAX_TIMEOUT:
        raise ValueError("timeout must be from 0 (none) to %g seconds, not %r"
                         % (MAX_TIMEOUT, timeout))
    return float(timeout)


def _settings(format, sheets, linked_root, max_memory, timeout, strict, isolate=False):
    """What every conversion task of a call is given, checked here."""
    if format not in FORMATS:
        raise ValueError("no output format %r (%s)" % (format, ", ".join(FORMATS)))
    if strict and not _zqread.STRICT_CONVERSIONS:
        raise ValueError("strict conversions need a writers library that has them "
                         "(zqdump --strict)")
    return {"format": format, "sheets": [str(s) for s in (sheets or [])],
            "linked_root": None if linked_root is None else os.fspath(linked_root),
            "max_memory": _size_for_memory(max_memory), "timeout": _seconds_for_timeout(timeout),
            "strict": bool(strict), "isolate": bool(isolate)}


def _local_client(workers=None, processes=False):
    """A local cluster for one call: threads of this process (the reader
    runs without the GIL), which needs no ``__main__`` guard; or worker
    processes of one thread each, which do (they are started by spawning)."""
    from distributed import Client, LocalCluster
    if processes:
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0",
                               worker_dashboard_address="127.0.0.1:0")
    else:
        # In-process transport: nothing listens but its status page, on
        # loopback.
        cluster = LocalCluster(n_workers=1, threads_per_worker=workers or os.cpu_count() or 1,
                               processes=False, dashboard_address="127.0.0.1:0")
    return Client(cluster, set_as_default=False)


@contextlib.contextmanager
def _cluster(client, processes, workers=None):
    """The client to convert with: the one given, else the current one, else
    a local cluster for the call (closed at its end); its workers checked."""
    own = None
    client = _current_client(client)
    if client is None:
        own = client = _local_client(workers, processes)
    try:
        if own is None or processes:
            _check_workers(client)
        yield client
    finally:
        if own is not None:
            _close(own)


def convert(paths, output_dir, *, format="csv", client=None, processes=False, sheets=None,
            linked_root=None, max_memory=None, timeout=None, strict=False, isolate=False,
            recursive=False,
            send_bytes=0, batch_bytes=1 << 20, progress=None):
    """Converts the documents on the cluster's workers, writing into
    ``output_dir`` exactly what ``zqdump --output-dir DIR -f FORMAT`` writes
    for the same inputs: the same file names, the same bytes.

    ``format``: "csv" (a file per sheet), "jsonl", "html", "text", or
    "xlsx" where this build of zqdump writes workbooks (``FORMATS``).
    ``client``: a ``distributed.Client``; None takes the current one, or
    starts a local cluster for the call: threads of this process (the
    reader runs without the GIL, so they convert in parallel; a plain
    script needs no ``if __name__ == "__main__":`` guard), or with
    ``processes=True`` worker processes (then the script calling convert
    needs that guard, as any program starting processes by spawning).
    Every worker must be able to import zqread: that is checked once,
    before any document, and a ``RuntimeError`` names the workers that
    cannot.
    ``sheets``: the sheets to convert, by name or number from 1 (zqdump's
    ``--sheet``); ``linked_root``, ``max_memory`` and ``recursive`` as
    zqdump's options of those names: ``max_memory`` in bytes or as
    ``--max-memory`` takes it ("64M", "1.5G"), None for zqdump's default cap
    of 1 GiB per document (``zqread._zqread.DEFAULT_MAX_MEMORY``), 0 for
    none. ``timeout``: the seconds a worker may spend on one document
    (``--timeout``): None for zqdump's rule by the document's size, 0 for
    none; a document over it fails as "timed-out". ``strict``: any warning
    of a document (cut short, long lines, cells left out) fails it, as
    ``zqdump --strict``. ``isolate``: each document is read in a confined
    child process of the worker (``zqdump --isolate``; "crashed" when it
    dies), reused from document to document.
    ``send_bytes``: documents of at most this many bytes are read here and
    sent with their task, for workers that do not see this file system
    (their linked objects are then looked for from the worker's folder).
    ``batch_bytes``: consecutive documents go to the cluster together, in
    tasks of about this many bytes of input (at most 256 documents), so that
    the cluster's cost per task is shared by small documents; a task whose
    worker dies is run again whole (by the scheduler), and when its workers
    keep dying each of its documents is tried alone. 0: a task per document.
    ``progress``: called as ``progress(done, failed, total)`` after each
    document.

    Returns a pandas DataFrame with one row per input, in input order:
    ``path``, ``ok``, ``error`` (the kind of the first error, as zqdump names
    them, "" when none), ``message`` (the errors, joined by "; "), ``sheets``,
    ``cells``, ``truncated`` (the document was cut short: it does not end
    with a line end, and the bytes after its last one were not read),
    ``seconds`` (on the worker), ``output_bytes``. A failing
    document never stops the others; a document whose worker dies is
    converted again elsewhere.
    """
    import pandas

    settings = _settings(format, sheets, linked_root, max_memory, timeout, strict, isolate)
    inputs = _inputs(paths, recursive)
    with _cluster(client, processes) as client:
        rows = _convert_inputs(inputs, output_dir, settings, client, send_bytes, batch_bytes,
                               progress)
    frame = pandas.DataFrame(rows, columns=STATUS_COLUMNS)
    return frame.astype({"ok": bool, "sheets": "int64", "cells": "int64", "truncated": bool,
                         "output_bytes": "int64", "seconds": "float64"})


def _failed_row(path, kind, message):
    return {"path": path, "ok": False, "error": kind, "message": message, "errors": [message],
            "warnings": [], "sheets": 0, "cells": 0, "truncated": False, "seconds": 0.0,
            "output_bytes": 0}


def _convert_inputs(inputs, output_dir, settings, client, send_bytes, batch_bytes, progress,
                    on_row=None):
    """The status rows of converting gathered (path, error) inputs with the
    _settings given, in order; on_row(i, row) is called as each one is
    settled."""
    from distributed import as_completed

    output_dir = os.path.abspath(os.fspath(output_dir))
    os.makedirs(output_dir, exist_ok=True)
    stems = _zqread.unique_stems([path for path, _ in inputs])
    run = uuid.uuid4().hex[:12]
    common = dict(settings, output_dir=output_dir, run=run,
                  inputs_here=_inputs_in(inputs, output_dir))

    rows = [None] * len(inputs)
    batches, batch, batch_size = [], [], 0
    for i, ((path, error), stem) in enumerate(zip(inputs, stems)):
        if error:
            rows[i] = _failed_row(path, "unreadable", error)
            continue
        size = _size(path)
        data = None
        if send_bytes and 0 < size <= send_bytes:
            with open(path, "rb") as f:
                data = f.read()
        batch.append((i, dict(common, path=path, stem=stem, data=data)))
        batch_size += size
        if batch_size >= batch_bytes or len(batch) >= MAX_BATCH:
            batches.append(batch)
            batch, batch_size = [], 0
    if batch:
        batches.append(batch)

    total = len(inputs)
    done = failed = total - sum(len(b) for b in batches)
    try:
        futures = dict(zip(
            client.map(_convert_batch, [[task for _, task in b] for b in batches],
                       key=["zqread-convert-%s-%d" % (run, b[0][0]) for b in batches],
                       pure=False),
            batches))
        if on_row is not None:
            for i, row in enumerate(rows):
                if row is not None:
                    on_row(i, row)
        if progress is not None:
            progress(done, failed, total)
        pending = as_completed(futures, loop=client.loop)
        for future in pending:
            batch = futures.pop(future)
            try:
                result = future.result()
            except Exception as error:  # the task's workers kept dying, or it was lost
                future.release()
                if len(batch) > 1:
                    # One document may be what kills its workers: each of
                    # the batch goes again alone, so that only it is lost.
                    for one in batch:
                        retry = client.submit(_convert_batch, [one[1]], pure=False,
                                              key="zqread-convert-%s-%d-alone" % (run, one[0]))
                        futures[retry] = [one]
                        pending.add(retry)
                    continue
                result = [_failed_row(inputs[batch[0][0]][0], "lost",
                                      "the conversion did not finish: %s" % error)]
            future.release()
            for (i, _), row in zip(batch, result):
                rows[i] = row
                if on_row is not None:
                    on_row(i, row)
            done += len(batch)
            failed += sum(1 for i, _ in batch if not rows[i]["ok"])
            if progress is not None:
                progress(done, failed, total)
    finally:
        # Workers that died mid-document leave their temporary folders.
        for leftover in glob.glob(os.path.join(output_dir, "%s%s-*" % (TEMPORARY_PREFIX, run))):
            shutil.rmtree(leftover, ignore_errors=True)
    return rows


def _inputs_in(inputs, folder):
    """The names of the inputs that are files in the folder itself, which no
    output may replace."""
    here = os.path.realpath(folder)
    real = [os.path.realpath(path) for path, error in inputs if not error]
    return {os.path.basename(path) for path in real if os.path.dirname(path) == here}


def _close(client):
    cluster = client.cluster
    client.close()
    if cluster is not None:
        cluster.close()


# ---- The command line ---------------------------------------------------------

# zqdump's exit statuses: every document read, one failed, a usage error.
EXIT_FINE, EXIT_FAILED, EXIT_USAGE = _zqread.EXIT_FINE, _zqread.EXIT_FAILED, _zqread.EXIT_USAGE


class _Report:
    """zqdump's display on standard error: its progress line redrawn in place
    (on a terminal only), and each document's errors and warnings above it,
    in batch order, as soon as the documents before it are done."""

    def __init__(self, bar, quiet, sizes):
        self.bar = bar
        self.quiet = quiet
        self.sizes = sizes
        self.total_bytes = sum(sizes)
        self.bytes = 0
        self.start = time.monotonic()
        self.settled = {}
        self.next = 0
        self.last = (0, 0, 0)

    def __call__(self, done, failed, total):
        self.last = (done, failed, total)
        self.draw()

    def row(self, i, row):
        self.bytes += self.sizes[i]
        self.settled[i] = row
        while self.next in self.settled:
            row = self.settled.pop(self.next)
            self.next += 1
            lines = ["%s: %s" % (row["path"], error) for error in row["errors"]]
            if not self.quiet:
                lines += ["%s: warning: %s" % (row["path"], w) for w in row["warnings"]]
            if lines:
                self.clear()
                for line in lines:
                    _complain(line)
                self.draw()

    def draw(self):
        if not self.bar:
            return
        done, failed, total = self.last
        line = _zqread.progress_line(done, total, failed, self.bytes, self.total_bytes,
                                     time.monotonic() - self.start)
        sys.stderr.write("\r" + line)
        sys.stderr.flush()

    def clear(self):
        if self.bar:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def _complain(message):
    sys.stderr.write("zqread.dask: %s\n" % message)


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m zqread.dask",
        description="Converts spreadsheet documents on a Dask cluster, writing what "
                    "zqdump --output-dir writes.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    c = commands.add_parser(
        "convert", help="convert documents into a folder",
        description="Converts documents on a Dask cluster into one file per document "
                    "(CSV: per sheet) in DIR, as zqdump --output-dir does.")
    c.add_argument("inputs", nargs="*", help="documents, folders of documents (*.zqs) or "
                                             "glob patterns")
    c.add_argument("--from", dest="list_files", action="append", default=[], metavar="FILE",
                   help="a list file: one document or folder per line")
    c.add_argument("-r", "--recursive", action="store_true",
                   help="take the documents of folders inside folders too")
    c.add_argument("--sheet", dest="sheets", action="append", default=[],
                   metavar="NAME|NUMBER", help="convert only this sheet (repeatable)")
    c.add_argument("-f", "--format", choices=FORMATS, default="csv",
                   help="output format (default: csv)")
    c.add_argument("--output-dir", required=True, metavar="DIR",
                   help="the folder to write into (created if missing)")
    c.add_argument("--linked-root", metavar="DIR",
                   help="open linked objects only inside DIR (default: the document's folder)")
    c.add_argument("--max-memory", metavar="SIZE",
                   help="cap on the memory reading one document takes (SIZE in bytes, or with "
                        "K, M, G: 64M, 64MB, 1.5G; default 1G; 0: none), as zqdump's")
    c.add_argument("--timeout", type=float, metavar="SECONDS",
                   help="stop reading a document after SECONDS and report it as timed out "
                        "(0: never; default 10 seconds and 2 more per MiB of the document)")
    c.add_argument("--strict", action="store_true",
                   help="fail a document on any warning (cut short, long lines, cells left "
                        "out), as zqdump --strict")
    c.add_argument("--isolate", action="store_true",
                   help="read each document in a confined child process, as zqdump --isolate")
    c.add_argument("--scheduler", metavar="ADDRESS",
                   help="the cluster's scheduler, as tcp://HOST:8786 (default: a local "
                        "cluster of threads in this process)")
    c.add_argument("--workers", type=int, metavar="N",
                   help="threads (or with --processes, worker processes) of the local cluster "
                        "(default: one per processor)")
    c.add_argument("--processes", action="store_true",
                   help="a local cluster of worker processes rather than threads")
    c.add_argument("--send-bytes", type=int, default=0, metavar="BYTES",
                   help="send documents of at most BYTES bytes with their task, for workers "
                        "that do not share this file system")
    c.add_argument("--batch-bytes", type=int, default=1 << 20, metavar="BYTES",
                   help="send consecutive documents together in tasks of about BYTES bytes "
                        "(default: 1 MiB; 0: a task per document)")
    c.add_argument("--no-progress", action="store_true",
                   help="no progress bar, also on a terminal")
    c.add_argument("-q", "--quiet", action="store_true",
                   help="no warnings and no summary line")
    return parser


def main(argv=None):
    """The command line: ``python -m zqread.dask convert ...``; returns
    zqdump's exit status (0: all read, 1: some failed, 2: a usage error)."""
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as exit:
        return EXIT_USAGE if exit.code else EXIT_FINE
    for option, check, value in (("--max-memory", _size_for_memory, args.max_memory),
                                 ("--timeout", _seconds_for_timeout, args.timeout)):
        try:
            check(value)
        except ValueError as error:
            _complain("%s: %s" % (option, error))
            return EXIT_USAGE
    try:
        settings = _settings(args.format, args.sheets, args.linked_root, args.max_memory,
                             args.timeout, args.strict, args.isolate)
    except ValueError as error:  # a library without strict conversions
        _complain("--strict: %s" % error)
        return EXIT_USAGE
    if args.linked_root is not None and not os.path.isdir(args.linked_root):
        _complain("--linked-root: %s is not a folder" % args.linked_root)
        return EXIT_USAGE
    inputs = []
    for item in args.inputs:
        inputs.extend(_inputs(item, args.recursive))
    # A list file named with --from is one whatever its name.
    if args.list_files:
        inputs.extend(_zqread.gather_inputs([], args.list_files, args.recursive))
    if not inputs:
        _complain("no documents given (see python -m zqread.dask convert --help)")
        return EXIT_USAGE
    try:
        os.makedirs(args.output_dir, exist_ok=True)
    except OSError as error:
        _complain("--output-dir %s: cannot create the folder: %s" % (args.output_dir, error))
        return EXIT_FAILED

    from distributed import Client
    try:
        given = Client(args.scheduler) if args.scheduler else None
    except OSError as error:
        _complain("cannot reach the scheduler %s: %s" % (args.scheduler, error))
        return EXIT_FAILED
    report = _Report(not args.no_progress and sys.stderr.isatty(), args.quiet,
                     [0 if error else _size(path) for path, error in inputs])
    try:
        with _cluster(given, args.processes, args.workers) as client:
            rows = _convert_inputs(inputs, args.output_dir, settings, client, args.send_bytes,
                                   args.batch_bytes, report, report.row)
    except RuntimeError as error:  # workers that cannot import zqread
        _complain(str(error))
        return EXIT_FAILED
    finally:
        report.clear()
        if given is not None:
            given.close()
    failed = sum(1 for row in rows if not row["ok"])
    if not args.quiet:
        _complain(_zqread.summary_line(len(rows), failed))
    return EXIT_FAILED if failed else EXIT_FINE


if __name__ == "__main__":
    from zqread.dask import main as _main
    sys.exit(_main())
