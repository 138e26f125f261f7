"""The package's API on the fixture documents: opening, sheets, grids,
frames, records and cells."""

import io
import pathlib

import pytest

import zqread
from conftest import csv_rows, fixture

THREE = fixture("cells_three_sheets.zqs")
BASIC = fixture("tool_basic.zqs")

ALPHA_GRID = [
    ["42.00", "", "", "", ""],
    ["", "3.14", "", "", ""],
    ["", "", "Hello", "", ""],
    ["", "first partsecond part", "", "", ""],
    ["", "", "", "", ""],
    ["", "", "", "", "-1234.50"],
]


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda p: str(p), id="str"),
        pytest.param(lambda p: pathlib.Path(p), id="pathlike"),
        pytest.param(lambda p: p.read_bytes(), id="bytes"),
        pytest.param(lambda p: bytearray(p.read_bytes()), id="bytearray"),
        pytest.param(lambda p: memoryview(p.read_bytes()), id="memoryview"),
        pytest.param(lambda p: io.BytesIO(p.read_bytes()), id="file-object"),
        pytest.param(lambda p: open(p, "rb"), id="open-file"),
    ],
)
def test_every_kind_of_source_reads_the_same(make):
    source = make(THREE)
    with zqread.open(source) as doc:
        assert doc.sheet_names == ["Alpha", "Beta", "Gamma"]
        assert doc.complete
        assert doc.sheet(0).to_python(values="text") == ALPHA_GRID
    if hasattr(source, "close"):
        source.close()


def test_sheets_by_name_and_index():
    doc = zqread.open(THREE)
    assert [(s.index, s.name) for s in doc.sheets] == [(0, "Alpha"), (1, "Beta"), (2, "Gamma")]
    assert doc.sheet("Beta") is doc.sheets[1] is doc["Beta"] is doc["beta"] is doc[1]
    assert doc.sheet(2).name == "Gamma"
    assert doc.sheet(2).to_python(values="text") == [["30.00"]]
    assert repr(doc[0]) == "<zqread.Sheet 0 'Alpha'>"
    assert "Alpha" in doc and "GAMMA" in doc and "Delta" not in doc and 0 not in doc
    for key in ["Delta", 3, -1, "2"]:
        with pytest.raises(zqread.NoSuchSheetError) as caught:
            doc.sheet(key)
        assert str(caught.value).startswith(str(THREE) + ": there is no sheet ")
        assert str(caught.value).endswith('(its sheets: 0 "Alpha", 1 "Beta", 2 "Gamma")')
    with pytest.raises(TypeError):
        doc.sheet(1.0)


def test_names_match_as_zqdumps_sheet_option_does():
    names = zqread.open(fixture("tool_sheet_names.zqs"))
    assert names["ORDERS"].index == 2  # the exact name first
    with pytest.warns(zqread.ReadWarning, match='"orders" names 1 "Orders", 2 "ORDERS" when '
                                                 "letter case is ignored: sheet 1 is read"):
        assert names["orders"].index == 1
    unicode = zqread.open(fixture("tool_sheet_names_unicode.zqs"))
    for typed, index in [("STRASSE", 0), ("straße", 0), ("σύνοψη", 1), ("ΟΤΧËT", None),
                         ("ОТЧЁТ", 2)]:
        if index is None:
            assert typed not in unicode
        else:
            assert unicode[typed].index == index
    assert zqread._zqread.fold_case("Straße") == zqread._zqread.fold_case("STRASSE")


def test_a_closed_document_cannot_be_read():
    with zqread.open(THREE) as doc:
        sheet = doc.sheet(0)
    assert doc.closed
    with pytest.raises(ValueError):
        sheet.to_python()


def test_grids_equal_the_tools_csv_on_every_fixture(zqdump):
    """to_python(hidden=True) keeps hidden rows and columns in place, as the
    tool's CSV does, so the two must agree text for text."""
    compared = 0
    for path in sorted(fixture("").glob("*.zqs")):
        try:
            doc = zqread.open(path)
        except zqread.Error:
            continue
        for sheet in doc.sheets:
            status, out, _ = zqdump("-f", "csv", "--sheet", sheet.number, path)
            try:
                grid = sheet.to_python(hidden=True, values="text", on_error="skip")
            except zqread.Error:
                assert status != 0 and not out, "%s sheet %d" % (path.name, sheet.number)
                continue
            # A CSV line of one empty field is an empty line, which the csv
            # module reads as no field at all.
            width = max((len(row) for row in grid), default=0)
            rows = [row if row or width != 1 else [""] for row in csv_rows(out)]
            assert grid == rows, "%s sheet %d" % (path.name, sheet.number)
            compared += 1
    assert compared > 5


