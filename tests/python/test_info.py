"""Document.info: zqdump --info's description, from the same library."""

import json

import pytest

import zqread
from conftest import ROOT, fixture

EXAMPLE = ROOT / "examples" / "quarterly_report.zqs"


def test_info_is_what_zqdump_says(zqdump):
    for source in (EXAMPLE, fixture("sheet_titles_first.zqs")):
        status, out, _ = zqdump("-q", "--info", "-f", "jsonl", source)
        assert status == 0
        expected = json.loads(out)
        with zqread.open(source) as doc:
            info = doc.info
            assert info == expected
            assert doc.info is info  # made once
        status, out, _ = zqdump("-q", "--info", "--read-sheets", source)
        with zqread.open(source) as doc:
            assert doc.describe(read_sheets=True, text=True) == out.decode()


def test_info_of_bytes_and_the_counts_of_a_reading():
    with zqread.open(EXAMPLE.read_bytes()) as doc:
        info = doc.info
        assert (info["version"], info["encoding"], info["bytes"]) == (
            "441", "LATIN1", EXAMPLE.stat().st_size)
        assert [s["name"] for s in info["sheets"]] == doc.sheet_names
        assert "cells" not in info["sheets"][0]
        full = doc.describe(read_sheets=True)
        assert [s["cells"] for s in full["sheets"]] == [
            sum(1 for c in sheet.cells() if not c.format_only) for sheet in doc.sheets]


def test_info_waits_for_the_sheet_being_read():
    with zqread.open(EXAMPLE) as doc:
        records = doc.sheet(0).records()
        next(records)
        with pytest.raises(zqread.SheetBusyError):
            doc.describe()
        records.close()
        assert doc.info["sheetCount"] == 3
