"""Bad input gets the exception of its kind, with the message the tool
prints, and never a crash."""

import warnings
from pathlib import Path

import pytest

import zqread
from conftest import ROOT, fixture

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
    for caught in (from_bytes.value, from_path.value):
        assert isinstance(caught, zqread.Error)
        assert str(caught) == message
        assert caught.kind == error.kind
    status, _, printed = zqdump(path)
    assert status != 0
    assert "%s: %s\n" % (path, message) in printed


@pytest.mark.parametrize("where, message", [
    ("missing.zqs", "cannot open it: No such file or directory"),
    (".", "cannot open it: it is a directory"),
])
def test_unreadable_files_raise_an_os_error(tmp_path, where, message):
    with pytest.raises(OSError) as caught:
        zqread.open(tmp_path / where)
    assert isinstance(caught.value, zqread.UnreadableError)
    assert str(caught.value) == message


def test_a_document_cut_short_is_incomplete_and_its_sheet_damaged():
    doc = zqread.open(fixture("tool_cut_short.zqs"))
    assert not doc.complete
    assert doc.sheet_names == ["Only"]
    with pytest.raises(zqread.DamagedError, match="cannot be opened"):
        doc.sheet(0).to_python()


OUTSIDE = fixture("tool_cell_outside_grid.zqs")
OUTSIDE_MESSAGE = ('a cell line of sheet "Small" addresses a cell outside the sheet\'s grid '
                   "(A1:B2); the sheet's cell lines after it were not read")


def test_a_cell_outside_the_grid():
    sheet = zqread.open(OUTSIDE).sheet(0)
    with pytest.raises(zqread.BadCellAddressError) as caught:
        sheet.to_python()
    assert isinstance(caught.value, zqread.DamagedError)
    assert str(caught.value) == OUTSIDE_MESSAGE

    with pytest.warns(zqread.ReadWarning, match="outside the sheet's grid"):
        assert sheet.to_python(on_error="warn") == [["inside"]]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert sheet.to_python(on_error="skip") == [["inside"]]
        assert sheet.to_pandas(on_error="skip").values.tolist() == [["inside"]]
    with pytest.raises(ValueError):
        sheet.to_python(on_error="ignore")

    # The iterator raises the error in place and goes on behind it.
    cells = sheet.cells()
    assert next(cells).text == "inside"
    with pytest.raises(zqread.BadCellAddressError):
        next(cells)
    assert [c.text for c in cells] == []


@pytest.mark.parametrize("limit", [1, 1000, 4000])
def test_a_memory_limit_raises_out_of_memory(limit):
    with pytest.raises(zqread.OutOfMemoryError) as caught:
        zqread.open(fixture("tool_basic.zqs"), max_memory=limit).sheet(0).to_python()
    assert str(caught.value).startswith(
        "out of memory: reading it needs more than the limit of %d bytes" % limit)


def test_sources_of_the_wrong_type():
    for source in [None, 12, ["a.zqs"], open(__file__, "r")]:
        with pytest.raises(TypeError):
            zqread.open(source)
    with pytest.raises(ValueError):
        zqread.open(fixture("tool_basic.zqs"), max_memory=0)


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
