#!/usr/bin/env python3
"""Writes spreadsheet text documents of any size for benchmarks, and beside
each one the display text that a reader must produce for its cells, as CSV.

The output is a function of the arguments alone (fixed seed, no clock, no
locale), so a figure measured on one document can be measured again.

  gen_document.py --shape mix  --cells 1000000 --out big.zqs --csv big.csv
  gen_document.py --shape tall --cells 1000000 --out tall.zqs --csv tall.csv
  gen_document.py --sheets 2 --rows 40 --columns 6 --out small.zqs --csv small.csv

Shapes: "mix" spreads the cells over 4 sheets of 20 columns; "tall" puts them
in one column of one sheet, with title rows and a title column, so that every
cell's row number goes through the title remap; "sheets" puts them on as many
sheets as two plane letters can name (702, A to ZZ) of 3 columns, each sheet
with "Row List " lines on every row from row 7, so that the cost of opening a sheet can be seen
against its plane.

CSV columns: sheet (from 1, in view-block order), row, column (as the record
carries them: title-remapped for cells from cell lines, grid positions for
format-only cells), kind ("text", "hidden" for a cell in a hidden row or
column, which has no text, "format" for a format-only cell), text.
"""

import argparse
import bisect
import contextlib
import csv
import json
import math
import random
import sys

