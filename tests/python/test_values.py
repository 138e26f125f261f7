"""Stored values in Python: Cell.value beside Cell.text for each kind a
format code shows, with its edges; typed grids and frames, a column typed
where its values share a type; values="text" as display texts."""

import datetime

import pytest

import zqread
from conftest import fixture

VALUES = fixture("host_values.zqs")

D, T, DT = datetime.date, datetime.time, datetime.datetime

# (address, text, value, value_type, number_format); the number as written
# in the document, the date and time as the display shows them.
CASES = [
    ("A1", "3.14", 3.14159, "number", "0.00"),
    ("A2", "-1234", -1234.5, "number", "0"),
    ("A4", "$-1,234", -1234.0, "number", '"$"#,##0;"$"\\-#,##0'),
    ("A5", "14.0%", 0.1403, "number", "0.0%"),
    ("A6", "1.23E+04", 12345.0, "number", "0.00E+00"),
    ("A7", "1.500e+03", 1500.0, "number", "0.000e+00"),
    ("A9", None, 1e300, "number", "0.00"),
    ("A10", "0.00", 5e-324, "number", "0.00"),
    ("A11", "-0.00", -0.0, "number", "0.00"),
    ("A13", "inf", "inf", "text", "@"),
    ("A14", "2009-07-06", D(2009, 7, 6), "date", "yyyy-mm-dd"),
    ("A15", "July 6, 2009", D(2009, 7, 6), "date", "mmmm d, yyyy"),
    ("A16", "1999-12-31", D(1999, 12, 31), "date", "yyyy-mm-dd"),
    ("A17", "1776-07-04", D(1776, 7, 4), "date", "yyyy-mm-dd"),
    ("A18", "1900-01-01", D(1900, 1, 1), "date", "yyyy-mm-dd"),
    ("A20", "1900-02-29", "1900-02-29", "text", "@"),
    ("A23", "2299-12-31", D(2299, 12, 31), "date", "yyyy-mm-dd"),
    ("A24", "2300-02-29", "2300-02-29", "text", "@"),
    ("A28", "18:00:00", T(18, 0), "time", "hh:mm:ss"),
    ("A29", "12:00:00 AM", T(0, 0), "time", "hh:mm:ss AM/PM"),
    ("A31", "23:59", T(23, 59, 59), "time", "hh:mm"),
    ("A32", "24:00:00", "24:00:00", "text", "@"),
    ("A33", "18:00:00", DT(2009, 7, 6, 18, 0), "datetime", "hh:mm:ss"),
    ("A35", "FALSE", False, "boolean", '"TRUE";"TRUE";"FALSE"'),
    ("A36", "TRUE", True, "boolean", '"TRUE";"TRUE";"FALSE"'),
    ("A37", "***", 3.9, "number", '"***";"***";"***"'),
    ("A38", "hello world", "hello world", "text", "@"),
    ("A39", "quoted ^ string", "quoted ^ string", "text", "@"),
    ("A40", "", None, "empty", "General"),
    ("A41", "2.2", 2.25, "number", "0.0"),
    ("A43", "a label that goeson in the next line", "a label that goeson in the next line",
     "text", "@"),
    ("A46", "12:00:01", T(12, 0, 1), "time", "hh:mm:ss"),
    ("A50", None, None, "empty", "General"),
]


@pytest.fixture(scope="module")
def cells():
    sheet = zqread.open(VALUES)[0]
    return {c.address: c for c in sheet.cells()}


@pytest.mark.parametrize("address, text, value, value_type, number_format", CASES,
                         ids=[c[0] for c in CASES])
def test_each_kind_has_its_value_beside_its_text(cells, address, text, value, value_type,
                                                 number_format):
    cell = cells[address]
    if text is not None or address == "A50":
        assert cell.text == text
    assert cell.value_type == value_type
    assert type(cell.value) is type(value) and cell.value == value
    if isinstance(value, float):
        assert str(cell.value) == str(value)  # the sign of a zero too
    assert cell.number_format == number_format


