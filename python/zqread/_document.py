"""Documents and sheets: the Python face of the extension's handles."""

import builtins
import json
import operator
import os

from . import _zqread
from ._errors import BY_KIND, warn

NoSuchSheetError = BY_KIND["no-such-sheet"]

#: Records converted per crossing into the extension while iterating.
BATCH_SIZE = 1024
#: Rows converted per crossing into the extension by ``Sheet.iter_rows``.
ROW_BATCH = 256

#: The memory cap a document gets when ``max_memory`` is not given (bytes):
#: the host layer's own default, the one zqdump and ``zqread.dask`` use.
DEFAULT_MAX_MEMORY = _zqread.DEFAULT_MAX_MEMORY

_ON_ERROR = ("raise", "warn", "skip")
_VALUES = ("typed", "text")
_LARGEST = (1 << 63) - 1
_MOST_RECORDS = 1 << 24  # per batch: more holds memory and gains nothing


def _whole(name, value, least, most=_LARGEST, none=False):
    """value as an int within least..most, else a TypeError or ValueError
    saying so in our words (never the extension's)."""
    if value is None and none:
        return None
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError("%s must be a whole number%s, not %s"
                        % (name, " or None" if none else "", type(value).__name__))
    number = operator.index(value)
    if not least <= number <= most:
        raise ValueError("%s must be from %d to %d, not %d" % (name, least, most, number))
    return number


def _seconds(timeout):
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError("timeout must be a number of seconds or None, not %s"
                        % type(timeout).__name__)
    timeout = float(timeout)
    if not timeout >= 0 or timeout == float("inf"):
        raise ValueError("timeout must be a number of seconds, 0 or more, not %r" % timeout)
    return timeout


def _check_choice(name, value, choices):
    if not isinstance(value, str) or value not in choices:
        raise ValueError("%s must be one of %s, not %r"
                         % (name, ", ".join('"%s"' % c for c in choices), value))


def _frame(rows, columns, data):
    """A DataFrame from one list of values per column, indexed by the
    document's row numbers, its columns named by their letters."""
    import pandas

    names = [_zqread.column_name(c) for c in columns]
    return pandas.DataFrame(dict(zip(names, data)), index=pandas.Index(rows, dtype="int64"),
                            columns=names)


def _check_on_error(on_error):
    _check_choice("on_error", on_error, _ON_ERROR)


def _check_values(values):
    _check_choice("values", values, _VALUES)


def _ends_inside_line(source, data):
    """Whether the document's last byte is not a line end: the reader does
    not take a last line that has none."""
    if data is not None:
        return len(data) > 0 and data[-1:] not in (b"\n", b"\r")
    try:
        with builtins.open(source, "rb") as f:
            f.seek(0, os.SEEK_END)
            if f.tell() == 0:
                return False
            f.seek(-1, os.SEEK_END)
            return f.read(1) not in (b"\n", b"\r")
    except OSError:
        return False