MONTHS = ["", "January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
MONTHS_SHORT = ["", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
                "Nov", "Dec"]
DAYS_NORMAL = [0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
DAYS_LEAP = [0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

WORDS = ("north south east west total subtotal margin revenue cost budget actual forecast "
         "quarter region office branch account ledger invoice payment balance transfer "
         "deposit credit debit asset liability equity income expense tax rate discount "
         "price unit volume order shipment stock supplier customer contract project "
         "phase milestone review approved pending closed open draft final").split()

# Attribute table: the first line sets the document default (fixed, two
# decimals, 10 points); ids 2 to 4 carry shading or borders, so they make
# entries that format ids of "Row List " lines can name.
ATTRIBUTE_LINES = ["(F2|P10|)", "(F2|B|SH2)", "(G||L1R1T1B1)", "(F2|I|SH3FG2)"]
FORMAT_IDS = [2, 3, 4]

FONT_PARTS = ["", "", "", "", "B", "I", "P12", "FG2", "TF1", "BG5", "B,I", "D"]
ALIGN_PARTS = ["", "", "", ",1", ",2", ",3", ",VC"]


def letters(n):
    """Column (or sheet plane) number in letters: 1 = A, 27 = AA, 702 = ZZ."""
    if n < 1 or n > 702:
        raise ValueError("column %d cannot be written in one or two letters" % n)
    if n <= 26:
        return chr(64 + n)
    return chr(64 + (n - 1) // 26) + chr(65 + (n - 1) % 26)


def group_thousands(text):
    """Commas between groups of three digits of the integer part."""
    point = text.find(".")
    whole, fraction = (text, "") if point < 0 else (text[:point], text[point:])
    sign = "-" if whole.startswith("-") else ""
    digits = whole[len(sign):]
    groups = []
    while len(digits) > 3:
        groups.insert(0, digits[-3:])
        digits = digits[:-3]
    groups.insert(0, digits)
    return sign + ",".join(groups) + fraction


def date_walk(serial, extra_leap):
    n = int(serial)
    y, month, day = 0, 0, 0
    if n != 0:
        while True:
            leap = (y % 4 == 0 and y % 100 != 0) or y % 400 == 0 or y == extra_leap
            length = 366 if leap else 365
            if n <= length:
                break
            n -= length
            y += 1
        table = DAYS_LEAP if leap else DAYS_NORMAL
        month = 1
        while n > table[month]:
            n -= table[month]
            month += 1
        day = n
    return y + 1900, month, day


def split_serial(serial):
    """Year, month and day of a date serial, 1 = 1 January 1900, with the
    format's 29 February 1900."""
    year, month, day = date_walk(serial, None)
    if year >= 2000:
        if year % 2000 != 0:
            year, month, day = date_walk(serial - 1, None)
        elif year == 2000:
            year, month, day = date_walk(serial, 100)
        else:
            extra = int(2 ** (year / 2000 - 1) * 1000 + 100) & 0xFFFF
            year, month, day = date_walk(serial, extra)
    return year, month, day


# Date forms: the format and its arguments from (full month name, short month
# name, day, month, century prefix, year in century).
DATE_FORMS = {
    2: ("%s %d, %s%.2d", lambda m, s, d, n, c, y: (m, d, c, y)),
    3: ("%s %.2d, %s%.2d", lambda m, s, d, n, c, y: (s, d, c, y)),
    4: ("%.2d %s %.2d", lambda m, s, d, n, c, y: (d, s, y)),
    5: ("%.2d/%.2d/%.2d", lambda m, s, d, n, c, y: (n, d, y)),
    6: ("%.2d.%.2d.%.2d", lambda m, s, d, n, c, y: (d, n, y)),
    7: ("%s%.2d-%.2d-%.2d", lambda m, s, d, n, c, y: (c, y, n, d)),
    8: ("%.2d-%.2d-%.2d", lambda m, s, d, n, c, y: (y, n, d)),
    9: ("%s%.2d %.2d %.2d", lambda m, s, d, n, c, y: (c, y, n, d)),
    10: ("%.2d %.2d %.2d", lambda m, s, d, n, c, y: (y, n, d)),
    11: ("%s%.2d%.2d%.2d", lambda m, s, d, n, c, y: (c, y, n, d)),
    12: ("%.2d%.2d%.2d", lambda m, s, d, n, c, y: (y, n, d)),
    13: ("%.2d/%.2d/%.2d", lambda m, s, d, n, c, y: (d, n, y)),
    14: ("%.2d.%.2d.%s%.2d", lambda m, s, d, n, c, y: (d, n, c, y)),
    15: ("%s %.2d, %s%.2d", lambda m, s, d, n, c, y: (s, d, c, y)),
    16: ("%s %s%.2d", lambda m, s, d, n, c, y: (m, c, y)),
}


def date_text(form, year, month, day):
    pattern, arguments = DATE_FORMS[form]
    century = "20" if year > 1999 else "19"
    return pattern % arguments(MONTHS[month], MONTHS_SHORT[month], day, month, century, year % 100)


def time_text(value, type_code):
    fraction = value - math.trunc(value)
    s = int(fraction * 86400 + 0.5)
    hours, minutes, seconds = s // 3600, (s // 60) % 60, s % 60
    if type_code in ("T0", "T1"):
        suffix = "AM" if hours < 12 else "PM"
        if hours == 0:
            hours = 12
        elif hours > 12:
            hours -= 12
        if type_code == "T0":
            return "%.2d:%.2d:%.2d %s" % (hours, minutes, seconds, suffix)
        return "%.2d:%.2d %s" % (hours, minutes, suffix)
    if type_code == "T2":
        return "%.2d:%.2d:%.2d" % (hours, minutes, seconds)
    return "%.2d:%.2d" % (hours, minutes)


class Cells:
    """Draws cell lines and their expected text from one random source."""

    def __init__(self, rng):
        self.rng = rng
        # (weight, maker); the weights give a document of mostly numbers with
        # a fair share of text, as ledgers and reports are.
        kinds = [
            (10, self.fixed), (6, self.comma), (6, self.currency), (5, self.percent),
            (3, self.scientific), (4, self.general), (3, self.default_format),
            (8, self.date), (2, self.date_text), (5, self.time), (2, self.boolean),
            (1, self.bar), (12, self.label), (4, self.long_label), (4, self.quoted),
            (1, self.shaded_empty),
        ]
        self.makers = []
        for weight, maker in kinds:
            self.makers.extend([maker] * weight)

    def pick(self, items):
        return items[int(self.rng.random() * len(items))]

    def integer(self, low, high):
        return low + int(self.rng.random() * (high - low + 1))

    def decimal(self, whole_digits, decimals, signed=True):
        whole = self.integer(0, 10 ** whole_digits - 1)
        text = str(whole)
        if decimals > 0:
            text += "." + str(self.integer(0, 10 ** decimals - 1)).zfill(decimals)
        if signed and self.rng.random() < 0.2:
            text = "-" + text
        return text

    def code(self, number_part, font_part=None, tail=""):
        if font_part is None:
            font_part = self.pick(FONT_PARTS)
        return "(%s%s|%s|%s)" % (number_part, self.pick(ALIGN_PARTS), font_part, tail)

    def escaped_words(self, count, limit=140):
        """Up to count words, at most limit characters as written, with the odd
        escape: ^^ stands for ^, ^EA for @."""
        plain, shown, length = [], [], 0
        for _ in range(count):
            word = self.pick(WORDS)
            roll = self.rng.random()
            if roll < 0.03:
                written, text = word + "^^2", word + "^2"
            elif roll < 0.06:
                written, text = word + "^EAexample", word + "@example"
            else:
                written, text = word, word
            if plain and length + 1 + len(written) > limit:
                break
            length += len(written) + (1 if plain else 0)
            plain.append(written)
            shown.append(text)
        return " ".join(plain), " ".join(shown)

    # Each maker returns (code, address separator, value lines, expected text).
    # The first value line goes on the cell line; later ones are continuation
    # lines, written as they stand.

    def fixed(self):
        p = self.integer(0, 4)
        value = self.decimal(6, 5)
        return self.code("F%d" % p), " ", [value], "%.*f" % (p, float(value))

    def comma(self):
        p = self.integer(0, 3)
        value = self.decimal(8, 3)
        return self.code("CO%d" % p), " ", [value], group_thousands("%.*f" % (p, float(value)))

    def currency(self):
        p = self.pick([0, 2, 2])
        value = self.decimal(6, 2)
        return (self.code("C%d" % p), " ", [value],
                "$" + group_thousands("%.*f" % (p, float(value))))

    def percent(self):
        p = self.integer(0, 2)
        value = "0." + str(self.integer(0, 99999)).zfill(5)
        return self.code("P%d" % p), " ", [value], "%.*f%%" % (p, float(value) * 100)

    def scientific(self):
        p = self.integer(1, 4)
        value = self.decimal(9, 2, signed=False)
        return self.code("S%d" % p), " ", [value], "%.*E" % (p, float(value))

    def general(self):
        # Precision taken from the value: the digits behind its point, found
        # behind the ":" that ends the address.
        if self.rng.random() < 0.3:
            digits = self.integer(1, 3)
            fraction = str(self.integer(0, 10 ** digits - 1)).zfill(digits)
            value = "%d.%se%d" % (self.integer(1, 9), fraction, self.integer(1, 12))
            # The characters behind the point count, exponent included.
            precision = len(value) - value.index(".") - 1
            return self.code("Gf"), ": ", [value], "%.*e" % (precision, float(value))
        digits = self.integer(1, 4)
        fraction = str(self.integer(0, 10 ** digits - 1)).zfill(digits)
        value = "%d.%s" % (self.integer(0, 99999), fraction)
        return self.code("Gf"), ": ", [value], "%.*f" % (digits, float(value))

    def default_format(self):
        value = self.decimal(5, 4)
        return self.code("DN"), " ", [value], "%.2f" % float(value)

    def date(self):
        form = self.integer(2, 16)
        serial = self.integer(1, 73000)
        if serial == 60:
            serial = 61
        value = str(serial) if self.rng.random() < 0.8 else "%d.5" % serial
        year, month, day = split_serial(float(value))
        return self.code("D%d" % (form - 1)), " ", [value], date_text(form, year, month, day)

    def date_text(self):
        form = self.integer(2, 16)
        month, day = self.integer(1, 12), self.integer(1, 28)
        year = self.pick([self.integer(50, 99), self.integer(1990, 2030)])
        value = "%d/%d/%d" % (month, day, year)
        return self.code("D%d" % (form - 1)), " ", [value], date_text(form, year, month, day)

    def time(self):
        type_code = self.pick(["T0", "T1", "T2", "T3"])
        value = "%d.%s" % (self.pick([0, 0, 40000]), str(self.integer(0, 99999)).zfill(5))
        return self.code(type_code), " ", [value], time_text(float(value), type_code)

    def boolean(self):
        value = self.pick(["0", "1", "-0.5", "0.0", "2"])
        return self.code("B"), " ", [value], "FALSE" if float(value) == 0 else "TRUE"

    def bar(self):
        value = "%d.%d" % (self.integer(0, 40), self.integer(0, 9))
        return self.code("GR"), " ", [value], "*" * int(float(value))

    def label(self):
        plain, shown = self.escaped_words(self.integer(1, 6))
        return self.code("'"), " ", [plain], shown

    def long_label(self):
        # A label goes on over every following line that begins with a blank;
        # each such line is taken without that blank.
        first_plain, first_shown = self.escaped_words(self.integer(6, 14))
        lines, shown = [first_plain + " "], first_shown + " "
        pieces = self.integer(1, 2)
        for i in range(pieces):
            plain, text = self.escaped_words(self.integer(6, 12))
            if i + 1 < pieces:
                plain, text = plain + " ", text + " "
            lines.append(" " + plain)
            shown += text
        return self.code("'"), " ", lines, shown

    def quoted(self):
        # A quoted string goes on, line after line, up to its closing quote;
        # each continuation line is taken without its first character.
        first_plain, first_shown = self.escaped_words(self.integer(4, 12))
        pieces = self.integer(0, 2)
        if pieces == 0:
            return self.code("Gf"), " ", ['"' + first_plain + '"'], first_shown
        lines, shown = ['"' + first_plain + " "], first_shown + " "
        for i in range(pieces):
            plain, text = self.escaped_words(self.integer(5, 12))
            if i + 1 < pieces:
                plain, text = plain + " ", text + " "
            else:
                plain += '"'
            lines.append(" " + plain)
            shown += text
        return self.code("Gf"), " ", lines, shown

    def shaded_empty(self):
        # No value, but shading: still a record, with an empty text.
        return self.code("F2", "", "SH2"), "", [""], ""

    def draw(self):
        """(code, address separator, value lines, expected text, stored value):
        the stored value as the reader gives it beside the text, (type, value)
        with the value as JSON lines write it (the number as written, ISO 8601
        dates and times, true or false, the text)."""
        maker = self.pick(self.makers)
        code, separator, lines, text = maker()
        return code, separator, lines, text, stored_value(maker.__name__, lines[0], text)


NUMBER_MAKERS = ("fixed", "comma", "currency", "percent", "scientific", "general",
                 "default_format", "bar")


def iso_date(year, month, day):
    return "%04d-%02d-%02d" % (year, month, day)


def stored_value(maker, value, text):
    if maker in NUMBER_MAKERS:
        return "number", value
    if maker == "date":
        return "date", iso_date(*split_serial(float(value)))
    if maker == "date_text":
        month, day, year = (int(part) for part in value.split("/"))
        return "date", iso_date(1900 + year if year < 100 else year, month, day)
    if maker == "time":
        number = float(value)
        s = int((number - math.trunc(number)) * 86400 + 0.5)
        if s >= 86400:
            return "text", text  # 24:00, which no time of day is
        clock = "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)
        if number < 1:
            return "time", clock
        return "datetime", iso_date(*split_serial(math.trunc(number))) + "T" + clock
    if maker == "boolean":
        return "boolean", "false" if float(value) == 0 else "true"
    if maker == "shaded_empty":
        return "empty", ""
    return "text", text


class Layout:
    """Grid, titles, hidden rows and columns and format lists of the sheets."""

    def __init__(self, args):
        self.sheets = args.sheets
        self.rows = args.rows
        self.columns = args.columns
        # One spare column on the right: "Row List " ranges never reach the
        # grid's last column, so the cells' columns stay below it.
        self.last_row = self.rows
        self.last_column = self.columns + 1
        self.title_rows = sorted(set(r for r in args.title_rows if 1 <= r <= self.last_row))
        self.title_columns = sorted(set(c for c in args.title_columns if 1 <= c <= self.last_column))
        # Two hidden rows in every 400 (closer together on small sheets), one
        # hidden column when there are enough.
        period = min(400, max(10, self.rows // 2))
        self.hidden_rows = set()
        for start in range(period // 2, self.last_row + 1, period):
            for r in (start, start + 1):
                if r <= self.last_row and r not in self.title_rows:
                    self.hidden_rows.add(r)
        self.hidden_columns = set()
        if self.columns >= 6:
            c = self.columns - 1
            if c not in self.title_columns:
                self.hidden_columns.add(c)
        # Every 50th row (or every --format-every) carries a format list over
        # the cells' columns.
        self.format_rows = [r for r in range(7, self.last_row + 1, args.format_every)]
        self.title_row_set = set(self.title_rows)
        self.title_column_set = set(self.title_columns)

    def remap(self, number, titles, title_set):
        if not titles:
            return number
        before = bisect.bisect_left(titles, number)
        if number in title_set:
            return before + 1
        return number - before + len(titles)

    def remap_row(self, row):
        return self.remap(row, self.title_rows, self.title_row_set)

    def remap_column(self, column):
        return self.remap(column, self.title_columns, self.title_column_set)

    def visible_runs(self, last, hidden):
        runs, start = [], None
        for n in range(1, last + 1):
            if n in hidden:
                if start is not None:
                    runs.append((start, n - 1))
                    start = None
            elif start is None:
                start = n
        if start is not None:
            runs.append((start, last))
        return runs


def view_block(out, layout, sheet, rng):
    plane = letters(sheet)
    out.write("View Start, Name:  Sheet%d:~%s\n" % (sheet, plane))
    out.write("View Default Column Width 10\n")
    out.write("View Default Row Height: 12\n")
    widths = ["%s:%d" % (letters(c), 6 + int(rng.random() * 14)) for c in range(1, layout.columns + 1)]
    for i in range(0, len(widths), 20):
        out.write("View Column Widths: %s\n" % " ".join(widths[i:i + 20]))
    # Row heights in the format's points (a row of 10-point text is about 20).
    heights = ["%d:%d" % (r, 16 + int(rng.random() * 12)) for r in range(1, min(layout.last_row, 30) + 1)]
    for i in range(0, len(heights), 15):
        out.write("View Row Heights: %s\n" % " ".join(heights[i:i + 15]))
    for first, last in layout.visible_runs(layout.last_row, layout.hidden_rows):
        out.write("View Rows Visible: :%d:%d\n" % (first, last))
    for first, last in layout.visible_runs(layout.last_column, layout.hidden_columns):
        out.write("View Columns Visible: :%s:%s\n" % (letters(first), letters(last)))
    # Title lines after the visible lines, so that a title row stays visible.
    for r in layout.title_rows:
        out.write("View Title Row: %d\n" % r)
    for c in layout.title_columns:
        out.write("View Title Column: %s\n" % letters(c))
    out.write("View End, Name:  Sheet%d\n" % sheet)


def graphic_object(out, number, sheet, kind, rng):
    plane = letters(sheet)
    out.write("Graphic Obj Start: %d\n" % number)
    out.write("Object Type: %s\n" % ("Picture" if kind == "picture" else "Graphics"))
    out.write("Object Plane: %s\n" % plane)
    out.write("Object Path: figure%d.dat\n" % number)
    hidden = 1 if kind == "hidden" else 0
    no_border = 1 if kind == "plain" else 0
    out.write("Object Attrs: Hidden:%d, Locked:0, Print:1, Link:0, NoBorder:%d\n" % (hidden, no_border))
    column, row = 2 + number % 5, 3 + number % 7
    out.write("Top corner %s!%s%d X : 0.5 Y : 0.25\n" % (plane, letters(column), row))
    out.write("Bot corner %s!%s%d X : 0.75 Y : 0.5\n" % (plane, letters(column + 3), row + 8))
    out.write("Object Source Width : %d\n" % (300 + number))
    out.write("Object Source Height : %d\n" % (200 + number))
    out.write("*BEGIN GRAPHICS VERSION=1\n")
    for i in range(12):
        out.write("Line %d %d %d %d\n" % (i, int(rng.random() * 400), int(rng.random() * 300), i * 7))
    out.write("*BEGIN PALETTE\n0 0 0\n*END PALETTE\n")
    out.write("*END GRAPHICS\n")
    out.write("Graphic Obj End: %d\n" % number)


def generate(args, out, expected, values=None):
    rng = random.Random(args.seed)
    layout = Layout(args)
    cells = Cells(rng)
    stats = {"sheets": layout.sheets, "lastRow": layout.last_row, "lastColumn": layout.last_column,
             "cellLines": 0, "textCells": 0, "hiddenCells": 0, "formatOnlyCells": 0,
             "objects": 0}

    out.write("*BEGIN SPREADSHEETS VERSION=440 001 ENCODING=US-ASCII\n")
    out.write("COLORMAP\n")
    # name, index, a spare number, cyan, magenta, yellow, black, a spare number
    for index, (name, cmyk) in enumerate([("Black", (0, 0, 0, 255)), ("White", (0, 0, 0, 0)),
                                          ("Red", (0, 255, 255, 0)), ("Green", (255, 0, 255, 0)),
                                          ("Blue", (255, 255, 0, 0)), ("Grey", (0, 0, 0, 64))]):
        out.write("%s %d 0 %d %d %d %d 0\n" % ((name, index) + cmyk))
    out.write("END COLORMAP\n")
    out.write("TYPEFACE TABLE\nTimes\nHelvetica\nCourier\nEND TYPEFACE TABLE\n")
    out.write("Attr Table Start\n")
    for line in ATTRIBUTE_LINES:
        out.write(line + "\n")
    out.write("Attr Table end\n")
    for sheet in range(1, layout.sheets + 1):
        view_block(out, layout, sheet, rng)
    out.write("SHEETS TABLE\n")
    for sheet in range(1, layout.sheets + 1):
        out.write("SHEET %s ~Ledger %d~\n" % (letters(sheet), sheet))
    out.write("END SHEETS TABLE\n")
    out.write("Bottom right corner : %s%d\n" % (letters(layout.last_column), layout.last_row))

    # Format ids per sheet: row -> id for the columns 1..columns.
    format_ids = {}
    for sheet in range(1, layout.sheets + 1):
        for i, row in enumerate(layout.format_rows):
            format_id = FORMAT_IDS[(row + sheet) % len(FORMAT_IDS)]
            format_ids[(sheet, row)] = format_id
            out.write("Row List %s!%d 0 %d %d\n" % (letters(sheet), row, layout.columns - 1, format_id))
            if i % 10 == 0:
                out.write("Format %d\n" % format_id)
    out.write("Symbols  $ , . % 0 0 0 0 0 10 0 3 0 0\n")

    number = 0
    for sheet in range(1, layout.sheets + 1):
        kinds = ["framed", "plain"] + (["picture", "hidden", "framed"] if sheet == 1 else [])
        for kind in kinds:
            number += 1
            graphic_object(out, number, sheet, kind, rng)
            if kind in ("framed", "plain"):
                stats["objects"] += 1
    out.write("Headers and Footers End\n")

    writer = csv.writer(expected, lineterminator="\n")
    writer.writerow(["sheet", "row", "column", "kind", "text"])
    value_writer = csv.writer(values, lineterminator="\n") if values is not None else None
    if value_writer:
        value_writer.writerow(["sheet", "row", "column", "type", "value"])
    for sheet in range(1, layout.sheets + 1):
        prefix = "" if sheet == 1 else letters(sheet) + "!"
        emitted = set()
        for row in range(1, layout.rows + 1):
            row_hidden = row in layout.hidden_rows
            for column in range(1, layout.columns + 1):
                # A few cells have no cell line; in a row with a format list
                # they come out as format-only cells.
                if rng.random() < 0.03:
                    continue
                code, separator, lines, text, stored = cells.draw()
                address = prefix + letters(column) + str(row)
                first = lines[0]
                if first:
                    out.write("%s %s%s%s\n" % (code, address, separator, first))
                else:
                    out.write("%s %s\n" % (code, address))
                for line in lines[1:]:
                    out.write(line + "\n")
                stats["cellLines"] += 1
                emitted.add((row, column))
                hidden = row_hidden or column in layout.hidden_columns
                kind = "hidden" if hidden else "text"
                stats["hiddenCells" if hidden else "textCells"] += 1
                writer.writerow([sheet, layout.remap_row(row), layout.remap_column(column), kind,
                                 "" if hidden else text])
                if value_writer:
                    value_writer.writerow([sheet, layout.remap_row(row), layout.remap_column(column)]
                                          + (["empty", ""] if hidden else list(stored)))
        for row in layout.format_rows:
            for column in range(1, layout.columns + 1):
                if (row, column) not in emitted:
                    stats["formatOnlyCells"] += 1
                    writer.writerow([sheet, row, column, "format", ""])
                    if value_writer:
                        value_writer.writerow([sheet, row, column, "empty", ""])
    return stats


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--shape", choices=["mix", "tall", "sheets"],
                        help="size the document by --cells")
    parser.add_argument("--cells", type=int, default=10000, help="cells wanted (with --shape)")
    parser.add_argument("--sheets", type=int, default=2)
    parser.add_argument("--rows", type=int, default=100, help="rows per sheet")
    parser.add_argument("--columns", type=int, default=8, help="columns with cells")
    parser.add_argument("--title-rows", type=int, nargs="*", default=None)
    parser.add_argument("--title-columns", type=int, nargs="*", default=None)
    parser.add_argument("--format-every", type=int, default=50,
                        help="rows from one \"Row List \" line to the next, from row 7")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--out", required=True, help="document to write")
    parser.add_argument("--csv", required=True, help="expected cell text to write")
    parser.add_argument("--values", help="expected stored values to write, as CSV: sheet, row, "
                        "column, type (number, date, time, datetime, boolean, text, empty) and "
                        "value (the number as written, ISO 8601 dates and times)")
    parser.add_argument("--meta", help="counts of what was written, as JSON")
    args = parser.parse_args()

    if args.shape == "mix":
        args.sheets, args.columns = 4, 20
        # About 3 in 100 cells have no cell line: aim at the cells wanted.
        args.rows = max(1, round(args.cells / (args.sheets * args.columns * 0.97)))
    elif args.shape == "tall":
        args.sheets, args.columns = 1, 1
        args.rows = max(1, round(args.cells / 0.97))
    elif args.shape == "sheets":
        args.sheets, args.columns = 702, 3
        # At least 7 rows, so that every sheet has its format lists, one on
        # every row from row 7.
        args.rows = max(7, round(args.cells / (args.sheets * args.columns * 0.97)))
        args.format_every = 1
    if args.title_rows is None:
        # Title rows at the top and one further down, so that row numbers
        # move in both directions.
        args.title_rows = [1, 2, args.rows // 2 + 1]
    if args.title_columns is None:
        args.title_columns = [1] if args.columns < 4 else [1, args.columns // 2]
    if args.columns + 1 > 702 or args.sheets > 702:
        sys.exit("at most 701 columns and 702 sheets")

    with open(args.out, "w", encoding="ascii", newline="\n") as out, \
            open(args.csv, "w", encoding="ascii", newline="") as expected, \
            (open(args.values, "w", encoding="ascii", newline="") if args.values
             else contextlib.nullcontext()) as values:
        stats = generate(args, out, expected, values)
        stats["bytes"] = out.tell()
    if args.meta:
        with open(args.meta, "w", encoding="ascii") as meta:
            json.dump(stats, meta, indent=1, sort_keys=True)
            meta.write("\n")


if __name__ == "__main__":
    main()
