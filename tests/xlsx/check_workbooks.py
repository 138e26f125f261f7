#!/usr/bin/env python3
"""Checks the workbooks of zqdump -f xlsx in a real spreadsheet application
and reads them back with openpyxl.

For the bundled example and the tests/fixtures/xlsx_*.zqs documents:

- the text LibreOffice shows in every cell (its headless converter writes
  every sheet as CSV, cells as shown) equals zqdump's CSV of the same sheet,
  cell for cell;
- the value openpyxl reads from every cell is the value zqdump's JSON lines
  give it: the stored number (as the workbook file keeps it, to 16
  significant digits), the date, the time of day (to the second, as shown),
  the boolean, or the text;
- the pages LibreOffice prints (its PDF, read back with pdftotext) show the
  words of every short cell text as zqdump shows them (so a boolean prints
  TRUE or FALSE, not 1 or 0), and no text is drawn over another row's: a
  wrapped cell's lines fit in its row;
- the look of xlsx_styles.zqs (fonts, fills, borders, alignment, widths,
  heights, hidden rows and columns, print titles, frozen panes, the note of
  its graphic object) is what its records say, and a linked picture is a
  picture in the workbook.

All workbooks go through one LibreOffice run, in a private profile.

  check_workbooks.py --build build/native
"""

import argparse
import csv
import datetime
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

failures = []


def fail(message):
    failures.append(message)


def column_name(n):
    name = ""
    while n > 0:
        n, rest = divmod(n - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = [list(row) for row in csv.reader(f)]
    for row in rows:
        while row and row[-1] == "":
            row.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def compare_grids(what, expected, shown):
    for r in range(max(len(expected), len(shown))):
        want = expected[r] if r < len(expected) else []
        got = shown[r] if r < len(shown) else []
        for c in range(max(len(want), len(got))):
            a = want[c] if c < len(want) else ""
            b = got[c] if c < len(got) else ""
            if a != b:
                fail("%s %s%d: zqdump shows %r, LibreOffice %r" % (what, column_name(c + 1), r + 1, a, b))
                return


def convert(args, work, document, stem, one_read=False):
    """The document's workbook and zqdump's CSV of each of its sheets."""
    workbook = os.path.join(work, stem + ".xlsx")
    if one_read:
        run([args.converter, workbook, document, "--one-read"])
    else:
        run([args.zqdump, "--quiet", "--format", "xlsx", "-o", workbook, document])
    csv_dir = os.path.join(work, "csv", stem)
    run([args.zqdump, "--quiet", "--format", "csv", "--output-dir", csv_dir, document])
    # zqdump names them <document>-<number>-<sheet>.csv
    sheets = sorted(glob.glob(os.path.join(csv_dir, "*.csv")), key=lambda p: sheet_number(p, document))
    return workbook, sheets


def sheet_number(path, document):
    stem = os.path.splitext(os.path.basename(document))[0]
    rest = os.path.basename(path)[len(stem) + 1:]
    return int(rest.split("-", 1)[0])


def run(command):
    completed = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if completed.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), completed.returncode,
                                        completed.stderr.decode(errors="replace")[:800]))


def shown_by_libreoffice(soffice, work, workbooks):
    """Every sheet of every workbook as LibreOffice shows it, in one run."""
    out = os.path.join(work, "shown")
    profile = os.path.join(work, "profile")
    # Field separator, text delimiter, UTF-8, first line, no column formats,
    # English, do not quote all texts, detect special numbers, cells as shown,
    # no formulas, keep blanks, every sheet into its own file.
    options = "44,34,76,1,,1033,false,true,true,false,false,-1"
    command = [soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
               "--convert-to", "csv:Text - txt - csv (StarCalc):" + options, "--outdir", out]
    env = dict(os.environ, LC_ALL="C", HOME=work)
    completed = subprocess.run(command + workbooks, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env, timeout=600)
    if completed.returncode != 0:
        sys.exit("LibreOffice failed (%d): %s" % (completed.returncode,
                                                  completed.stderr.decode(errors="replace")[:800]))
    return out


