"""Bad input gets the exception of its kind, with the message the tool
prints, and never a crash."""

import errno
import os
import time
import warnings
from pathlib import Path

import pytest

import zqread
from conftest import ROOT, fixture

BASIC = fixture("tool_basic.zqs")

NOT_A_DOCUMENT = 'not a document of this format: it does not begin with "*BEGIN SPREADSHEETS VERSION="'

# (case, document bytes, exception raised by zqread.open, its message)
OPEN_CASES = [
    ("empty", b"", zqread.NotThisFormatError,
     "not a document of this format: the file is empty"),
    ("plain text", b"hello, world\n", zqread.NotThisFormatError, NOT_A_DOCUMENT),
    ("other document", fixture("tool_not_a_document.zqs").read_bytes(), zqread.NotThisFormatError,
     NOT_A_DOCUMENT),
    ("signature only", b"*BEGIN SPREADSHEETS VERSION=", zqread.NotThisFormatError,
     'format version "" is not one this reader knows (400, 420, 430, 440, 441)'),
    ("unknown version", fixture("tool_unknown_version.zqs").read_bytes(),
     zqread.NotThisFormatError,
     'format version "510" is not one this reader knows (400, 420, 430, 440, 441)'),
    ("no encoding", b"*BEGIN SPREADSHEETS VERSION=441.000 CODEPAGE=1252\n",
     zqread.NotThisFormatError,
     'not a document of this format: its first line has no "ENCODING=" after the version'),
    ("no sheets", fixture("tool_no_sheets.zqs").read_bytes(), zqread.NoSheetsError,
     "the document has no sheets"),
    ("sheet table names a missing sheet", fixture("tool_damaged_sheet_table.zqs").read_bytes(),
     zqread.DamagedError,
     "the document is damaged: its sheet tables name a sheet that does not exist"),
]


@pytest.mark.parametrize("data, error, message", [c[1:] for c in OPEN_CASES],
                         ids=[c[0] for c in OPEN_CASES])
def test_bad_documents_raise_their_error_with_the_tools_message(tmp_path, zqdump, data, error,
                                                                message):
    with pytest.raises(error) as from_bytes:
        zqread.open(data)
    path = tmp_path / "bad.zqs"
    path.write_bytes(data)
    with pytest.raises(error) as from_path:
        zqread.open(path)
    for caught, name in ((from_bytes.value, "<bytes>"), (from_path.value, str(path))):
        assert isinstance(caught, zqread.Error)
        assert str(caught) == "%s: %s" % (name, message)
        assert (caught.reason, caught.document) == (message, name)
        assert caught.kind == error.kind
    status, _, printed = zqdump(path)
    assert status != 0
    assert "%s: %s\n" % (path, message) in printed


@pytest.mark.parametrize("where, builtin, code, message", [
    ("missing.zqs", FileNotFoundError, errno.ENOENT, "cannot open it: No such file or directory"),
    (".", IsADirectoryError, errno.EISDIR, "cannot open it: it is a directory"),
    ("locked.zqs", PermissionError, errno.EACCES, "cannot open it: Permission denied"),
])
def test_unreadable_files_raise_the_matching_os_error(tmp_path, where, builtin, code, message):
    path = tmp_path / where
    if where == "locked.zqs":
        if os.geteuid() == 0:
            pytest.skip("root reads every file")
        path.write_bytes(b"")
        path.chmod(0)
    with pytest.raises(builtin) as caught:
        zqread.open(path)
    error = caught.value
    assert isinstance(error, zqread.UnreadableError) and isinstance(error, zqread.Error)
    assert (error.errno, error.strerror, error.filename) == (code, os.strerror(code), str(path))
    assert str(error) == "%s: %s" % (path, message)
    assert error.kind == "unreadable"


CUT_SHORT = fixture("tool_cut_short.zqs")
CUT_SHORT_MESSAGE = ('%s: sheet "Only" cannot be opened: its view block or the document\'s '
                     "sheet tables are damaged" % CUT_SHORT)
OUTSIDE = fixture("tool_cell_outside_grid.zqs")
OUTSIDE_MESSAGE = ('%s: a cell line of sheet "Small" addresses a cell outside the sheet\'s grid '
                   "(A1:B2); the sheet's cell lines after it were not read" % OUTSIDE)

# Every way of reading a sheet: what it gives, made comparable.
READERS = {
    "to_python": lambda sheet, how: sheet.to_python(on_error=how),
    "to_pandas": lambda sheet, how: sheet.to_pandas(on_error=how).values.tolist(),
    "read_zqs": lambda sheet, how: zqread.read_zqs(
        sheet.document.name, header=None, on_error=how).values.tolist(),
    "cells": lambda sheet, how: [c.text for c in sheet.cells(on_error=how)],
    "records": lambda sheet, how: [r.text for r in sheet.records(on_error=how)
                                   if isinstance(r, zqread.Cell)],
    "iter_rows": lambda sheet, how: [r for r in sheet.iter_rows(on_error=how) if any(r)],
}