def test_hidden_rows_and_columns_are_left_out_unless_asked_for():
    # Row 4 and column D are hidden (their cells have no text); title row 2
    # is read first.
    full = [
        ["Item", "Cost", ""],
        ["Ledger for March", "", ""],
        ["Paper", "$-12.50", ""],
        ["", "", ""],
        ["Toner", "$1,234.50", "12.5%"],
    ]
    sheet = zqread.open(BASIC).sheet(0)
    assert sheet.to_python(hidden=True, values="text") == full
    assert sheet.to_python(values="text") == full[:3] + full[4:]


def test_to_pandas_is_indexed_by_row_numbers_and_column_letters():
    frame = zqread.open(THREE).sheet("Alpha").to_pandas(values="text")
    assert list(frame.columns) == ["A", "B", "C", "D", "E"]
    assert list(frame.index) == [1, 2, 3, 4, 5, 6]
    assert frame.loc[2, "B"] == "3.14"
    assert frame.loc[6, "E"] == "-1234.50"
    assert frame.values.tolist() == ALPHA_GRID

    shown = zqread.open(BASIC).sheet(0).to_pandas(values="text")
    hidden = zqread.open(BASIC).sheet(0).to_pandas(hidden=True, values="text")
    assert 4 not in shown.index and 4 in hidden.index
    assert "D" not in shown.columns
    assert shown.loc[5].tolist() == hidden.loc[5, list(shown.columns)].tolist()


def test_read_zqs_chooses_sheets_as_read_excel_does():
    one = zqread.read_zqs(THREE, header=None, dtype=str, keep_default_na=False,
                          skip_empty_area=False, values="text")
    assert one.values.tolist() == ALPHA_GRID
    assert zqread.read_zqs(THREE, sheet_name="Gamma", header=None).values.tolist() == [[30.0]]
    chosen = zqread.read_zqs(THREE, sheet_name=[2, "Beta"], header=None, dtype=str,
                             values="text")
    assert list(chosen) == [2, "Beta"]
    assert chosen["Beta"].values.tolist() == [["10.00", "20.00"]]
    every = zqread.read_zqs(str(THREE), sheet_name=None, header=None, dtype=str,
                            values="text")
    assert list(every) == ["Alpha", "Beta", "Gamma"]
    assert every["Gamma"].loc[0, 0] == "30.00"
    with pytest.raises(zqread.NoSuchSheetError):
        zqread.read_zqs(THREE, sheet_name="Delta")


def test_a_leading_empty_area_is_left_out_of_frames_unless_asked_for():
    # Text from C3; rows and columns keep their document numbers and letters.
    sheet = zqread.open(fixture("python_leading_empty_area.zqs"))[0]
    skipped = sheet.to_pandas()
    assert list(skipped.index) == [3, 4, 5, 6] and list(skipped.columns) == ["C", "D", "E"]
    whole = sheet.to_pandas(skip_empty_area=False)
    assert list(whole.index) == [1, 2, 3, 4, 5, 6] and list(whole.columns) == list("ABCDE")
    assert whole.loc[skipped.index, skipped.columns].equals(skipped)
    assert sheet.to_python(skip_empty_area=True) == skipped.values.tolist()
    assert sheet.dimensions == "C3:E6"
    # read_zqs: the header is the first row in use, as calamine reads it.
    frame = zqread.read_zqs(fixture("python_leading_empty_area.zqs"))
    assert list(frame.columns) == ["name", "amount", "Unnamed: 2"]
    assert frame["name"].tolist()[:2] == ["north", "south"]