def test_typed_grids_and_text_grids():
    sheet = zqread.open(VALUES)[0]
    typed = sheet.to_python()
    text = sheet.to_python(values="text")
    assert typed[0] == [3.14159, "a value of each kind in column A"]
    assert text[0] == ["3.14", "a value of each kind in column A"]
    assert typed[1] == [-1234.5, None] and text[1] == ["-1234", ""]
    assert typed[13][0] == D(2009, 7, 6)
    # The hidden row is left out of both, the empty cell is None or "".
    assert len(typed) == len(text) == 51
    assert typed[39][0] is None and text[39][0] == ""


DOCUMENT = """*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII
View Start, Name:  Kinds: ~A
View Rows Visible: :1:4
View Columns Visible: :A:G
View End,
Bottom right corner : G4
Headers and Footers End
(F2) A1 1.5
(F2) A2 -2
(F2) A4 1e10
(B) B1 1
(B) B2 0
(B) B3 0
(B) B4 1
(D6) C1 40000
(T2) C2 40000.75
(D6) C4 12/31/99
(F2) D1 7
(') D2 seven
(T2) E1 0.25
(T2) E2 0.5
(D6) F1 146098
(B) G1 1
(') G3 x
"""


def test_frames_are_typed_where_a_column_is_uniform(tmp_path):
    import pandas

    path = tmp_path / "kinds.zqs"
    path.write_text(DOCUMENT)
    sheet = zqread.open(path)[0]
    frame = sheet.to_pandas()
    assert {c: str(t) for c, t in frame.dtypes.items()} == {
        "A": "float64",          # numbers, one empty: NaN
        "B": "bool",             # a boolean in every row
        "C": "datetime64[ns]",   # dates and a date with a time, one empty: NaT
        "D": "object",           # a number and a text
        "E": "object",           # times of day
        "F": "object",           # a date datetime64[ns] cannot hold (2299)
        "G": "object",           # a boolean, an empty cell, a text
    }
    assert frame["A"].tolist()[:2] == [1.5, -2.0] and pandas.isna(frame.loc[3, "A"])
    assert frame["B"].tolist() == [True, False, False, True]
    assert frame["C"].tolist()[:2] == [pandas.Timestamp("2009-07-06"),
                                       pandas.Timestamp("2009-07-06 18:00")]
    assert pandas.isna(frame.loc[3, "C"]) and frame.loc[4, "C"] == pandas.Timestamp("1999-12-31")
    assert frame["D"].tolist()[:2] == [7.0, "seven"]
    assert frame["E"].tolist()[:2] == [T(6, 0), T(12, 0)]
    assert frame.loc[1, "F"] == D(2299, 12, 31)
    assert frame["G"].tolist() == [True, None, "x", None]

    # values="text": the display texts, "" where empty, every column object.
    text = sheet.to_pandas(values="text")
    assert set(map(str, text.dtypes)) == {"object"}
    assert text.loc[1].tolist() == ["1.50", "TRUE", "2009-07-06", "7.00", "06:00:00",
                                    "2299-12-31", "TRUE"]
    assert text.loc[3, "A"] == ""


def test_read_zqs_types_the_examples_columns():
    from conftest import ROOT

    frame = zqread.read_zqs(ROOT / "examples" / "quarterly_report.zqs", sheet_name="Orders",
                            skiprows=[1])
    dtypes = {c: str(t) for c, t in frame.dtypes.items()}
    assert dtypes["Date"] == "datetime64[ns]"
    assert dtypes["Unit price"] == "float64"
    assert dtypes["Paid"] == "bool"
    # Whole numbers are ints, as read_excel gives them from a workbook.
    assert dtypes["Quantity"] == "int64"
    assert dtypes["Customer"] == "object"
    text = zqread.read_zqs(ROOT / "examples" / "quarterly_report.zqs", sheet_name="Orders",
                           skiprows=[1], values="text", dtype=str)
    assert text.loc[0, "Paid"] == "TRUE" and frame.loc[0, "Paid"] is pandas_true()


def pandas_true():
    import numpy

    return numpy.True_