def open(source, *, linked_root=None, max_memory=None, timeout=None, threads=1,  # noqa: A001
         isolate=False):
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
        A cap, in bytes, on the memory reading this document may hold; by
        default ``DEFAULT_MAX_MEMORY`` (1 GiB, as zqdump). It covers the
        reader's own memory, and the grids that ``to_python``,
        ``to_pandas`` and ``read_zqs`` build: the cells gathered, and the
        Python lists (and a frame's arrays) they are made into, which are
        reckoned before they are made. Beyond it ``OutOfMemoryError`` is
        raised. Copies that pandas or your code make afterwards are not
        counted; records and rows streamed by ``records()``, ``cells()``
        and ``iter_rows()`` hold a batch at a time.
    timeout
        A time budget in seconds for reading the document (0: none); by
        default zqdump's, 10 seconds and 2 more per MiB of the document.
        Only time spent reading counts, not the pauses between your calls.
        When it runs out, ``TimedOutError`` is raised (by this call, or by
        the read that was under way) and the document reads no further.
    threads
        How many threads read the document's sheets at once when several are
        read together (``read_zqs`` of more than one sheet): each opens the
        document itself, a scan of its own, all at the same time as this
        open, and they keep to one max_memory and one timeout. 1 (the
        default) reads one sheet after another.

    Returns a ``Document``, which is also a context manager that closes it.
    Raises ``NotThisFormatError``, ``NoSheetsError``, ``DamagedError``,
    ``OutOfMemoryError``, ``TimedOutError`` or ``UnreadableError``, each a
    ``zqread.Error`` whose message names the document and says what zqdump
    says of it. ``UnreadableError`` is an ``OSError``, with ``errno``,
    ``strerror`` and ``filename``; for a missing file it is also a
    ``FileNotFoundError`` (``PermissionError``, ``IsADirectoryError`` and
    the others likewise). A document that was cut short, ends inside a
    line, or has lines longer than the reader keeps gives a
    ``ReadWarning``.

    The reader runs without the GIL, so documents opened and read in
    separate threads are read in parallel. A document is used by one thread
    at a time (calls from others wait), and one of its sheets is read at a
    time.

    isolate
        Read the document in a confined child process, as ``zqdump
        --isolate`` does: within ``max_memory`` and some room, a CPU limit of
        ``timeout``, and a seccomp filter that lets it read and nothing else.
        The whole document is read at once; the result is an
        ``IsolatedDocument`` whose sheets give their records as the dicts of
        zqdump's JSON lines. A child that crashes raises ``CrashedError``,
        one over its limits ``OutOfMemoryError`` or ``TimedOutError``; this
        process never reads the document's bytes itself.
    """
    root = None if linked_root is None else os.fspath(linked_root)
    max_memory = _whole("max_memory", max_memory, 1, none=True)
    seconds = _seconds(timeout)
    threads = _whole("threads", threads, 1, 256)
    if isolate:
        from ._isolated import open_isolated
        return open_isolated(source, root,
                             DEFAULT_MAX_MEMORY if max_memory is None else max_memory,
                             -1.0 if seconds is None else seconds)
    data = None
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        handle = _zqread.open_bytes(data, "<bytes>", root, max_memory, seconds, threads)
    elif isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        source = path
        handle = _zqread.open_path(path, root, max_memory, seconds, threads)
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("zqread.open needs a binary file object (its read() returned %s)"
                            % type(data).__name__)
        data = bytes(data)
        name = getattr(source, "name", None)
        handle = _zqread.open_bytes(data, name if isinstance(name, str) else "<stream>",
                                    root, max_memory, seconds, threads)
    else:
        raise TypeError("zqread.open takes a path, bytes or a binary file object, not %s"
                        % type(source).__name__)
    document = Document(handle)
    if not handle.complete:
        count = len(handle.sheets)
        warn("%s: the document is damaged or cut short: only %d %s could be read"
             % (handle.name, count, "sheet" if count == 1 else "sheets"))
    if _ends_inside_line(source, data):
        # Given when the last sheet has been read through: a document cut
        # shorter than its last line fails there, and says so instead.
        handle.set_end_warning(
            "%s: the document ends inside a line: its last line has no line end, and the "
            "reader does not read it" % handle.name)
    handle.report_long_lines()
    return document


class Document:
    """An open document: its sheets, in document order.

    Made by ``zqread.open``. A sheet is chosen by its index from 0
    (``doc[0]``) or by its name (``doc["Orders"]``): the exact name, else
    the name with letter case ignored over all of Unicode, as zqdump's
    ``--sheet`` does. ``"Orders" in doc`` tells whether a name finds a
    sheet. ``close()`` (or leaving a ``with`` block) frees the reader's
    memory; sheets of a closed document cannot be read.
    """

    def __init__(self, handle):
        self._handle = handle
        self._info = None
        self._sheets = [Sheet(self, index, name) for index, name in enumerate(handle.sheets)]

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

    @property
    def info(self):
        """What the document is, as ``zqdump --info -f jsonl`` says it: a dict
        with ``bytes``, ``version``, ``encoding``, ``complete``, ``longLines``,
        ``warnings`` and per sheet (``sheets``) the grid size (``rows``,
        ``columns``), ``titleRows``, ``titleColumns``, ``hiddenRows``,
        ``hiddenColumns``, ``objects`` by kind and ``defaultFont``.

        Each sheet is read only up to its first cell, so this costs little
        beside the open; ``describe(read_sheets=True)`` reads every sheet for
        what needs every cell (``cells``, ``formatOnlyCells``, ``typefaces``,
        ``colours``). Made once, on the first use, while no sheet is being
        read (else ``SheetBusyError``).
        """
        if self._info is None:
            self._info = self.describe()
        return self._info

    def describe(self, read_sheets=False, *, text=False):
        """The description of ``info`` made anew: with ``read_sheets``, every
        sheet read to its end for the counts that need every cell; with
        ``text``, as zqdump's text instead of a dict."""
        described = _zqread.describe(self._handle, bool(read_sheets), not text)
        return described if text else json.loads(described)

    def _named(self, name):
        """The sheets a name finds (see the class), and a warning when
        several could be meant."""
        if self._handle.closed:
            matches = [i for i, s in enumerate(self._sheets) if s.name == name]
        else:
            matches = self._handle.sheets_named(name)
        return matches

    def sheet(self, key):
        """The sheet with this name (``str``, matched as the class says) or
        index from 0 (``int``); raises ``NoSuchSheetError`` when there is
        none."""
        if isinstance(key, str):
            matches = self._named(key)
            if not matches:
                raise NoSuchSheetError('there is no sheet named "%s" (its sheets: %s)'
                                       % (key, self._sheet_list()), self.name)
            if len(matches) > 1:
                warn('%s: "%s" names %s when letter case is ignored: sheet %d is read'
                     % (self.name, key,
                        ", ".join('%d "%s"' % (i, self._sheets[i].name) for i in matches),
                        matches[0]))
            return self._sheets[matches[0]]
        if isinstance(key, bool) or not hasattr(key, "__index__"):
            raise TypeError("a sheet is chosen by name (str) or index from 0 (int), not %s"
                            % type(key).__name__)
        index = operator.index(key)
        if not 0 <= index < len(self._sheets):
            raise NoSuchSheetError("there is no sheet at index %d (its sheets: %s)"
                                   % (index, self._sheet_list()), self.name)
        return self._sheets[index]

    def __getitem__(self, key):
        return self.sheet(key)

    def __contains__(self, name):
        if not isinstance(name, str):
            return False
        return bool(self._named(name))

    def _sheet_list(self):
        return ", ".join('%d "%s"' % (s.index, s.name) for s in self._sheets)

    def _grids(self, indexes, hidden, skip_empty_area, values, on_error):
        """The grids of several sheets, read at once on the document's
        threads (``open``'s threads), in the order given; their errors are
        reported as each is used (``Sheet._grid``'s read)."""
        _check_on_error(on_error)
        if values != "excel":
            _check_values(values)
        return _zqread.read_grids(self._handle, list(indexes), bool(hidden),
                                  bool(skip_empty_area), values, on_error)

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
        warn(error)


class Sheet:
    """One sheet of a document.

    Each reading method reads the sheet anew from its start. One sheet of a
    document is read at a time: while an iterator from ``records()``,
    ``cells()`` or ``iter_rows()`` is unfinished (and not closed), reading
    another sheet of the same document raises ``SheetBusyError``.

    on_error, for every reading method: "raise" (the first error met is
    raised; an iterator raises it in place and can go on behind it),
    "warn" (each becomes a ``ReadWarning``, and what could be read is
    given) or "skip" (the same, silently). A sheet that cannot be opened at
    all gives an empty result then.
    """

    def __init__(self, document, index, name):
        self._document = document
        self._layout = None
        self.index = index
        """The sheet's index, from 0, in document order."""
        self.name = name
        """The sheet's name."""
        self.number = index + 1
        """The sheet's number as zqdump's ``--sheet`` and file names give it
        (from 1): only for matching the tool's output."""

    @property
    def document(self):
        return self._document

    def _open(self, on_error):
        _check_on_error(on_error)
        return _zqread.RecordIterator(self._document._handle, self.index, on_error)

    def records(self, *, batch_size=BATCH_SIZE, on_error="raise"):
        """Every record in order: the ``SheetHeader``, the ``SheetOption``,
        row heights and column widths and hidden ranges (``Extent``), graphic
        objects (``GraphicObject``), then the cells (``Cell``), last those
        with a format but no cell line.

        Returns an iterator that reads ``batch_size`` records at a time, so
        a long sheet is never held whole. An error is raised by ``next()``
        (with on_error="raise"); calling ``next()` again goes on with the
        records behind it. The iterator's ``close()`` ends it early.
        """
        batch_size = _whole("batch_size", batch_size, 1, _MOST_RECORDS)
        handle = self._open(on_error)
        handle.iterate(batch_size, False)
        return handle

    def cells(self, *, batch_size=BATCH_SIZE, on_error="raise"):
        """The ``Cell`` records only, streamed as ``records()`` does."""
        batch_size = _whole("batch_size", batch_size, 1, _MOST_RECORDS)
        handle = self._open(on_error)
        handle.iterate(batch_size, True)
        return handle

    def iter_rows(self, min_row=None, max_row=None, min_col=None, max_col=None,
                  values_only=True, *, on_error="raise"):
        """The rows, in row order, each a tuple, as openpyxl's ``iter_rows``
        gives them: rows and columns from 1, bounds included.

        min_row, max_row, min_col, max_col
            The rows and columns wanted. By default from row 1 to the last
            row that holds a cell, and from column 1 to the grid's last
            column as the sheet declares it (``dimensions`` gives the part
            in use). Every row in the range comes, empty ones as tuples of
            None.
        values_only
            True: the display texts (None for an empty or hidden cell).
            False: the ``Cell`` records (None where there is none).

        The rows are streamed: records are read a batch of rows at a time
        with the GIL released, and reading stops once max_row is passed.
        A row is given once the reader is far past it, so a cell line that
        the document places more than a few hundred rows after later rows
        is left out (a ``ReadWarning`` counts them).
        """
        min_row = _whole("min_row", 1 if min_row is None else min_row, 1, (1 << 31) - 1)
        min_col = _whole("min_col", 1 if min_col is None else min_col, 1, (1 << 31) - 1)
        max_row = _whole("max_row", max_row, 1, (1 << 31) - 1, none=True)
        max_col = _whole("max_col", max_col, 1, (1 << 31) - 1, none=True)
        _check_on_error(on_error)
        return _zqread.RowStream(self._document._handle, self.index, min_row, max_row, min_col,
                                 max_col, bool(values_only), ROW_BATCH, on_error)

    def _read_layout(self):
        if self._layout is None:
            layout = _zqread.sheet_layout(self._document._handle, self.index)
            self._layout = layout
        return self._layout

    @property
    def dimensions(self):
        """The range of cells in use, as "A1:H40" (from the first to the last
        row and column holding text), or "" for a sheet without text. Reads
        the sheet the first time it is asked for."""
        first_row, first_col, last_row, last_col = self._read_layout()["used"]
        if last_row == 0:
            return ""
        return "%s%d:%s%d" % (_zqread.column_name(first_col), first_row,
                              _zqread.column_name(last_col), last_row)

    @property
    def hidden_rows(self):
        """The hidden rows' numbers (from 1, in sheet order), as a list of
        ranges (first, last)."""
        return [tuple(r) for r in self._read_layout()["hidden_rows"]]

    @property
    def hidden_columns(self):
        """The hidden columns, as a list of ranges (first, last) of letters."""
        return [(_zqread.column_name(a), _zqread.column_name(b))
                for a, b in self._read_layout()["hidden_columns"]]

    def _grid(self, hidden, skip_empty_area, rows_needed, values, on_error, read=None):
        _check_on_error(on_error)
        if values != "excel":
            _check_values(values)
        grid = read
        if grid is None:
            grid = _zqread.read_grid(self._document._handle, self.index, bool(hidden),
                                     bool(skip_empty_area),
                                     -1 if rows_needed is None else rows_needed, values, on_error)
        _report(grid.errors, on_error)
        return grid

    def to_python(self, hidden=False, *, skip_empty_area=False, values="typed", on_error="raise"):
        """The sheet as a list of rows, each a list of values, from A1 to the
        last row and column that hold text.

        hidden
            Keep hidden rows and columns (as empty cells: the reader gives
            hidden cells no text). By default they are left out.
        skip_empty_area
            Start at the first row and column that hold text.
        values
            "typed" (the default): each cell's stored value, as ``Cell.value``
            gives it (float, datetime.date, datetime.time, datetime.datetime,
            bool, str), None for an empty cell. "text": the display texts,
            "" for an empty cell.
        on_error
            As the class says.
        """
        grid = self._grid(hidden, skip_empty_area, None, values, on_error)
        return grid.rows(0, grid.shape[0], [])

    def to_pandas(self, hidden=False, *, skip_empty_area=True, values="typed", on_error="raise"):
        """The sheet as a ``pandas.DataFrame``: the index holds the document's
        row numbers, the columns are named by their letters. A leading empty
        area (rows and columns before the first text) is left out, the index
        and columns still naming the rows and letters the document has;
        skip_empty_area=False keeps it, from A1.

        values
            "typed" (the default): the stored values, a column typed where its
            values share a type: float64 for numbers (NaN where a cell is
            empty), bool for booleans in every row, datetime64[ns] for dates
            and dates with times (NaT where empty); object where they mix
            (None where empty). "text": the display texts, "" where empty.

        hidden and on_error as for ``to_python``. ``zqread.read_zqs`` gives
        frames as ``pandas.read_excel`` does."""
        grid = self._grid(hidden, skip_empty_area, None, values, on_error)
        data = grid.typed_columns() if values == "typed" else grid.columns()
        return _frame(grid.row_numbers, grid.column_numbers, data)

    def __repr__(self):
        return "<zqread.Sheet %d %r>" % (self.index, self.name)