def test_records_come_in_the_sheets_order():
    records = list(zqread.open(BASIC).sheet(0).records())
    kinds = [r.record_kind for r in records]
    assert kinds[:2] == ["header", "option"]
    order = {"header": 0, "option": 1, "rows": 2, "columns": 2, "object": 3, "cell": 4}
    assert [order[k] for k in kinds] == sorted(order[k] for k in kinds)
    header = records[0]
    assert isinstance(header, zqread.SheetHeader)
    assert (header.last_row, header.last_column) == (6, 4)
    assert header.default_font.face == "Arial"
    extents = [(r.record_kind, r.first, r.last, r.extent, r.hidden)
               for r in records if isinstance(r, zqread.Extent)]
    assert extents == [
        ("rows", 1, 1, 396, False),
        ("columns", 2, 2, 1440, False),
        ("rows", 4, 4, 0, True),
        ("columns", 4, 4, 0, True),
    ]
    cells = [r for r in records if isinstance(r, zqread.Cell)]
    assert cells == [c for c in cells if c.record_kind == "cell"]
    assert [c.address for c in zqread.open(BASIC).sheet(0).cells()] == [c.address for c in cells]


def cell_at(sheet, address):
    return next(c for c in sheet.cells() if c.address == address and not c.format_only)


# (address, attribute, expected) on tool_basic.zqs: the title row 2 is read
# first, so the document's A2 "Item" is the record's A1.
CELL_CASES = [
    ("A2", "text", "Ledger for March"),
    ("A1", "text", "Item"),
    ("B1", "horizontal", "right"),
    ("A1", "vertical", "bottom"),
    ("A1", "wrap", False),
    ("B3", "text", "$-12.50"),
    ("B3", "text_colour", "#ff0000"),
    ("B3", "back_colour", "#ffffff"),
    ("A4", "text", None),  # a hidden row: no text
    ("C5", "text", "12.5%"),
    ("C5", "borders", None),
    ("C5", "shading", None),
]


@pytest.mark.parametrize("address, attribute, expected", CELL_CASES,
                         ids=["%s.%s" % c[:2] for c in CELL_CASES])
def test_cell_attributes(address, attribute, expected):
    cell = cell_at(zqread.open(BASIC).sheet(0), address)
    assert getattr(cell, attribute) == expected


def test_cell_font_borders_and_shading():
    sheet = zqread.open(BASIC).sheet(0)
    title = cell_at(sheet, "A2")
    assert (title.row, title.column, title.address) == (2, 1, "A2")
    assert (title.font.face, title.font.size, title.font.bold, title.font.italic,
            title.font.underline) == ("Arial", 10, True, False, False)

    toner = cell_at(sheet, "B5")
    assert toner.text == "$1,234.50"
    assert toner.font.italic and toner.font.face == "Courier New"
    sides = toner.borders
    assert [(b.style, b.name, b.colour) for b in (sides.left, sides.top, sides.right, sides.bottom)] == [
        (5, "thin", "#000000"), (5, "thin", "#000000"), (5, "thin", "#000000"),
        (8, "single", "#000000")]

    shaded = [c for c in sheet.cells() if c.format_only]
    assert [(c.address, c.text, c.font) for c in shaded] == [("C6", None, None)]
    shading = shaded[0].shading
    assert (shading.pattern, shading.percent, shading.foreground, shading.background) == (
        0, 35, "#bfbfbf", "#ffffff")


def test_text_in_another_encoding_reads_as_latin1():
    """Bytes that are not UTF-8 show each byte as its Latin-1 character."""
    doc = zqread.open(fixture("tool_strings.zqs"))
    texts = [c.text for c in doc.sheet(0).cells() if c.text]
    assert all(isinstance(t, str) for t in texts)
    assert "Smith, John" in texts


def test_one_sheet_is_read_at_a_time():
    doc = zqread.open(THREE)
    cells = doc.sheet(0).cells()
    next(cells)
    with pytest.raises(zqread.SheetBusyError):
        doc.sheet(1).to_python()
    cells.close()
    assert doc.sheet(1).to_python(values="text") == [["10.00", "20.00"]]
    # A finished iterator lets the sheet go by itself.
    assert len(list(doc.sheet(0).cells())) > 0
    assert doc.sheet(2).to_python(values="text") == [["30.00"]]


def test_small_batches_give_the_same_records():
    sheet = zqread.open(BASIC).sheet(0)
    assert [repr(r) for r in sheet.records(batch_size=1)] == [repr(r) for r in sheet.records()]


def test_help_reads_well():
    doc = zqread.open.__doc__
    for words in ["linked_root", "max_memory", "NotThisFormatError", "GIL"]:
        assert words in doc
    for cls in [zqread.Cell, zqread.GraphicObject, zqread.Sheet, zqread.Document]:
        assert cls.__doc__
