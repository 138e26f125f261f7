"""zqread.sniff: the reader's own judgement of a file's first bytes, from
bytes and from paths, agreeing with zqread.open."""

import pathlib

import pytest

import zqread
from conftest import FIXTURES, ROOT

HEAD = b"*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=LATIN1\n"


@pytest.mark.parametrize(
    "data, verdict, version, code, encoding",
    [
        (HEAD, "document", "441", 4, "LATIN1"),
        (b"*begin spreadsheets version=420.xyz encoding=UTF-8\r\n", "document", "420", 2, "UTF-8"),
        (b"\n" + HEAD, "not-this-format", "", -1, ""),
        (HEAD.replace(b"441", b"410"), "unknown-version", "410", -1, ""),
        (HEAD[:30], "too-short", "44", -1, ""),
        (b"", "too-short", "", -1, ""),
        (b"\x89PNG\r\n\x1a\n", "not-this-format", "", -1, ""),
    ],
    ids=["document", "letter-case", "leading-line-end", "unknown-version", "prefix", "empty",
         "picture"],
)
def test_verdicts_of_bytes(data, verdict, version, code, encoding):
    for form in (data, bytearray(data), memoryview(data)):
        result = zqread.sniff(form)
        assert (result.verdict, result.version, result.version_code, result.encoding) == (
            verdict, version, code, encoding)
        assert bool(result) == (verdict == "document")


def test_paths_agree_with_open(tmp_path):
    short = tmp_path / "short"
    short.write_bytes(HEAD[:30])
    # A whole file shorter than the head: nothing can follow.
    assert zqread.sniff(short).verdict == "not-this-format"
    paths = sorted(FIXTURES.glob("*")) + [ROOT / "examples" / "quarterly_report.zqs"]
    for path in paths:
        for form in (path, str(path)):
            result = zqread.sniff(form)
            try:
                zqread.open(path).close()
                opened = True
            except zqread.NotThisFormatError:
                opened = False
            except zqread.Error:
                opened = True
            assert bool(result) == opened, path


def test_errors():
    with pytest.raises(zqread.UnreadableError):
        zqread.sniff(pathlib.Path("/nonexistent/report.zqs"))
    with pytest.raises(TypeError):
        zqread.sniff(42)
    # Only the first SNIFF_BYTES are looked at.
    long = HEAD[:45] + b"N" * 1000
    assert len(zqread.sniff(long).encoding) == zqread.SNIFF_BYTES - 45