def printed_by_libreoffice(soffice, work, workbooks):
    """Every workbook printed to PDF by LibreOffice, in one run."""
    out = os.path.join(work, "printed")
    profile = os.path.join(work, "profile")
    command = [soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
               "--convert-to", "pdf", "--outdir", out]
    env = dict(os.environ, LC_ALL="C", HOME=work)
    completed = subprocess.run(command + workbooks, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env, timeout=600)
    if completed.returncode != 0:
        sys.exit("LibreOffice failed (%d): %s" % (completed.returncode,
                                                  completed.stderr.decode(errors="replace")[:800]))
    return out


WORD_BOX = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')


def printed_words(pdf):
    """(page, xMin, yMin, xMax, yMax, word) of every word pdftotext finds."""
    completed = subprocess.run(["pdftotext", "-bbox", pdf, "-"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    if completed.returncode != 0:
        sys.exit("pdftotext %s failed: %s" % (pdf, completed.stderr.decode(errors="replace")))
    words, page = [], 0
    for line in completed.stdout.decode("utf-8", errors="replace").splitlines():
        if "<page " in line:
            page += 1
        found = WORD_BOX.search(line)
        if found:
            box = tuple(float(v) for v in found.groups()[:4])
            text = found.group(5).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
            text = text.replace("&quot;", '"').replace("&apos;", "'")
            words.append((page,) + box + (text,))
    return words


def overlapping(words):
    """Pairs of words drawn over each other from different lines: their boxes
    share more than 0.4 of the lower one's height and they stand on
    different baselines (consecutive lines of one text touch by less; a text
    running into its neighbour on its own line is not this)."""
    pairs = []
    by_page = {}
    for word in words:
        by_page.setdefault(word[0], []).append(word)
    for page_words in by_page.values():
        page_words.sort(key=lambda w: w[2])
        for i, a in enumerate(page_words):
            for b in page_words[i + 1:]:
                if b[2] > a[4]:
                    break
                across = min(a[3], b[3]) - max(a[1], b[1])
                down = min(a[4], b[4]) - max(a[2], b[2])
                height = min(a[4] - a[2], b[4] - b[2])
                if across > 0.5 and down > 0.4 * height and abs(a[2] - b[2]) > 1.0:
                    pairs.append((a, b))
    return pairs


def check_printed(printed_dir, workbook, sheets):
    base = os.path.splitext(os.path.basename(workbook))[0]
    pdf = os.path.join(printed_dir, base + ".pdf")
    if not os.path.exists(pdf):
        fail("%s: LibreOffice printed no PDF" % base)
        return
    words = printed_words(pdf)
    for a, b in overlapping(words)[:3]:
        fail("%s, page %d: %r is printed over %r (another row's text)" % (base, a[0], a[5], b[5]))
    # The words of each short text (numbers, dates, booleans, short labels),
    # every time it occurs, among the printed words. Longer texts may be cut
    # by the next cell or a page's edge, and pages repeat title rows, so the
    # printed words may be more.
    printed = {}
    for word in words:
        printed[word[5]] = printed.get(word[5], 0) + 1
    wanted = {}
    for expected_csv in sheets:
        for row in read_csv(expected_csv):
            for text in row:
                if 0 < len(text) <= 12:
                    for word in text.split():
                        wanted[word] = wanted.get(word, 0) + 1
    for word, count in sorted(wanted.items()):
        if printed.get(word, 0) < count:
            fail("%s: %r is printed %d times, zqdump shows it %d times"
                 % (base, word, printed.get(word, 0), count))


def check_shown(openpyxl, shown_dir, workbook, sheets):
    names = openpyxl.load_workbook(workbook).sheetnames
    base = os.path.splitext(os.path.basename(workbook))[0]
    if len(names) != len(sheets):
        fail("%s: %d worksheets for %d sheets" % (base, len(names), len(sheets)))
        return
    for name, expected_csv in zip(names, sheets):
        shown = os.path.join(shown_dir, "%s-%s.csv" % (base, name))
        if not os.path.exists(shown):
            fail("%s: LibreOffice wrote no %s" % (base, os.path.basename(shown)))
            continue
        compare_grids("%s, sheet %r," % (base, name), read_csv(expected_csv), read_csv(shown))


def stored_values(args, document):
    """The cell lines of zqdump's JSON lines that have a text, by (sheet
    number, row, column); a later line for a place wins, as in the grids."""
    completed = subprocess.run([args.zqdump, "--quiet", "-f", "jsonl", document],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    cells = {}
    for line in completed.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        if record["type"] == "cell" and (record.get("text") or
                                         record.get("valueType") not in (None, "empty")):
            cells[(record["sheetNumber"], record["row"], record["column"])] = record
    return cells


def as_kept(number):
    """A number as the workbook file keeps it: its text has 16 significant
    digits (libxlsxwriter's "%.16G")."""
    return float("%.16G" % number)


def value_matches(record, got):
    kind, text = record["valueType"], record["text"]
    if kind == "number":
        # A text longer than a number format can be (255 characters, the
        # digits of a huge number shown in full) is written as that text.
        return (isinstance(got, (int, float)) and not isinstance(got, bool) and
                float(got) == as_kept(record["value"])) or (got == text and len(text) > 255)
    if kind == "boolean":
        return got is record["value"]
    if kind == "date":
        # A day before the workbook's calendar (1 March 1900) stays text.
        return (isinstance(got, datetime.datetime) and got.date().isoformat() == record["value"]) or \
            (got == text and record["value"] < "1900-03-01")
    if kind == "time":
        return isinstance(got, datetime.time) and got.isoformat() == record["value"]
    if kind == "datetime":
        return isinstance(got, datetime.datetime) and got.isoformat() == record["value"]
    return got == text


def check_values(openpyxl, args, document, workbook):
    """Every cell with a text holds zqdump's stored value for it."""
    book = openpyxl.load_workbook(workbook)
    base = os.path.basename(document)
    numbers = 0
    for (sheet, row, column), record in sorted(stored_values(args, document).items()):
        if row > 1048576 or column > 16384:
            continue
        cell = book.worksheets[sheet - 1].cell(row=row, column=column)
        if not value_matches(record, cell.value):
            fail("%s, sheet %d, %s: the workbook holds %r, zqdump's value is %s %r"
                 % (base, sheet, cell.coordinate, cell.value, record["valueType"],
                    record.get("value", record["text"])))
            return
        numbers += record["valueType"] in ("number", "date", "time", "datetime")
    return numbers


def check_look(openpyxl, workbook):
    """xlsx_styles.zqs as its records say. Its title row 3 comes first and the
    rows above it move down one; column A is its title column."""
    what = os.path.basename(workbook)
    sheet = openpyxl.load_workbook(workbook)["Look"]

    def expect(where, name, got, want):
        if got != want:
            fail("%s %s: %s is %r, not %r" % (what, where, name, got, want))

    red, blue, green, yellow, grey = "FFFF0000", "FF0000FF", "FF00FF00", "FFFFFF00", "FF7F7F7F"
    fonts = {  # cell: (face, size, bold, italic, underline, colour or None)
        "A1": ("Arial", 10, True, False, None, None),
        "A2": ("Arial", 10, True, False, None, None),
        "B2": ("Arial", 10, False, True, None, None),
        "C2": ("Arial", 10, False, False, "single", None),
        "A3": ("Courier New", 14, False, False, None, None),
        "B3": ("Arial", 10, False, False, None, red),
    }
    for where, (face, size, bold, italic, underline, colour) in fonts.items():
        font = sheet[where].font
        expect(where, "font", (font.name, font.sz, bool(font.b), bool(font.i), font.u),
               (face, size, bold, italic, underline))
        if colour is not None:
            expect(where, "font colour", font.color.rgb if font.color is not None else None, colour)

    fills = {  # cell: (pattern, pattern colour)
        "A1": ("solid", green), "C3": ("solid", grey), "C6": ("solid", blue),
        "B6": ("gray125", "FF000000"), "E3": ("solid", yellow), "B2": (None, None),
    }
    for where, (pattern, colour) in fills.items():
        fill = sheet[where].fill
        expect(where, "fill", fill.patternType, pattern)
        if pattern is not None:
            expect(where, "fill colour", fill.fgColor.rgb, colour)

    borders = {  # cell: left, top, right, bottom as (style, colour)
        "A6": [("thin", red), ("thick", "FF000000"), ("medium", blue), ("thin", green)],
        "A7": [("thin", None), ("thin", None), ("thin", None), ("thin", red)],
        "C7": [("thin", None), ("thin", None), ("thin", None), ("thin", red)],
        "A1": [(None, None), (None, None), (None, None), ("thin", None)],
    }
    for where, sides in borders.items():
        border = sheet[where].border
        for name, side, (style, colour) in zip(("left", "top", "right", "bottom"),
                                              (border.left, border.top, border.right, border.bottom), sides):
            expect(where, name + " border", side.style, style)
            if colour is not None:
                expect(where, name + " border colour", side.color.rgb if side.color else None, colour)

    alignments = {  # cell: (horizontal, vertical, wrap)
        "B1": ("center", None, None), "A5": (None, None, True), "B5": ("right", "top", None),
        "C5": ("justify", "center", None), "A2": (None, None, None),
        # ",1" sets left, the wrap code after it clears every alignment bit.
    }
    for where, (horizontal, vertical, wrap) in alignments.items():
        a = sheet[where].alignment
        expect(where, "alignment", (a.horizontal, a.vertical, a.wrap_text or None),
               (horizontal, vertical, wrap))

    expect("C6", "value", (sheet["C6"].value, sheet["C6"].number_format), (1.5, "0.00"))
    expect("A4", "value of the hidden row's cell", sheet["A4"].value, None)

    # Widths: 120 twips a character at the default size 10, 15 twips a pixel;
    # the file keeps pixels / 7 in 1/256.
    def stored(characters):
        pixels = characters * 120 / 15
        return int(pixels / 7 * 256) / 256

    def column(letter):
        # openpyxl keys a run of columns by its first letter.
        n = openpyxl.utils.column_index_from_string(letter)
        for dimension in sheet.column_dimensions.values():
            if dimension.min <= n <= dimension.max:
                return dimension
        return sheet.column_dimensions[letter]

    for letter, characters in (("A", 14), ("B", 20), ("C", 8), ("E", 10), ("F", 10)):
        width = column(letter).width
        if abs(width - stored(characters)) > 0.01:
            fail("%s column %s: width %r, not %r" % (what, letter, width, stored(characters)))
    expect("D", "hidden column", column("D").hidden, True)
    expect("E", "hidden column", column("E").hidden, False)
    # Heights: 22 twips a unit, 20 twips a point.
    expect("row 3", "height", sheet.row_dimensions[3].height, 30 * 22 / 20)
    # Row 5's document height (12 units) is too low for its wrapped text of
    # four lines at column A's width: it grows to fit (the printed pages show
    # that it does not run into row 6).
    if not sheet.row_dimensions[5].height or sheet.row_dimensions[5].height < 4 * 11 * 1.2:
        fail("%s row 5: height %r, too low for its wrapped text"
             % (what, sheet.row_dimensions[5].height))
    expect("row 4", "hidden row", sheet.row_dimensions[4].hidden, True)
    expect("row 5", "hidden row", sheet.row_dimensions[5].hidden, False)

    expect("sheet", "print title rows", sheet.print_title_rows, "$1:$1")
    expect("sheet", "print title columns", sheet.print_title_cols, "$A:$A")
    expect("sheet", "frozen panes", sheet.freeze_panes, "B2")
    note = sheet["E8"].comment
    if note is None or "Graphic object 1" not in note.text:
        fail("%s E8: no note for the graphic object (%r)" % (what, note and note.text))


def check_one_read(args, work, document, workbook):
    """One read that holds each sheet writes the same workbook as the two
    reads that write each row as soon as it is complete."""
    once = os.path.join(work, "once.xlsx")
    run([args.converter, once, document, "--one-read"])
    with zipfile.ZipFile(workbook) as a, zipfile.ZipFile(once) as b:
        names = sorted(n for n in a.namelist() if n != "docProps/core.xml")  # its time stamp
        if names != sorted(n for n in b.namelist() if n != "docProps/core.xml"):
            fail("%s: one read makes other parts" % os.path.basename(document))
            return
        for name in names:
            if a.read(name) != b.read(name):
                fail("%s: one read writes another %s" % (os.path.basename(document), name))


def check_pictures(openpyxl, work):
    """xlsx_pictures.zqs: its linked PNG a picture at B3, its chart and its
    refused link notes at their anchor cells."""
    workbook = os.path.join(work, "xlsx_pictures.xlsx")
    with zipfile.ZipFile(workbook) as parts:
        media = [n for n in parts.namelist() if n.startswith("xl/media/")]
        drawing = "".join(parts.read(n).decode() for n in parts.namelist()
                          if n.startswith("xl/drawings/drawing"))
        picture = os.path.join(ROOT, "tests", "fixtures", "xlsx_picture.png")
        with open(picture, "rb") as f:
            if media != ["xl/media/image1.png"] or parts.read(media[0]) != f.read():
                fail("xlsx_pictures: the workbook's pictures are %s" % media)
    anchor = re.search(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>", drawing)
    if anchor is None or (anchor.group(1), anchor.group(2)) != ("1", "2"):
        fail("xlsx_pictures: the picture is not anchored at B3 (%s)" % (anchor and anchor.groups(),))
    sheet = openpyxl.load_workbook(workbook)["Pictures"]
    for where, words in (("E2", "Graphic object 2"), ("A9", "not opened")):
        note = sheet[where].comment
        if note is None or words not in note.text:
            fail("xlsx_pictures %s: the note %r does not say %r" % (where, note and note.text, words))
    if sheet["B3"].comment is not None:
        fail("xlsx_pictures B3: a note beside the picture")
    # Scaled to its anchor: from half an inch (48 pixels) into B3 to half an
    # inch into C5, and from a quarter of row 3's height to half of row 5's
    # (rows 4 and 5 of 20 pixels, row 3 as the workbook has it).
    extent = re.search(r'<a:ext cx="(\d+)" cy="(\d+)"/>', drawing)
    row3 = sheet.row_dimensions[3].height * 4 / 3
    want = (column_pixels(sheet, "B") - 48 + 48, 0.75 * row3 + 20 + 10)
    got = extent and (int(extent.group(1)) / 9525, int(extent.group(2)) / 9525)
    if not got or abs(got[0] - want[0]) > 1.5 or abs(got[1] - want[1]) > 1.5:
        fail("xlsx_pictures: the picture is %s pixels, its anchor B3:C5 %.1f x %.1f"
             % (got and "%.1f x %.1f" % got, want[0], want[1]))


def drawing_of(workbook):
    with zipfile.ZipFile(workbook) as parts:
        return "".join(parts.read(n).decode() for n in parts.namelist()
                       if n.startswith("xl/drawings/drawing"))


def column_pixels(sheet, letter):
    """A column's pixels as a workbook application draws it: the stored width
    (characters with their padding) times 7, the default font's digit."""
    number = sum((ord(c) - 64) * 26 ** i for i, c in enumerate(reversed(letter)))
    for dimension in sheet.column_dimensions.values():
        if dimension.min and dimension.min <= number <= dimension.max and dimension.width:
            return int(dimension.width * 7 + 0.5)
    return 64


def check_picture_sizes(openpyxl, args, work):
    """xlsx_picture_sizes.zqs: pictures whose headers claim sizes no workbook
    takes (2^31 x 2^32-1, -100000 x -2^31) and one anchored below the last
    row are left out with their notes saying why; the one over E8:F10 is
    scaled to that area. A picture anchored over a whole sheet keeps every
    extent and corner inside what a workbook holds."""
    workbook = os.path.join(work, "xlsx_picture_sizes.xlsx")
    drawing = drawing_of(workbook)
    extents = [(int(cx), int(cy)) for cx, cy in re.findall(r'<a:ext cx="(-?\d+)" cy="(-?\d+)"/>', drawing)]
    if len(extents) != 1:
        fail("xlsx_picture_sizes: %d pictures, not the one that fits" % len(extents))
        return
    sheet = openpyxl.load_workbook(workbook)["Sizes"]
    for where in ("B2", "B5", "B1048576"):
        note = sheet[where].comment
        if note is None or "Its picture is left out" not in note.text:
            fail("xlsx_picture_sizes %s: the note %r does not say the picture is left out"
                 % (where, note and note.text))
    # From a quarter inch (24 pixels) into E8 to half an inch into F10, and
    # from half of row 8 to half of row 10, rows of 20 pixels.
    want = (column_pixels(sheet, "E") - 24 + 48, 20 * 2)
    got = tuple(e / 9525 for e in extents[0])
    if abs(got[0] - want[0]) > 1.5 or abs(got[1] - want[1]) > 1.5:
        fail("xlsx_picture_sizes: the picture over E8:F10 is %.1f x %.1f pixels, its anchor %.1f x %.1f"
             % (got + want))

    document = os.path.join(work, "whole_sheet.zqs")
    with open(os.path.join(ROOT, "tests", "fixtures", "xlsx_pictures.zqs")) as f:
        text = f.read().replace("Bot corner A:C5 X = 0.5 Y = 0.5", "Bot corner A:ZZ1048576 X = 0 Y = 0")
    with open(document, "w") as f:
        f.write(text)
    shutil.copy(os.path.join(ROOT, "tests", "fixtures", "xlsx_picture.png"), work)
    whole = os.path.join(work, "whole_sheet.xlsx")
    run([args.zqdump, "--quiet", "-f", "xlsx", "-o", whole, document])
    drawing = drawing_of(whole)
    for cx, cy in re.findall(r'<a:ext cx="(-?\d+)" cy="(-?\d+)"/>', drawing):
        if not (0 < int(cx) < 2 ** 31 and 0 < int(cy) < 2 ** 31):
            fail("a picture over a whole sheet has the extent %s x %s" % (cx, cy))
    rows = [int(r) for r in re.findall(r"<xdr:row>(-?\d+)</xdr:row>", drawing)]
    columns = [int(c) for c in re.findall(r"<xdr:col>(-?\d+)</xdr:col>", drawing)]
    if not rows or max(rows) > 1048575 or min(rows) < 0 or max(columns) > 16383 or min(columns) < 0:
        fail("a picture over a whole sheet has corners in rows %s, columns %s" % (rows, columns))


def check_objects(openpyxl, args, work):
    """With --output-dir and --extract-objects: the workbook named after the
    document, and the object's note naming the file its data went to."""
    folder, objects = os.path.join(work, "folder"), os.path.join(work, "objects")
    document = os.path.join(ROOT, "examples", "quarterly_report.zqs")
    run([args.zqdump, "--quiet", "--format", "xlsx", "--output-dir", folder,
         "--extract-objects", objects, document])
    workbook = os.path.join(folder, "quarterly_report.xlsx")
    if not os.path.exists(workbook):
        fail("--output-dir wrote %s" % os.listdir(folder))
        return
    note = openpyxl.load_workbook(workbook)["Summary"]["G2"].comment
    extracted = os.path.join(objects, "quarterly_report-1-Summary-object1.gfx")
    if note is None or extracted not in note.text:
        fail("quarterly_report Summary G2: the note %r does not name %s" % (note and note.text, extracted))
    elif not os.path.exists(extracted):
        fail("the note names %s, which is not there" % extracted)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    args = parser.parse_args()
    args.zqdump = os.path.join(args.build, "bin", "zqdump")
    args.converter = os.path.join(args.build, "tests", "xlsx", "xlsx_convert")
    if not os.path.exists(args.converter):
        print("check_workbooks: SKIP: this build has no workbook format (no libxlsxwriter)")
        return 0
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        print("check_workbooks: SKIP: LibreOffice (soffice) is not installed; "
              "scripts/setup.sh installs libreoffice-calc-nogui")
        return 0
    try:
        import openpyxl
    except ImportError:
        print("check_workbooks: SKIP: openpyxl is missing; scripts/setup.sh installs python3-openpyxl")
        return 0

    work = tempfile.mkdtemp(prefix="zqxlsx")
    try:
        documents = [os.path.join(ROOT, "examples", "quarterly_report.zqs")]
        documents += sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "xlsx_*.zqs")))
        documents.append(os.path.join(ROOT, "tests", "fixtures", "host_values.zqs"))
        # A benchmark document, small: every kind of cell the generator makes.
        generated = os.path.join(work, "generated.zqs")
        run(["/usr/bin/python3", os.path.join(ROOT, "bench", "gen_document.py"), "--sheets", "2",
             "--rows", "60", "--columns", "8", "--out", generated,
             "--csv", os.path.join(work, "generated-expected.csv")])
        documents.append(generated)
        converted = []
        for document in documents:
            stem = os.path.splitext(os.path.basename(document))[0]
            converted.append(convert(args, work, document, stem))
            check_one_read(args, work, document, converted[-1][0])
        # The writer without the first read, which holds each sheet to its end.
        styles = os.path.join(ROOT, "tests", "fixtures", "xlsx_styles.zqs")
        converted.append(convert(args, work, styles, "xlsx_styles-one-read", one_read=True))
        shown_dir = shown_by_libreoffice(soffice, work, [w for w, _ in converted])
        for workbook, sheets in converted:
            check_shown(openpyxl, shown_dir, workbook, sheets)
        if shutil.which("pdftotext") is None:
            fail("pdftotext is missing; scripts/setup.sh installs poppler-utils")
        else:
            # The generated document's labels are longer than its columns and
            # its rows lower than its fonts: its printed pages are not checked.
            printing = [(w, sheets) for w, sheets in converted
                        if os.path.basename(w) != "generated.xlsx"]
            printed_dir = printed_by_libreoffice(soffice, work, [w for w, _ in printing])
            for workbook, sheets in printing:
                check_printed(printed_dir, workbook, sheets)
        for document, (workbook, _) in zip(documents, converted):
            check_values(openpyxl, args, document, workbook)
        check_look(openpyxl, os.path.join(work, "xlsx_styles.xlsx"))
        check_look(openpyxl, os.path.join(work, "xlsx_styles-one-read.xlsx"))
        check_objects(openpyxl, args, work)
        check_pictures(openpyxl, work)
        check_picture_sizes(openpyxl, args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for message in failures:
        print("FAIL: " + message)
    if failures:
        return 1
    print("check_workbooks: %d documents, every cell as zqdump shows it, the look as the records say"
          % len(documents))
    return 0


if __name__ == "__main__":
    sys.exit(main())
