"""isolate=True: zqread.open and the extension's conversion read the document
in a confined child process (zqdump --isolate), with the same results as in
this process."""

import json
import os

import pytest

import zqread
from conftest import ROOT, fixture

EXAMPLE = ROOT / "examples" / "quarterly_report.zqs"


def without_name(record):
    return {key: value for key, value in record.items() if key != "document"}


def test_open_gives_the_records_of_the_json_lines(zqdump):
    for source in (EXAMPLE, fixture("tool_two_sheets.zqs"), fixture("sheet_titles_first.zqs")):
        status, out, _ = zqdump("-q", "-f", "jsonl", source)
        lines = [json.loads(line) for line in out.splitlines()]
        for given in (source, str(source), source.read_bytes()):
            doc = zqread.open(given, isolate=True)
            with zqread.open(source) as direct:
                assert doc.sheet_names == direct.sheet_names
            for sheet in doc.sheets:
                wanted = [line for line in lines
                          if line.get("sheetNumber") == sheet.index + 1 and line["type"] != "document"]
                got = list(sheet.records())
                # The document is named as it was given (bytes: standard input).
                assert [without_name(r) for r in got] == [without_name(r) for r in wanted]
                assert [c["address"] for c in sheet.cells()] == [
                    c["address"] for c in wanted if c["type"] == "cell"]


def test_open_raises_what_the_child_met(tmp_path):
    with pytest.raises(zqread.NotThisFormatError):
        zqread.open(fixture("tool_not_a_document.zqs"), isolate=True)
    with pytest.raises(zqread.UnreadableError):
        zqread.open(tmp_path / "missing.zqs", isolate=True)
    # A budget far too small for a document of a few megabytes.
    rows = 20000
    head = ("*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n"
            "View Start, Name:  Big: ~A\nView Rows Visible: :1:%d\nView Columns Visible: :A:J\n"
            "View End,\nSHEETS TABLE\nSHEET A ~Big~\nSHEETS TABLE END\n"
            "Bottom right corner : J%d\nHeaders and Footers End\n" % (rows, rows))
    body = "".join("(') %s%d entry %d\n" % (c, r, r) for r in range(1, rows + 1) for c in "ABCDEFGHIJ")
    big = tmp_path / "big.zqs"
    big.write_text(head + body)
    with pytest.raises(zqread.TimedOutError):
        zqread.open(big, isolate=True, timeout=0.001)
    assert zqread.CrashedError.kind == "crashed"


def test_the_conversion_writes_what_it_writes_in_this_process(tmp_path):
    for isolate in (False, True):
        out = tmp_path / str(isolate)
        out.mkdir()
        result = zqread._zqread.convert_document(str(EXAMPLE), "report", str(out), "csv",
                                                 isolate=isolate)
        assert result["ok"] and result["cells"] == 97 and result["objects"] == 1
    left, right = tmp_path / "False", tmp_path / "True"
    assert sorted(os.listdir(left)) == sorted(os.listdir(right))
    for name in os.listdir(left):
        assert (left / name).read_bytes() == (right / name).read_bytes()
