"""read_zqs against pandas.read_excel over the project's own xlsx conversion
of the same documents, argument by argument: the same frame (values, dtypes,
index, columns) for each argument and for the combinations that matter.

Typed values (the default) are compared with zqdump's -f xlsx workbook of
the document, whose cells hold the stored values; display texts
(values="text") with that workbook with every cell's value set to its
display text (from zqdump's JSON lines). Hidden rows are kept (hidden=True)
and the frame starts at A1 (skip_empty_area=False), as a workbook reader
sees them."""

import json
import subprocess
import sys
import warnings

import pytest

pandas = pytest.importorskip("pandas")
openpyxl = pytest.importorskip("openpyxl")

import zqread  # noqa: E402
from conftest import ROOT, zqdump_program  # noqa: E402

EXAMPLE = ROOT / "examples" / "quarterly_report.zqs"


def workbooks(document, folder):
    """zqdump's workbook of the document, and a copy whose values are the
    display texts."""
    program = zqdump_program()
    if not program:
        pytest.skip("the zqdump tool is not built (set ZQDUMP)")
    workbook_path = folder / (document.stem + ".xlsx")
    subprocess.run([program, "-q", "-f", "xlsx", "-o", str(workbook_path), str(document)],
                   check=True)
    lines = subprocess.run([program, "-q", "-f", "jsonl", str(document)], check=True,
                           capture_output=True).stdout.decode("utf-8").splitlines()
    texts = {}
    for line in lines:
        record = json.loads(line)
        if record.get("type") == "cell" and record.get("text"):
            texts[(record["sheet"], record["row"], record["column"])] = record["text"]
    book = openpyxl.load_workbook(workbook_path)
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                cell.value = None
    for (name, row, column), value in texts.items():
        book[name].cell(row=row, column=column, value=value)
    textual = folder / (document.stem + "-text.xlsx")
    book.save(textual)
    return {"typed": workbook_path, "text": textual}


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    folder = tmp_path_factory.mktemp("frames")
    generated = folder / "generated.zqs"
    subprocess.run([sys.executable, str(ROOT / "bench" / "gen_document.py"), "--sheets", "2",
                    "--rows", "40", "--columns", "6", "--title-rows", "2", "--seed", "7",
                    "--out", str(generated), "--csv", str(folder / "generated.csv")],
                   check=True)
    return {path.stem: (path, workbooks(path, folder)) for path in (EXAMPLE, generated)}


def orders_has_date(name):
    return name == "Date"


