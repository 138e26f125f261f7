"""pandas frames of sheets; pandas is imported only when a frame is made.

``read_zqs`` is ``pandas.read_excel`` over this format: the sheet's cells
come from the extension's grid, read only as far as the rows the arguments
need and made into Python objects only for the columns they use, and
pandas' own Excel parsing (its ``parse`` over a reader of ours) turns them
into the frame, so every argument means what it means there.
"""

import contextlib
import os
import re

from . import _zqread

from ._document import Document, _check_on_error, _check_values, open as open_document
from ._errors import Error


# ---- usecols ---------------------------------------------------------------

_LETTERS = re.compile(r"^[A-Za-z]{1,3}$")


def _column_number(letters):
    number = 0
    for ch in letters.upper():
        number = number * 26 + ord(ch) - ord("A") + 1
    return number


def _letter_columns(spec):
    """The column numbers (A = 1) that "A:C,E" names, in order."""
    numbers = []
    for part in spec.split(","):
        part = part.strip()
        ends = [p.strip() for p in part.split(":")]
        if len(ends) > 2 or not all(_LETTERS.match(e) for e in ends):
            raise ValueError('usecols "%s": "%s" is not a column or a range of columns '
                             '(letters such as "A:C,E")' % (spec, part))
        first, last = _column_number(ends[0]), _column_number(ends[-1])
        if last < first:
            raise ValueError('usecols "%s": the range "%s" runs backwards' % (spec, part))
        numbers.extend(range(first, last + 1))
    return numbers


def _header_rows(header, skiprows):
    """How many rows from the top hold the header, at most, or None when that
    cannot be told before pandas reads them."""
    if header is None:
        return 0
    if isinstance(header, int):
        last = header
    else:
        return None  # a MultiIndex header: every column is made
    if skiprows is None:
        return last + 1
    if isinstance(skiprows, int):
        return last + 1 + skiprows
    if callable(skiprows):
        return None
    return last + 1 + len(list(skiprows))


def _mangled(names):
    """Header names as pandas makes them: a blank one "Unnamed: i", a
    repeated one "name.1", "name.2"."""
    out, seen = [], {}
    for i, name in enumerate(names):
        name = "Unnamed: %d" % i if name in ("", None) else name
        base, count = name, seen.get(name, 0)
        while name in seen:
            count += 1
            name = "%s.%d" % (base, count)
        seen[base] = count
        seen[name] = 0
        out.append(name)
    return out


