"""Documents and sheets: the Python face of the extension's handles."""

import os
import warnings

from . import _zqread
from ._errors import Error, NoSuchSheetError, ReadWarning

#: Records converted per crossing into the extension while iterating.
BATCH_SIZE = 1024

_ON_ERROR = ("raise", "warn", "skip")


def open(source, *, linked_root=None, max_memory=None):  # noqa: A001 - the package's entry
    """Open a document and scan it for its sheets.

    source
        A path (``str`` or ``os.PathLike``), the document's ``bytes`` (also
        ``bytearray`` or ``memoryview``), or a binary file object, which is
        read to its end.
    linked_root
        The folder in which the files that linked objects name are looked
        for; no path may leave it. By default a document opened from a path
        uses its own folder, and one given as bytes or a file object refuses
        every link.
    max_memory
        A cap, in bytes, on the memory the reader may hold for this document;
        reading beyond it raises ``OutOfMemoryError``.

    Returns a ``Document``, which is also a context manager that closes it.
    Raises ``NotThisFormatError``, ``NoSheetsError``, ``DamagedError``,
    ``OutOfMemoryError`` or ``UnreadableError`` (an ``OSError``), each a
    ``zqread.Error`` carrying the message the zqdump tool prints.

    The reader runs without the GIL, so documents opened and read in
    separate threads are read in parallel. A document is used by one thread
    at a time (calls from others wait), and one of its sheets is read at a
    time.
    """
    root = None if linked_root is None else os.fspath(linked_root)
    if max_memory is not None:
        max_memory = int(max_memory)
    if isinstance(source, (bytes, bytearray, memoryview)):
        handle = _zqread.open_bytes(bytes(source), "<bytes>", root, max_memory)
    elif isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        handle = _zqread.open_path(path, root, max_memory)
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("zqread.open needs a binary file object (its read() returned %s)"
                            % type(data).__name__)
        name = getattr(source, "name", None)
        handle = _zqread.open_bytes(bytes(data), name if isinstance(name, str) else "<stream>",
                                    root, max_memory)
    else:
        raise TypeError("zqread.open takes a path, bytes or a binary file object, not %s"
                        % type(source).__name__)
    return Document(handle)


class Document:
    """An open document: its sheets, in document order.

    Made by ``zqread.open``. ``close()`` (or leaving a ``with`` block) frees
    the reader's memory; sheets of a closed document cannot be read.
    """

    def __init__(self, handle):
        self._handle = handle
        self._sheets = [Sheet(self, index, number, name)
                        for index, (number, name) in enumerate(handle.sheets)]

    @property
    def name(self):
        """The path the document was opened from, or "<bytes>"."""
        return self._handle.name

    @property
    def sheet_names(self):
        """The sheets' names, in document order."""
        return [sheet.name for sheet in self._sheets]

    @property
    def sheets(self):
        """The sheets (``Sheet``), in document order."""
        return list(self._sheets)

    @property
    def complete(self):
        """False when the scan stopped early (the document is damaged or cut
        short); ``sheets`` then holds the sheets found before that point."""
        return self._handle.complete

    @property
    def closed(self):
        return self._handle.closed

    def sheet(self, key):
        """The sheet with this name (``str``) or 0-based index (``int``).

        Raises ``NoSuchSheetError`` when there is none.
        """
        if isinstance(key, str):
            for sheet in self._sheets:
                if sheet.name == key:
                    return sheet
            raise NoSuchSheetError('there is no sheet named or numbered "%s" (its sheets: %s)'
                                   % (key, self._sheet_list()))
        if isinstance(key, bool) or not hasattr(key, "__index__"):
            raise TypeError("a sheet is chosen by name (str) or 0-based index (int), not %s"
                            % type(key).__name__)
        index = key.__index__()
        if not 0 <= index < len(self._sheets):
            raise NoSuchSheetError("there is no sheet at index %d (its sheets: %s)"
                                   % (index, self._sheet_list()))
        return self._sheets[index]

    def _sheet_list(self):
        return ", ".join('%d "%s"' % (s.number, s.name) for s in self._sheets)

    def close(self):
        """Frees the document; reading its sheets afterwards raises ValueError."""
        self._handle.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __iter__(self):
        return iter(self.sheets)

    def __len__(self):
        return len(self._sheets)

    def __repr__(self):
        return "<zqread.Document %r, %d sheets%s>" % (
            self.name, len(self._sheets), ", closed" if self._handle.closed else "")


def _report(errors, on_error):
    """Raises the first error, or warns of each, as on_error says."""
    if not errors or on_error == "skip":
        return
    if on_error == "raise":
        raise errors[0]
    for error in errors:
        warnings.warn(ReadWarning(str(error)), stacklevel=3)


def _check_on_error(on_error):
    if on_error not in _ON_ERROR:
        raise ValueError("on_error must be one of %s, not %r" % (", ".join(_ON_ERROR), on_error))


class Sheet:
    """One sheet of a document.

    Each reading method reads the sheet anew from its start. One sheet of a
    document is read at a time: while an iterator from ``records()`` or
    ``cells()`` is unfinished (and not closed), reading another sheet of the
    same document raises ``SheetBusyError``.
    """

    def __init__(self, document, index, number, name):
        self._document = document
        self._index = index
        self.number = number
        """The sheet's number, from 1, in document order."""
        self.name = name
        """The sheet's name."""

    @property
    def document(self):
        return self._document

    def _open(self):
        return _zqread.RecordIterator(self._document._handle, self._index)

    def records(self, *, batch_size=BATCH_SIZE):
        """Every record in order: the ``SheetHeader``, the ``SheetOption``,
        row heights and column widths and hidden ranges (``Extent``), graphic
        objects (``GraphicObject``), then the cells (``Cell``), last those
        with a format but no cell line.

        Returns an iterator that reads ``batch_size`` records at a time, so
        a long sheet is never held whole. An error is raised by ``next()``;
        calling ``next()`` again goes on with the records behind it. The
        iterator's ``close()`` ends it early.
        """
        handle = self._open()
        handle.iterate(batch_size, False)
        return handle

    def cells(self, *, batch_size=BATCH_SIZE):
        """The ``Cell`` records only, streamed as ``records()`` does."""
        handle = self._open()
        handle.iterate(batch_size, True)
        return handle

    def _grid(self, hidden, by_columns, on_error):
        _check_on_error(on_error)
        grid = _zqread.read_grid(self._document._handle, self._index, bool(hidden), by_columns,
                                 on_error == "raise")
        _report(grid[3], on_error)
        return grid

    def to_python(self, hidden=False, *, on_error="raise"):
        """The sheet as a list of rows, each a list of display texts ("" for
        an empty cell), from A1 to the last row and column that hold text.

        hidden
            Keep hidden rows and columns (as empty cells: the reader gives
            hidden cells no text). By default they are left out.
        on_error
            "raise" (the first error met is raised), "warn" (each becomes a
            ``ReadWarning`` and what could be read is returned) or "skip".
        """
        return self._grid(hidden, False, on_error)[2]

    def to_pandas(self, hidden=False, *, on_error="raise"):
        """The sheet as a ``pandas.DataFrame`` of display texts: the index
        holds the row numbers, the columns are named by their letters, empty
        cells are "". hidden and on_error as for ``to_python``."""
        from ._frames import frame

        rows, columns, data, _ = self._grid(hidden, True, on_error)
        return frame(rows, columns, data)

    def __repr__(self):
        return "<zqread.Sheet %d %r>" % (self.number, self.name)
