"""Reading in threads gives what a serial read gives: separate documents in
parallel, and one document shared by threads one call at a time. The
generated documents come with the text every cell must show."""

import csv
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import zqread
from conftest import ROOT

SEEDS = [1, 2, 3, 4]


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    folder = tmp_path_factory.mktemp("generated")
    made = []
    for seed in SEEDS:
        doc, expected = folder / ("doc%d.zqs" % seed), folder / ("doc%d.csv" % seed)
        subprocess.run([sys.executable, str(ROOT / "bench" / "gen_document.py"),
                        "--sheets", "2", "--rows", "300", "--columns", "8",
                        "--title-rows", "3", "--title-columns", "2", "--seed", str(seed),
                        "--out", str(doc), "--csv", str(expected)], check=True)
        made.append((doc, expected))
    return made


def read_whole(path):
    """Every sheet's records (as their reprs, texts and fonts) and grid."""
    with zqread.open(path) as doc:
        out = []
        for sheet in doc.sheets:
            cells = [(c.address, c.text, repr(c.font), c.text_colour, repr(c.borders),
                      repr(c.shading)) for c in sheet.cells()]
            out.append((sheet.name, [repr(r) for r in sheet.records()], cells,
                        sheet.to_python(hidden=True)))
        return out


def test_cells_show_the_generated_texts(generated):
    for doc_path, expected_path in generated:
        with open(expected_path, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        # The cells of cell lines; format-only cells carry no text.
        expected = [(int(r["sheet"]), int(r["row"]), int(r["column"]),
                     r["text"] if r["kind"] == "text" else None)
                    for r in rows if r["kind"] != "format"]
        doc = zqread.open(doc_path)
        got = [(sheet.number, c.row, c.column, c.text)
               for sheet in doc.sheets for c in sheet.cells() if not c.format_only]
        assert got == expected, doc_path.name


def test_documents_read_in_threads_as_in_series(generated):
    paths = [doc for doc, _ in generated]
    serial = [read_whole(p) for p in paths]
    with ThreadPoolExecutor(max_workers=len(paths)) as pool:
        for _ in range(3):
            assert list(pool.map(read_whole, paths)) == serial


def test_threads_sharing_one_document_take_turns(generated):
    doc = zqread.open(generated[0][0])
    sheet = doc.sheet(0)
    alone = sheet.to_python()
    results = []

    def work():
        for _ in range(5):
            results.append(sheet.to_python())

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 20 and all(r == alone for r in results)


def test_iterating_holds_a_batch_not_the_sheet(generated):
    """The Python objects alive while cells() is iterated are those of one
    batch; keeping every cell takes the whole sheet's."""
    import tracemalloc

    sheet = zqread.open(generated[0][0]).sheet(0)

    def peak(work):
        tracemalloc.start()
        try:
            work()
            return tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()

    def iterate():
        for cell in sheet.cells(batch_size=100):
            cell.text

    kept = []
    streamed = peak(iterate)
    whole = peak(lambda: kept.extend(sheet.cells(batch_size=100)))
    assert len(kept) > 2000
    assert streamed < whole / 4, (streamed, whole)


@pytest.mark.parametrize("threads", [2, 4])
def test_sheets_read_at_once_give_what_one_thread_gives(generated, threads):
    pandas = pytest.importorskip("pandas")
    sources = [doc for doc, _ in generated] + [ROOT / "examples" / "quarterly_report.zqs"]
    for source in sources:
        one = zqread.read_zqs(source, sheet_name=None, dtype=str, threads=1)
        many = zqread.read_zqs(source, sheet_name=None, dtype=str, threads=threads)
        assert list(many) == list(one)
        for name in one:
            pandas.testing.assert_frame_equal(many[name], one[name])
        # An open document read with its own threads; a list of sheets.
        with zqread.open(source, threads=threads) as doc:
            names = list(reversed(doc.sheet_names))
            chosen = zqread.read_zqs(doc, sheet_name=names, dtype=str)
            assert list(chosen) == names
            for name in names:
                pandas.testing.assert_frame_equal(chosen[name], one[name])
            # The document's sheets stay readable one by one afterwards.
            with zqread.open(source) as again:
                assert doc.sheet(0).to_python() == again.sheet(0).to_python()
