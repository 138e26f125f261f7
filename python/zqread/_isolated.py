"""Documents read in a confined child process: zqread.open(..., isolate=True).

The child (the mechanism of ``zqdump --isolate``) reads the whole document
under its memory and CPU limits and its seccomp filter, and hands back
zqdump's JSON lines; this process never runs the reader on the document's
bytes. The records come back as the JSON lines' dicts
(docs/zqdump-jsonl.schema.json), not as the record classes of an open
``Document``, which need the reader in this process.
"""

import json
import os

from . import _zqread
from ._errors import make_error, warn

# Kinds of failure that leave no reading to show: the child did not finish.
_UNFINISHED = ("crashed", "timed-out", "out-of-memory", "unreadable")


def open_isolated(source, linked_root, max_memory, timeout):
    """An IsolatedDocument of a path or bytes (see zqread.open)."""
    root = None if linked_root is None else os.fspath(linked_root)
    if isinstance(source, (bytes, bytearray, memoryview)):
        path, data, name = "-", bytes(source), "<bytes>"
    elif isinstance(source, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(source))
        data, name = None, path
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("zqread.open needs a binary file object (its read() returned %s)"
                            % type(data).__name__)
        path, data = "-", bytes(data)
        name = getattr(source, "name", None)
        name = name if isinstance(name, str) else "<stream>"
    else:
        raise TypeError("zqread.open takes a path, bytes or a binary file object, not %s"
                        % type(source).__name__)
    lines, status = _zqread.read_isolated(path, data, root, max_memory, timeout)
    records = [json.loads(line) for line in lines.splitlines()]
    document = records[0] if records and records[0].get("type") == "document" else None
    if document is None or "error" in document or status["error"] in _UNFINISHED:
        message = status["errors"][0] if status["errors"] else "the document cannot be read"
        raise make_error(status["error"] or "unreadable", message, 0, name)
    for warning in status["warnings"]:
        warn("%s: %s" % (name, warning))
    return IsolatedDocument(name, document, records[1:], status["errors"])


class IsolatedDocument:
    """A document read whole in a child process: its sheets and their records.

    ``errors`` holds what went wrong in a sheet (a bad cell address, ...),
    as zqdump says it; the sheets read up to there are kept.
    """

    def __init__(self, name, document, records, errors):
        self.name = name
        self.complete = document.get("complete", True)
        self.errors = list(errors)
        self._sheets = []
        by_number = {}
        for number, info in enumerate(document.get("sheets", []), 1):
            sheet = IsolatedSheet(number - 1, info["name"])
            self._sheets.append(sheet)
            by_number[info["number"]] = sheet
        for record in records:
            sheet = by_number.get(record.get("sheetNumber"))
            if sheet is not None:
                sheet._records.append(record)

    @property
    def sheet_names(self):
        return [sheet.name for sheet in self._sheets]

    @property
    def sheets(self):
        return list(self._sheets)

    def sheet(self, key):
        """The sheet with this name (``str``) or index from 0 (``int``)."""
        if isinstance(key, str):
            for sheet in self._sheets:
                if sheet.name == key:
                    return sheet
            raise make_error("no-such-sheet", 'there is no sheet named "%s"' % key, 0, self.name)
        if not 0 <= key < len(self._sheets):
            raise make_error("no-such-sheet", "there is no sheet at index %d" % key, 0, self.name)
        return self._sheets[key]

    def close(self):
        """Nothing to free: the child has gone on to its next document."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def __iter__(self):
        return iter(self._sheets)

    def __len__(self):
        return len(self._sheets)

    def __repr__(self):
        return "<zqread.IsolatedDocument %r, %d sheets>" % (self.name, len(self._sheets))


class IsolatedSheet:
    """One sheet's records, as the dicts of zqdump's JSON lines."""

    def __init__(self, index, name):
        self.index = index
        self.name = name
        self._records = []

    def records(self):
        """Every record in the reader's order: header, option, rows and
        columns, objects, cells, and errors where they happened."""
        return iter(self._records)

    def cells(self):
        """The cell records only."""
        return (record for record in self._records if record["type"] == "cell")

    def __repr__(self):
        return "<zqread.IsolatedSheet %d %r>" % (self.index, self.name)