class _Reader:
    """Stands where pandas' Excel readers stand: the sheets of one open
    document, each read into a list of rows of values when pandas asks."""

    def __init__(self, document, options):
        self.document = document
        self.options = options  # hidden, skip_empty_area, values, on_error
        self.usecols = None
        self.letters = None  # usecols as document column numbers
        self.header = 0
        self.skiprows = None
        self.index_col = None
        self.grids = {}  # by sheet index: grids read beforehand, all at once

    # pandas' parse() calls these.
    @property
    def sheet_names(self):
        return self.document.sheet_names

    def get_sheet_by_name(self, name):
        return self.document.sheet(name)

    def get_sheet_by_index(self, index):
        return self.document.sheet(index)

    def close(self):
        pass

    def __getattr__(self, name):
        # pandas' own helpers of its readers (_calc_rows, ...), bound to this one.
        from pandas.io.excel._base import BaseExcelReader

        helper = getattr(BaseExcelReader, name, None)
        if helper is None or not callable(helper) or not name.startswith("_"):
            raise AttributeError(name)
        return helper.__get__(self)

    def get_sheet_data(self, sheet, *args):
        # (sheet, convert_float, file_rows_needed) in pandas 1.x,
        # (sheet, file_rows_needed) in 2.x.
        rows_needed = args[-1] if args else None
        hidden, skip_empty_area, values, on_error = self.options
        # Stored values as pandas' Excel readers give cells to its parsing:
        # dates as datetimes, empty cells "".
        read = self.grids.pop(sheet.index, None) if rows_needed is None else None
        grid = sheet._grid(hidden, skip_empty_area, rows_needed,
                           "excel" if values == "typed" else values, on_error, read)
        row_count, column_count = grid.shape
        if self.letters is not None:
            self.usecols[:] = [i for i, c in enumerate(grid.column_numbers) if c in self.letters]
        if row_count == 0:
            return []
        wanted = self._wanted_columns(grid, column_count)
        if wanted is None:
            return grid.rows(0, row_count, [])
        head = _header_rows(self.header, self.skiprows)
        if head is None:
            return grid.rows(0, row_count, [])
        top = grid.rows(0, min(head, row_count), [])
        if self._usecols_by_position():
            columns = wanted
        else:
            columns = self._named_columns(top, column_count)
            if columns is None:
                return top + grid.rows(len(top), row_count - len(top), [])
        columns = sorted(set(columns) | set(self._index_positions()))
        return top + grid.rows(len(top), row_count - len(top), columns)

    def _usecols_by_position(self):
        usecols = self.usecols
        return (usecols is not None and not callable(usecols) and not isinstance(usecols, str)
                and all(isinstance(c, int) and not isinstance(c, bool) for c in usecols))

    def _index_positions(self):
        index_col = self.index_col
        if index_col is None or index_col is False:
            return []
        if isinstance(index_col, int):
            return [index_col]
        return [c for c in index_col if isinstance(c, int)]

    def _wanted_columns(self, grid, column_count):
        """The column positions pandas will keep, where usecols tells them
        without the header: None when every column is made."""
        usecols = self.usecols
        if usecols is None:
            return None
        if self._usecols_by_position():
            return [c for c in usecols if 0 <= c < column_count]
        return []  # by name or callable: decided from the header rows

    def _named_columns(self, top, column_count):
        """The columns whose header name usecols (names or a callable) may
        keep: a superset of pandas' choice (a column whose name differs
        between our reckoning and pandas' is kept); None when every column
        must be made."""
        if not isinstance(self.header, int) or len(top) <= self.header:
            return None
        candidates = [set() for _ in range(column_count)]
        for row in top:
            for i, value in enumerate(row):
                if value not in ("", None):
                    candidates[i].add(value)
        names = _mangled(top[self.header]) if self.skiprows is None else None
        for i in range(column_count):
            candidates[i].add("Unnamed: %d" % i)
            if names is not None:
                candidates[i].add(names[i])
        usecols = self.usecols
        if callable(usecols):
            keep = []
            for i, names_here in enumerate(candidates):
                try:
                    if any(usecols(n) for n in names_here):
                        keep.append(i)
                except Exception:  # pandas will call it itself, and report
                    keep.append(i)
            return keep
        wanted = set(usecols)
        return [i for i, names_here in enumerate(candidates)
                if names_here & wanted or any(
                    isinstance(w, str) and any(isinstance(n, str) and w.startswith(n + ".")
                                               for n in names_here) for w in wanted)]


# The read_excel arguments taken, passed to pandas' parse as given.
_PARSE_ARGUMENTS = ("header", "names", "index_col", "usecols", "dtype", "converters",
                    "true_values", "false_values", "skiprows", "nrows", "na_values",
                    "keep_default_na", "na_filter", "parse_dates", "thousands", "decimal",
                    "comment", "skipfooter")