# (case, document, read_excel arguments). The example's "Orders" sheet has a
# header row, a title line under it, and columns of numbers, dates and TRUE
# and FALSE; "Summary" has a hidden row and a title column; the generated
# document has title rows and many columns of texts.
CASES = [
    ("defaults", "quarterly_report", {}),
    ("every sheet", "quarterly_report", {"sheet_name": None}),
    ("sheets by list", "quarterly_report", {"sheet_name": [2, "Orders", 0]}),
    ("no header", "quarterly_report", {"sheet_name": "Orders", "header": None}),
    ("header row 2", "quarterly_report", {"sheet_name": "Orders", "header": 2}),
    ("header of two rows", "quarterly_report", {"sheet_name": "Orders", "header": [0, 1]}),
    ("names", "quarterly_report", {"sheet_name": "Orders", "header": None,
                                   "names": list("abcdefgh")}),
    ("index column", "quarterly_report", {"sheet_name": "Orders", "index_col": 0}),
    ("index of two columns", "quarterly_report", {"sheet_name": "Summary",
                                                  "index_col": [0, 1]}),
    ("usecols letters", "quarterly_report", {"sheet_name": "Orders", "usecols": "A:C,E"}),
    ("usecols positions", "quarterly_report", {"sheet_name": "Orders", "usecols": [0, 2, 5]}),
    ("usecols names", "quarterly_report", {"sheet_name": "Orders",
                                           "usecols": ["Order", "Customer", "Paid"]}),
    ("usecols callable", "quarterly_report", {"sheet_name": "Orders",
                                              "usecols": orders_has_date}),
    ("dtype str", "quarterly_report", {"sheet_name": "Orders", "dtype": str}),
    ("dtype by column", "quarterly_report", {"sheet_name": "Orders",
                                             "dtype": {"Order": str, "Quantity": object}}),
    ("converters", "quarterly_report", {"sheet_name": "Orders",
                                        "converters": {"Customer": str.upper}}),
    ("skiprows count", "quarterly_report", {"sheet_name": "Orders", "skiprows": 2}),
    ("skiprows list", "quarterly_report", {"sheet_name": "Orders", "skiprows": [1, 3]}),
    ("skiprows callable", "quarterly_report", {"sheet_name": "Orders",
                                               "skiprows": lambda n: n % 2 == 1}),
    ("nrows", "quarterly_report", {"sheet_name": "Orders", "nrows": 3}),
    ("nrows zero", "quarterly_report", {"sheet_name": "Orders", "nrows": 0}),
    ("na values", "quarterly_report", {"sheet_name": "Orders", "na_values": ["FALSE", "350"]}),
    ("no default na", "quarterly_report", {"sheet_name": "Orders", "keep_default_na": False}),
    ("na values only", "quarterly_report", {"sheet_name": "Orders", "keep_default_na": False,
                                            "na_values": {"Paid": ["FALSE"]}}),
    ("true and false", "quarterly_report", {"sheet_name": "Orders", "true_values": ["1001"],
                                            "false_values": ["1002"]}),
    ("parse dates", "quarterly_report", {"sheet_name": "Orders", "parse_dates": ["Date"],
                                         "skiprows": [1]}),
    ("thousands", "quarterly_report", {"sheet_name": "Orders", "thousands": ","}),
    ("skipfooter", "quarterly_report", {"sheet_name": "Notes", "header": None,
                                        "skipfooter": 2}),
    # Combinations that meet in the same rows or columns.
    ("nrows after a header", "quarterly_report", {"sheet_name": "Orders", "header": 1,
                                                  "nrows": 2}),
    ("nrows with skiprows", "quarterly_report", {"sheet_name": "Orders", "skiprows": [1],
                                                 "nrows": 2, "usecols": "B,D"}),
    ("usecols with index", "quarterly_report", {"sheet_name": "Orders", "usecols": "A,C,F",
                                                "index_col": 0}),
    ("usecols names with dtype", "quarterly_report", {"sheet_name": "Orders",
                                                      "usecols": ["Order", "Amount"],
                                                      "dtype": str}),
    ("generated defaults", "generated", {"sheet_name": None}),
    ("generated no header", "generated", {"sheet_name": 1, "header": None, "dtype": str}),
    ("generated nrows", "generated", {"sheet_name": 0, "nrows": 7, "usecols": "B:D"}),
    ("generated every argument", "generated", {"sheet_name": 0, "header": 1, "skiprows": 1,
                                               "nrows": 12, "usecols": [0, 1, 3],
                                               "index_col": 0, "na_values": ["total"]}),
]


def assert_same(ours, theirs, case):
    if isinstance(theirs, dict):
        assert list(ours) == list(theirs), case
        for key in theirs:
            assert_same(ours[key], theirs[key], "%s, sheet %r" % (case, key))
        return
    pandas.testing.assert_frame_equal(ours, theirs, obj=case)


@pytest.mark.parametrize("values", ["typed", "text"])
@pytest.mark.parametrize("name, arguments", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_read_zqs_gives_read_excels_frame(documents, name, arguments, values):
    document, workbook = documents[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)
        theirs = pandas.read_excel(workbook[values], engine="openpyxl", **arguments)
        ours = zqread.read_zqs(document, hidden=True, skip_empty_area=False, values=values,
                               **arguments)
    assert_same(ours, theirs, "%s %r %s" % (name, arguments, values))


def test_nrows_stops_reading_early_and_usecols_makes_only_its_columns(tmp_path):
    """nrows on a long sheet closes it after the rows it needs; the frame is
    the first rows of the whole one."""
    path = tmp_path / "long.zqs"
    subprocess.run([sys.executable, str(ROOT / "bench" / "gen_document.py"), "--sheets", "1",
                    "--rows", "3000", "--columns", "4", "--seed", "3", "--out", str(path),
                    "--csv", str(tmp_path / "long.csv")], check=True)
    whole = zqread.read_zqs(path, header=None, dtype=str)
    sheet = zqread.open(path)[0]
    grid = zqread._zqread.read_grid(sheet.document._handle, 0, False, True, 10, "text", "raise")
    assert grid.stopped_early and grid.shape[0] == 10
    head = zqread.read_zqs(path, header=None, dtype=str, nrows=10)
    pandas.testing.assert_frame_equal(head, whole.head(10))
    # Columns not kept hold one shared empty text: no object of their own.
    rows = grid.rows(0, 10, [1])
    assert all(row[0] is rows[0][0] == "" for row in rows if row[0] == "")
