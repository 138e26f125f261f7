"""Graphic objects: their bytes, anchors and frames, and linked files taken
only from inside the folder the document allows."""

import shutil

import pytest

import zqread
from conftest import fixture

LOGO_BLOCK = b"*BEGIN GRAPHICS VERSION=1 logo\nline 0,0 64,32\n*END GRAPHICS\n"


def objects(doc, sheet=0):
    return [r for r in doc.sheet(sheet).records() if isinstance(r, zqread.GraphicObject)]


def test_an_embedded_objects_bytes_and_place():
    (logo,) = objects(zqread.open(fixture("tool_two_sheets.zqs")))
    assert logo.record_kind == "object"
    assert logo.kind == "embedded"
    assert logo.data == LOGO_BLOCK
    assert logo.data_size == len(LOGO_BLOCK) and logo.complete
    assert logo.size_text == "W64H32"
    top, bottom = logo.anchors
    assert (top.address, top.column, top.row, top.x, top.y) == ("B2", 2, 2, 360, 128)
    assert (bottom.address, bottom.x, bottom.y) == ("C4", 1080, 256)
    assert not logo.has_frame and [b.name for b in logo.frame] == ["none"] * 4
    assert logo.link is None


def test_embedded_blocks_arrive_whole():
    text = fixture("objects_embedded_block.zqs").read_bytes()
    blocks, start = [], 0
    while b"*BEGIN GRAPHICS" in text[start:]:
        start = text.index(b"*BEGIN GRAPHICS", start)
        end = text.index(b"*END GRAPHICS\n", start) + len(b"*END GRAPHICS\n")
        blocks.append(text[start:end])
        start = end
    found = objects(zqread.open(fixture("objects_embedded_block.zqs")))
    assert [o.data for o in found] == blocks
    assert all(o.complete and o.data_size == len(o.data) for o in found)


@pytest.fixture()
def linked_folder(tmp_path):
    doc = tmp_path / "doc"
    (doc / "pictures").mkdir(parents=True)
    shutil.copy(fixture("tool_linked_paths.zqs"), doc / "linked.zqs")
    (doc / "pictures" / "logo.gfx").write_bytes(b"LOGO-DATA\n")
    (tmp_path / "outside.gfx").write_bytes(b"NOT FOR THE DOCUMENT\n")
    return doc


def link_outcomes(doc):
    return [(o.link.path, o.link.outcome, o.kind, o.data) for o in objects(doc)]


def test_linked_files_are_read_from_the_documents_folder(linked_folder):
    from_path = link_outcomes(zqread.open(linked_folder / "linked.zqs"))
    assert from_path[0] == ("pictures/logo.gfx", "opened", "linked", b"LOGO-DATA\n")
    refused = {path for path, outcome, _, data in from_path if outcome == "refused"}
    assert {"../outside.gfx", "/zq-absolute/outside.gfx"} <= refused
    assert all(data is None for _, outcome, _, data in from_path if outcome != "opened")

    data = (linked_folder / "linked.zqs").read_bytes()
    assert link_outcomes(zqread.open(data, linked_root=linked_folder)) == from_path
    # Bytes have no folder: every link is refused.
    assert {outcome for _, outcome, _, _ in link_outcomes(zqread.open(data))} == {"refused"}
    # Another root: the logo is not there.
    elsewhere = link_outcomes(zqread.open(linked_folder / "linked.zqs",
                                          linked_root=linked_folder / "pictures"))
    assert elsewhere[0][1] == "unreadable" and elsewhere[0][3] is None