# (case, document, error class, message, what each reader gives past the error)
FAILURES = [
    ("sheet cannot be opened", CUT_SHORT, zqread.DamagedError, CUT_SHORT_MESSAGE,
     {"to_python": [], "to_pandas": [], "read_zqs": [], "cells": [], "records": [],
      "iter_rows": []}),
    ("cell outside the grid", OUTSIDE, zqread.BadCellAddressError, OUTSIDE_MESSAGE,
     {"to_python": [["inside"]], "to_pandas": [["inside"]], "read_zqs": [["inside"]],
      "cells": ["inside"], "records": ["inside"], "iter_rows": [("inside", None)]}),
]


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("document, error, message, given", [f[1:] for f in FAILURES],
                         ids=[f[0] for f in FAILURES])
def test_on_error_works_for_every_failure_and_every_reader(document, error, message, given,
                                                           reader):
    def sheet():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the cut-short document's own warning
            return zqread.open(document)[0]

    read = READERS[reader]
    with pytest.raises(error) as caught:
        read(sheet(), "raise")
    assert str(caught.value) == message
    with pytest.warns(zqread.ReadWarning) as warned:
        assert read(sheet(), "warn") == given[reader]
    assert [str(w.message) for w in warned if "cut short" not in str(w.message)] == [message]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", "(?s).*cut short")
        assert read(sheet(), "skip") == given[reader]


def test_an_iterator_raises_an_error_in_place_and_goes_on_behind_it():
    sheet = zqread.open(OUTSIDE)[0]
    cells = sheet.cells()
    assert next(cells).text == "inside"
    with pytest.raises(zqread.BadCellAddressError):
        next(cells)
    assert [c.text for c in cells] == []


# (case, document bytes, warning's message after the document's name)
WARNING_CASES = [
    ("long line", fixture("tool_long_line.zqs").read_bytes(),
     "1 line is longer than the reader's line limit of 198 characters: the reader cut it "
     "there, and what followed is lost"),
    ("cut short", CUT_SHORT.read_bytes(),
     "the document is damaged or cut short: only 1 sheet could be read"),
    ("ends inside a line", fixture("tool_basic.zqs").read_bytes() + b"(') A9 lost",
     "the document ends inside a line: its last line has no line end, and the reader does "
     "not read it"),
]


@pytest.mark.parametrize("data, message", [c[1:] for c in WARNING_CASES],
                         ids=[c[0] for c in WARNING_CASES])
def test_what_zqdump_warns_of_is_a_read_warning(data, message):
    with pytest.warns(zqread.ReadWarning) as warned:
        doc = zqread.open(data)
        doc[len(doc) - 1].to_python(on_error="skip")
    assert ["<bytes>: " + message] == [str(w.message) for w in warned
                                       if "cannot be opened" not in str(w.message)]


def test_a_grid_that_would_pass_the_memory_cap_is_refused_before_it_is_built():
    # A few hundred bytes declaring a ZZ600000 grid with text in its two
    # corners: the reader's flags fit in 512 MiB, 420 million places would not.
    data = (b"*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
            b"View Start, Name:  Big: ~A\nView Rows Visible: :1:600000\n"
            b"View Columns Visible: :A:ZZ\nView End,\nSHEETS TABLE\nSHEET A ~Big~\n"
            b"SHEETS TABLE END\nBottom right corner : ZZ600000\nHeaders and Footers End\n"
            b"(') A1 first\n(') ZZ600000 last\n")
    doc = zqread.open(data, max_memory=512 << 20)
    for read in (lambda s: s.to_pandas(), lambda s: s.to_python(),
                 lambda s: zqread.read_zqs(data, max_memory=512 << 20)):
        with pytest.raises(zqread.OutOfMemoryError) as caught:
            read(doc[0])
        assert "a grid of 600000 rows by 702 columns" in str(caught.value)
        assert str(caught.value).endswith("needs more than the limit of 536870912 bytes")
    # Streamed, it is two cells.
    assert [c.text for c in doc[0].cells()] == ["first", "last"]
    assert zqread.DEFAULT_MAX_MEMORY == 1 << 30


@pytest.mark.parametrize("limit", [1, 1000, 4000])
def test_a_memory_limit_raises_out_of_memory(limit):
    with pytest.raises(zqread.OutOfMemoryError) as caught:
        zqread.open(fixture("tool_basic.zqs"), max_memory=limit).sheet(0).to_python()
    assert caught.value.reason.startswith(
        "out of memory: reading it needs more than the limit of %d bytes" % limit)


def test_a_time_budget_counts_reading_only_and_raises_timed_out():
    big = b"".join([fixture("tool_basic.zqs").read_bytes()] * 1)
    with pytest.raises(zqread.TimedOutError) as caught:
        zqread.open(ROOT / "examples" / "quarterly_report.zqs", timeout=1e-9)
    assert isinstance(caught.value, TimeoutError)
    assert caught.value.reason == "timed out: reading it took longer than the limit of 1e-09 seconds"
    doc = zqread.open(big, timeout=0.5)
    time.sleep(0.6)  # a pause of the caller's own is not reading
    assert doc[0].to_python()
    assert zqread._zqread.default_timeout(1 << 20) == 12.0