def read_zqs(source, sheet_name=0, *, header=0, names=None, index_col=None, usecols=None,
             dtype=None, converters=None, true_values=None, false_values=None, skiprows=None,
             nrows=None, na_values=None, keep_default_na=True, na_filter=True,
             parse_dates=False, thousands=None, decimal=".", comment=None, skipfooter=0,
             values="typed", hidden=False, skip_empty_area=True, on_error="raise",
             linked_root=None, max_memory=None, timeout=None, threads=None):
    """Read sheets into pandas frames, as ``pandas.read_excel`` does.

    sheet_name
        An index from 0 or a name (matched as ``Document.sheet`` does):
        that sheet's DataFrame. A list of them: a dict of DataFrames keyed
        by the list's items. None: a dict of every sheet's DataFrame, keyed
        by name.
    header, names, index_col, usecols, dtype, converters, true_values,
    false_values, skiprows, nrows, na_values, keep_default_na, na_filter,
    parse_dates, thousands, decimal, comment, skipfooter
        As for ``pandas.read_excel``: the first row is the header unless
        header says otherwise, the index counts from 0, "" and pandas' other
        default NA texts are NaN, and numbers in the texts become numbers
        (``dtype=str`` keeps every text). usecols takes letters ("A:C,E",
        naming the document's columns), positions, names or a callable.
        Rows and positions count from the first row and column in use (see
        skip_empty_area).
    values
        "typed" (the default): each cell's stored value, as a workbook holds
        it for ``read_excel``: numbers (float64 columns), dates and dates
        with times (datetime64 columns), times of day, booleans (bool
        columns), texts. "text": each cell's display text, as the document
        shows it (numbers in the texts still become numbers unless
        ``dtype=str``).
    hidden
        Keep hidden rows and columns (as empty cells); by default they are
        left out.
    skip_empty_area
        Leave out the rows and columns before the first text, as calamine
        does (the default); False starts at A1, as ``read_excel`` does on a
        workbook.
    on_error
        "raise" (the first error met is raised), "warn" (each becomes a
        ``ReadWarning`` and what could be read is given; a sheet that cannot
        be opened gives an empty frame) or "skip" (the same, silently).
    linked_root, max_memory, timeout, threads
        As for ``zqread.open``. source may also be an open ``Document``
        (as ``read_excel`` takes an ``ExcelFile``), which stays open and
        reads with the threads it was opened with. Several sheets (None, or
        a list) are read at once, without the GIL, on threads of their own:
        by default as many as the machine has processors, at most 4.

    nrows reads the sheet only as far as the rows it needs (and a few
    hundred more, for cell lines out of order), then closes it; usecols
    makes Python objects of the columns it keeps only.

    Not taken: ``engine`` and ``storage_options`` (one format, read from a
    path, bytes or a file object), ``squeeze``, ``convert_float``,
    ``mangle_dupe_cols`` and ``date_parser`` (deprecated by pandas 1.5,
    gone or going in 2.x), ``verbose`` (it prints).
    """
    try:
        from pandas.io.excel._base import BaseExcelReader
    except ImportError as missing:  # pragma: no cover - pandas is optional
        raise ImportError("zqread.read_zqs needs pandas") from missing
    _check_on_error(on_error)
    _check_values(values)
    usecols_letters = _letter_columns(usecols) if isinstance(usecols, str) else None
    given = dict(header=header, names=names, index_col=index_col, dtype=dtype,
                 converters=converters, true_values=true_values, false_values=false_values,
                 skiprows=skiprows, nrows=nrows, na_values=na_values,
                 keep_default_na=keep_default_na, na_filter=na_filter, parse_dates=parse_dates,
                 thousands=thousands, decimal=decimal, comment=comment, skipfooter=skipfooter)

    several = sheet_name is None or (isinstance(sheet_name, (list, tuple)) and len(sheet_name) > 1)
    if threads is None:
        threads = min(4, os.cpu_count() or 1) if several and nrows is None else 1
    if isinstance(source, Document):
        opened = contextlib.nullcontext(source)  # the caller's, left open
    else:
        opened = open_document(source, linked_root=linked_root, max_memory=max_memory,
                               timeout=timeout, threads=threads)
    with opened as document:
        reader = _Reader(document, (hidden, skip_empty_area, values, on_error))
        reader.header, reader.skiprows, reader.index_col = header, skiprows, index_col
        if usecols_letters is not None:
            # Letters name document columns, whose positions differ from sheet
            # to sheet: pandas is given a list that each sheet's read fills.
            reader.letters = set(usecols_letters)
            usecols = []
        reader.usecols = usecols
        if several and nrows is None:
            reader.grids = _read_beforehand(document, sheet_name, reader.options)
        return BaseExcelReader.parse(reader, sheet_name=sheet_name, usecols=usecols, **given)


def _read_beforehand(document, sheet_name, options):
    """The grids of the sheets pandas will ask for, read at once, by sheet
    index; none when a name does not lead to a sheet (parse reports it)."""
    if sheet_name is None:
        indexes = list(range(len(document)))
    else:
        indexes = []
        for key in sheet_name:
            try:
                index = document.sheet(key).index
            except (Error, LookupError, TypeError, ValueError):
                return {}
            if index not in indexes:
                indexes.append(index)
    if len(indexes) < 2:
        return {}
    hidden, skip_empty_area, values, on_error = options
    grids = document._grids(indexes, hidden, skip_empty_area,
                            "excel" if values == "typed" else values, on_error)
    return dict(zip(indexes, grids))