# (case, call, exception class, message): arguments checked in our words.
BAD_ARGUMENTS = [
    ("batch_size too large", lambda s: s.cells(batch_size=2 ** 62), ValueError,
     "batch_size must be from 1 to 16777216, not 4611686018427387904"),
    ("batch_size not a number", lambda s: s.records(batch_size="10"), TypeError,
     "batch_size must be a whole number, not str"),
    ("max_memory too large", lambda s: zqread.open(BASIC, max_memory=2 ** 70), ValueError,
     "max_memory must be from 1 to 9223372036854775807, not 1180591620717411303424"),
    ("max_memory zero", lambda s: zqread.open(BASIC, max_memory=0), ValueError,
     "max_memory must be from 1 to 9223372036854775807, not 0"),
    ("timeout negative", lambda s: zqread.open(BASIC, timeout=-1), ValueError,
     "timeout must be a number of seconds, 0 or more, not -1.0"),
    ("timeout text", lambda s: zqread.open(BASIC, timeout="1"), TypeError,
     "timeout must be a number of seconds or None, not str"),
    ("on_error unknown", lambda s: s.to_python(on_error="ignore"), ValueError,
     'on_error must be one of "raise", "warn", "skip", not \'ignore\''),
    ("values unknown", lambda s: s.to_pandas(values="stored"), ValueError,
     'values must be one of "typed", "text", not \'stored\''),
    ("usecols letters", lambda s: zqread.read_zqs(BASIC, usecols="A:?"), ValueError,
     'usecols "A:?": "A:?" is not a column or a range of columns (letters such as "A:C,E")'),
    ("usecols backwards", lambda s: zqread.read_zqs(BASIC, usecols="C:A"), ValueError,
     'usecols "C:A": the range "C:A" runs backwards'),
    ("sheet index", lambda s: s.document[5], zqread.NoSuchSheetError,
     '%s: there is no sheet at index 5 (its sheets: 0 "Ledger")' % BASIC),
    ("sheet name", lambda s: zqread.read_zqs(BASIC, sheet_name="Nope"), zqread.NoSuchSheetError,
     '%s: there is no sheet named "Nope" (its sheets: 0 "Ledger")' % BASIC),
    ("sheet key type", lambda s: s.document[1.0], TypeError,
     "a sheet is chosen by name (str) or index from 0 (int), not float"),
    ("iter_rows bound", lambda s: s.iter_rows(min_row=0), ValueError,
     "min_row must be from 1 to 2147483647, not 0"),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in BAD_ARGUMENTS],
                         ids=[c[0] for c in BAD_ARGUMENTS])
def test_bad_arguments_get_our_own_messages(call, error, message):
    with pytest.raises(error) as caught:
        call(zqread.open(BASIC)[0])
    assert str(caught.value) == message


def test_sources_of_the_wrong_type():
    for source in [None, 12, ["a.zqs"], open(__file__, "r")]:
        with pytest.raises(TypeError):
            zqread.open(source)


def test_every_error_kind_of_the_host_has_its_class():
    kinds = zqread._zqread.error_kinds()
    assert [k for k, _ in kinds] == [
        "unreadable", "not-this-format", "no-sheets", "damaged", "out-of-memory",
        "bad-cell-address", "no-such-sheet", "sheet-busy", "no-library", "timed-out", "crashed"]
    for kind, summary in kinds:
        name = "".join(part.capitalize() for part in kind.split("-")) + "Error"
        cls = getattr(zqread, name)
        assert cls.kind == kind and cls.__doc__ == summary and cls.__module__ == "zqread"
        assert issubclass(cls, zqread.Error) and name in zqread.__all__
        made = zqread._errors.make_error(kind, "a reason", 0, "doc.zqs")
        assert type(made) is cls and str(made) == "doc.zqs: a reason"
    assert issubclass(zqread.BadCellAddressError, zqread.DamagedError)
    assert issubclass(zqread.NoSuchSheetError, LookupError)
    assert issubclass(zqread.UnreadableError, OSError)


def corpus():
    folder = ROOT / "fuzz" / "corpus" / "host_path"
    return sorted(folder.iterdir()) if folder.is_dir() else []


def test_the_fuzz_corpus_raises_only_our_errors():
    """Every input of the host-path corpus (its first byte chooses host
    options; the rest is the document), opened as bytes and read whole."""
    inputs = corpus()
    if not inputs:
        pytest.skip("no fuzz corpus")
    for path in inputs:
        data = path.read_bytes()[1:]
        try:
            doc = zqread.open(data, max_memory=16 << 20)
        except zqread.Error:
            continue
        for sheet in doc.sheets:
            try:
                for record in sheet.records():
                    if isinstance(record, zqread.GraphicObject):
                        record.data, record.anchors, record.link
                    elif isinstance(record, zqread.Cell):
                        record.text, record.font, record.borders, record.shading
            except zqread.Error:
                pass
            try:
                sheet.to_python(on_error="skip")
            except zqread.Error:
                pass
