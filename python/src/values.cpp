// The record classes. Each holds the API's value as it came and computes the
// Python form of a field when it is asked for, so a record costs one object
// until its fields are read.
#include "values.h"

#include <datetime.h>
#include <pybind11/stl.h>


namespace py = pybind11;

namespace zqpy {

// Turns the reader's values into Python objects. newText() and newValue() build plain strings,
// numbers and dates as new references that the caller must take over; a failure becomes a C++
// exception. recordObject() picks a wrapper class by a record's kind and gives it its own copy of
// the data. bindValues() defines those classes, with properties that convert at each access, so a
// converted value is not cached. Text from the document goes through newText(), so bytes that
// aren't UTF-8 still give a string.
PyObject *newText(const char *data, size_t size) {
    const auto n = static_cast<Py_ssize_t>(size);
    PyObject *s = PyUnicode_DecodeUTF8(data, n, nullptr);
    if (s == nullptr) {
        // One bad byte sends the whole text to Latin-1, where each byte is one character: a lone
        // E9 becomes é, but a UTF-8 é elsewhere in the same text, C3 A9, becomes two characters.
        // The error is cleared first because the C API must not be called with an exception set.
        PyErr_Clear();
        s = PyUnicode_DecodeLatin1(data, n, nullptr);
    }
    // Latin-1 takes any byte, so this is left for failures such as a lack of memory.
    if (s == nullptr) throw py::error_already_set();
    return s;
}

// Returns a new reference. text is the display text, used for the Text kind and in place of a date
// Python can't hold; microseconds goes only into a DateTime.
PyObject *newValue(const zqhost::StoredValue &stored, std::string_view text,
                   bool datesAsDatetimes, int32_t microseconds) {
    // The date macros below call through this pointer, which datetime.h keeps separately for each
    // source file, so it must be filled here before the first use.
    if (PyDateTimeAPI == nullptr) {
        PyDateTime_IMPORT;
        if (PyDateTimeAPI == nullptr) throw py::error_already_set();
    }
    PyObject *value = nullptr;
    // Python's date and datetime take years 1 to 9999. A year outside that gives the display text
    // back, where building the date would raise ValueError.
    const bool inYears = stored.year >= 1 && stored.year <= 9999;
    switch (stored.kind) {
        case zqhost::ValueKind::Empty:
            Py_RETURN_NONE;
        case zqhost::ValueKind::Number:
            value = PyFloat_FromDouble(stored.number);
            break;
        case zqhost::ValueKind::Boolean:
            // Compared rather than cast, since a cast to long would turn 0.5 into 0 and so into
            // False.
            value = PyBool_FromLong(stored.number != 0 ? 1 : 0);
            break;
        case zqhost::ValueKind::Date:
            if (!inYears) return newText(text.data(), text.size());
            // With datesAsDatetimes a plain date becomes midnight: 5 March 2024 gives
            // datetime(2024, 3, 5, 0, 0).
            value = datesAsDatetimes ? PyDateTime_FromDateAndTime(stored.year, stored.month,
                                                                  stored.day, 0, 0, 0, 0)
                                     : PyDate_FromDate(stored.year, stored.month, stored.day);
            break;
        case zqhost::ValueKind::Time:
            // Only years are checked beforehand; an hour of 24 here, or a month of 13 in a date,
            // makes the constructor return null with ValueError set, which is thrown below.
            value = PyTime_FromTime(stored.hours, stored.minutes, stored.seconds, 0);
            break;
        case zqhost::ValueKind::DateTime:
            if (!inYears) return newText(text.data(), text.size());
            value = PyDateTime_FromDateAndTime(stored.year, stored.month, stored.day, stored.hours,
                                               stored.minutes, stored.seconds, microseconds);
            break;
        case zqhost::ValueKind::Text:
            return newText(text.data(), text.size());
    }
    // A null here means the C API has set a Python error; the thrown exception carries it to the
    // caller.
    if (value == nullptr) throw py::error_already_set();
    return value;
}

py::str text(const std::string &bytes) {
    // newText() already hands over a reference of its own, so a borrow here would add a second one
    // and leak the string.
    return py::reinterpret_steal<py::str>(newText(bytes.data(), bytes.size()));
}

namespace {

using zqhost::Border;
using zqhost::Cell;
using zqhost::Colour;
using zqhost::Font;
using zqhost::GraphicObject;
using zqhost::Record;
using zqhost::RecordKind;

// Row and column extents have the same fields, so the kind travels with them to tell heights from
// widths.
struct ExtentRecord {
    RecordKind kind;
    zqhost::Extent extent;
};

// Gathers the four sides that a Cell keeps as separate fields. It is filled by position in
// bindValues(), so the order left, top, right, bottom matters.
struct Borders {
    Border left, top, right, bottom;
};

struct Anchor {
    int32_t column, row, x, y;
};

struct Link {
    zqhost::LinkRequest request;
};

// Python's own repr, so text comes quoted and escaped, and a nested object shows through its own
// __repr__.
std::string quoted(const py::object &value) { return py::repr(value).cast<std::string>(); }

template <class T>
void comparable(py::class_<T> &cls) {
    // Values compare by their fields through their repr, which shows them all.
    cls.def("__eq__", [](const py::object &a, const py::object &b) {
        // The exact type is checked first, so a different type gives False without building the
        // texts. What a __repr__ leaves out takes no part in ==, so changing one changes equality
        // as well.
        return py::type::of(a).is(py::type::of(b)) && quoted(a) == quoted(b);
    });
    // Without a hash that agrees with ==, these objects can't be dict keys or set members.
    cls.attr("__hash__") = py::none();
}

}  // namespace

// The record is dropped when the call ends, so each object made here holds a value of its own and
// does not refer back into it.
py::object recordObject(Record record) {
    switch (record.kind()) {
        case RecordKind::Header:
            return py::cast(record.header());
        case RecordKind::Option:
            return py::cast(record.option());
        case RecordKind::Rows:
        case RecordKind::Columns:
            // One Python class serves both kinds; its record_kind and its repr read the stored
            // kind.
            return py::cast(ExtentRecord{record.kind(), record.extent()});
        case RecordKind::Object:
            return py::cast(GraphicObject(record.object()));
        case RecordKind::Cell:
            return py::cast(Cell(record.cell()));
    }
    // Reached only by a kind without a case above.
    return py::none();
}

void bindValues(py::module_ &m) {
    // Has no captures, so the property functions can take it by value; a reference would dangle
    // once bindValues() returns, while they live on with the classes.
    const auto hex = [](const Colour &c) { return c.hex(); };

    py::class_<Font> font(m, "Font", "A typeface with its size (points) and style.");
    // text() is needed because pybind11 decodes a returned std::string as strict UTF-8 and would
    // raise on other bytes.
    font.def_property_readonly("face", [](const Font &f) { return text(f.face); })
        .def_readonly("size", &Font::size)
        .def_readonly("bold", &Font::bold)
        .def_readonly("italic", &Font::italic)
        .def_readonly("underline", &Font::underline)
        .def_readonly("family_flags", &Font::familyFlags)
        .def("__repr__", [](const Font &f) {
            // std::to_string would print a bool as 1 or 0, so True and False are spelt out to read
            // as Python.
            return "Font(face=" + quoted(text(f.face)) + ", size=" + std::to_string(f.size) +
                   ", bold=" + (f.bold ? "True" : "False") +
                   ", italic=" + (f.italic ? "True" : "False") +
                   ", underline=" + (f.underline ? "True" : "False") + ")";
        });
    comparable(font);

    py::class_<Border> border(m, "Border", "One side of a cell's or an object's frame.");
    border.def_readonly("style", &Border::style,
                        "The reader's style number, one of the ZQ_BORDER_* values of zqread.h.")
        .def_property_readonly(
            "name", [](const Border &b) { return zqhost::borderStyleName(b.style); },
            "The style's name: none, dotted, thin, medium, thick, single.")
        .def_property_readonly("colour", [=](const Border &b) { return hex(b.colour); })
        .def("__repr__", [=](const Border &b) {
            // The style shows by name and the colour as hex, and since == works on this text, both
            // are compared in that form.
            return std::string("Border(") + zqhost::borderStyleName(b.style) + ", " +
                   hex(b.colour) + ")";
        });
    comparable(border);

    py::class_<Borders> borders(m, "Borders", "The four sides of a cell's border.");
    borders.def_readonly("left", &Borders::left)
        .def_readonly("top", &Borders::top)
        .def_readonly("right", &Borders::right)
        .def_readonly("bottom", &Borders::bottom)
        .def("__repr__", [](const py::object &b) {
            // Reads the sides back as Python attributes so that each prints through Border's
            // __repr__; == on Borders thereby covers all four sides.
            return "Borders(left=" + quoted(b.attr("left")) + ", top=" + quoted(b.attr("top")) +
                   ", right=" + quoted(b.attr("right")) + ", bottom=" + quoted(b.attr("bottom")) +
                   ")";
        });
    comparable(borders);

    py::class_<zqhost::Shading> shading(m, "Shading", "A cell's fill pattern and its colours.");
    shading.def_readonly("pattern", &zqhost::Shading::pattern)
        .def_readonly("percent", &zqhost::Shading::percent)
        .def_property_readonly("foreground",
                               [=](const zqhost::Shading &s) { return hex(s.foreground); })
        .def_property_readonly("background",
                               [=](const zqhost::Shading &s) { return hex(s.background); })
        .def("__repr__", [=](const zqhost::Shading &s) {
            return "Shading(pattern=" + std::to_string(s.pattern) +
                   ", percent=" + std::to_string(s.percent) + ", foreground=" + hex(s.foreground) +
                   ", background=" + hex(s.background) + ")";
        });
    comparable(shading);

    py::class_<Anchor> anchor(m, "Anchor",
                              "A corner of an object: its cell, and the offset into it (x in "
                              "twips, y in 1/256 of the row).");
    anchor.def_readonly("column", &Anchor::column)
        .def_readonly("row", &Anchor::row)
        .def_readonly("x", &Anchor::x)
        .def_readonly("y", &Anchor::y)
        .def_property_readonly("address",
                               [](const Anchor &a) { return zqhost::cellAddress(a.column, a.row); })
        .def("__repr__", [](const Anchor &a) {
            // The address stands for both column and row, so the two offsets are all that needs
            // adding.
            return "Anchor(" + zqhost::cellAddress(a.column, a.row) + ", x=" + std::to_string(a.x) +
                   ", y=" + std::to_string(a.y) + ")";
        });
    comparable(anchor);

    // Not passed to comparable(), so two Link objects are equal only when they are the same
    // object, and the link property of a GraphicObject builds a new one at each access.
    py::class_<Link>(m, "Link", "The file a linked object names, and whether it was read.")
        .def_property_readonly("path", [](const Link &l) { return text(l.request.path); })
        .def_property_readonly(
            "outcome", [](const Link &l) { return zqhost::linkOutcomeName(l.request.outcome); },
            "opened, refused or unreadable.")
        .def_property_readonly("reason", [](const Link &l) { return text(l.request.reason); })
        .def("__repr__", [](const Link &l) {
            return "Link(" + quoted(text(l.request.path)) + ", " +
                   zqhost::linkOutcomeName(l.request.outcome) + ")";
        });

    // ---- Records ----

    py::class_<zqhost::SheetHeader>(m, "SheetHeader", "The first record of a sheet.")
        .def_property_readonly("record_kind", [](const py::object &) { return "header"; })
        .def_readonly("sheet_type", &zqhost::SheetHeader::sheetType)
        .def_readonly("last_row", &zqhost::SheetHeader::lastRow)
        .def_readonly("last_column", &zqhost::SheetHeader::lastColumn)
        .def_readonly("sheet_flag1", &zqhost::SheetHeader::sheetFlag1)
        .def_readonly("sheet_flag2", &zqhost::SheetHeader::sheetFlag2)
        .def_readonly("sheet_flag3", &zqhost::SheetHeader::sheetFlag3)
        .def_readonly("default_column_width", &zqhost::SheetHeader::defaultColumnWidth,
                      "Twips (1/1440 inch).")
        .def_readonly("default_font_size", &zqhost::SheetHeader::defaultFontSize, "Points x 20.")
        .def_property_readonly(
            "page_settings",
            [](const zqhost::SheetHeader &h) { return py::tuple(py::cast(h.pageSettings)); })
        .def_readonly("default_font_flag", &zqhost::SheetHeader::defaultFontFlag)
        .def_readonly("default_font", &zqhost::SheetHeader::defaultFont)
        .def_readonly("default_shading_id", &zqhost::SheetHeader::defaultShadingId)
        .def("__repr__", [](const zqhost::SheetHeader &h) {
            // A short form with the grid's size; the other fields are read through the properties.
            // Headers aren't passed to comparable(), so two with the same repr are still unequal.
            return "SheetHeader(last_row=" + std::to_string(h.lastRow) +
                   ", last_column=" + std::to_string(h.lastColumn) + ")";
        });

    py::class_<zqhost::SheetOption>(m, "SheetOption", "The sheet's option record.")
        .def_property_readonly("record_kind", [](const py::object &) { return "option"; })
        .def_readonly("option_value", &zqhost::SheetOption::optionValue)
        .def("__repr__", [](const zqhost::SheetOption &o) {
            return "SheetOption(" + std::to_string(o.optionValue) + ")";
        });

    // Python sees ExtentRecord under the name Extent. Its properties are functions because the
    // values sit one level down, in the extent member.
    py::class_<ExtentRecord>(m, "Extent",
                             "A row height or column width (first == last), or a range of "
                             "hidden rows or columns (extent 0).")
        .def_property_readonly("record_kind",
                               [](const ExtentRecord &e) { return zqhost::recordKindName(e.kind); })
        .def_property_readonly("first", [](const ExtentRecord &e) { return e.extent.first; })
        .def_property_readonly("last", [](const ExtentRecord &e) { return e.extent.last; })
        .def_property_readonly(
            "extent", [](const ExtentRecord &e) { return e.extent.extent; }, "Twips.")
        .def_property_readonly("hidden", [](const ExtentRecord &e) { return e.extent.hidden(); })
        .def("__repr__", [](const ExtentRecord &e) {
            // Rows go by number and columns by name. Row 2 alone at 300 twips gives Rows(2-2,
            // 300); a hidden range of rows 4 to 6 gives Rows(4-6, hidden).
            const bool rows = e.kind == RecordKind::Rows;
            const auto name = [&](int32_t n) {
                return rows ? std::to_string(n) : zqhost::columnName(n);
            };
            return std::string(rows ? "Rows(" : "Columns(") + name(e.extent.first) + "-" +
                   name(e.extent.last) +
                   (e.extent.hidden() ? ", hidden)" : ", " + std::to_string(e.extent.extent) + ")");
        });

    py::class_<GraphicObject>(m, "GraphicObject", "A graphic or chart placed on the sheet.")
        .def_property_readonly("record_kind", [](const py::object &) { return "object"; })
        .def_readonly("object_type", &GraphicObject::objectType)
        .def_property_readonly(
            "anchors",
            [](const GraphicObject &o) {
                // Each Anchor is filled by position, so the order column, row, x, y must stay that
                // of the struct.
                return py::make_tuple(Anchor{o.fromColumn, o.fromRow, o.fromX, o.fromY},
                                      Anchor{o.toColumn, o.toRow, o.toX, o.toY});
            },
            "The top left and bottom right corners, as the document places them.")
        .def_readonly("has_frame", &GraphicObject::hasFrame)
        .def_property_readonly(
            "frame",
            [](const GraphicObject &o) {
                // Holds copies of the four sides and is built whether or not hasFrame is set.
                return py::make_tuple(o.frame[0], o.frame[1], o.frame[2], o.frame[3]);
            },
            "The four sides of the frame.")
        .def_readonly("has_descriptor", &GraphicObject::hasDescriptor)
        .def_readonly("line_style", &GraphicObject::lineStyle)
        .def_property_readonly("line_colour",
                               [=](const GraphicObject &o) { return hex(o.lineColour); })
        .def_property_readonly(
            "kind", [](const GraphicObject &o) { return zqhost::objectDataName(o.data); },
            "Where the data is: embedded, linked, unknown, or none.")
        .def_readonly("data_size", &GraphicObject::dataSize)
        .def_property_readonly(
            "data",
            [](const GraphicObject &o) -> py::object {
                // Tests whether there are bytes, not how many: data of length zero gives b''
                // rather than None.
                if (!o.bytes) return py::none();
                // Copies the data at each access, so a caller that needs a large object more than
                // once does better to keep the result.
                return py::bytes(*o.bytes);
            },
            "The object's bytes (embedded, or the linked file's), or None.")
        .def_readonly("complete", &GraphicObject::bytesComplete,
                      "Whether all data_size bytes of the data arrived.")
        .def_property_readonly("size_text", [](const GraphicObject &o) { return text(o.sizeText); })
        .def_property_readonly(
            "link",
            [](const GraphicObject &o) -> py::object {
                if (!o.link) return py::none();
                // Holds a copy of the request, so it stays valid after the GraphicObject is gone.
                return py::cast(Link{*o.link});
            },
            "The linked file it asked for, or None.")
        .def("__repr__", [](const GraphicObject &o) {
            return "GraphicObject(" + zqhost::cellAddress(o.fromColumn, o.fromRow) + ":" +
                   zqhost::cellAddress(o.toColumn, o.toRow) + ", " +
                   zqhost::objectDataName(o.data) + ")";
        });

    py::class_<Cell>(m, "Cell", "A cell: its place, its display text and its format.")
        .def_property_readonly("record_kind", [](const py::object &) { return "cell"; })
        .def_readonly("row", &Cell::row, "From 1.")
        .def_readonly("column", &Cell::column, "From 1 (A).")
        .def_property_readonly("address",
                               [](const Cell &c) { return zqhost::cellAddress(c.column, c.row); })
        .def_property_readonly(
            "text",
            [](const Cell &c) -> py::object {
                // An empty text is still a text: it gives '' and not None.
                if (!c.text) return py::none();
                return text(*c.text);
            },
            "The display text, or None for hidden and format-only cells.")
        .def_property_readonly(
            "value",
            [](const Cell &c) {
                // The check on c.text gives newValue() an empty view when there is no text, as
                // there is then nothing to dereference. The two omitted arguments take their
                // declared defaults, and the steal takes over the new reference.
                return py::reinterpret_steal<py::object>(
                    newValue(c.stored, c.text ? std::string_view(*c.text) : std::string_view()));
            },
            "The value the cell line stores, beside its text: a float (the number as the\n"
            "document writes it: 0.1403 for a cell shown 14.0%), datetime.date,\n"
            "datetime.time, datetime.datetime, bool, the text for a label or string\n"
            "(and for a value no other type holds as it is shown), None for no value\n"
            "(format-only and hidden cells).")
        .def_property_readonly(
            "value_type",
            [](const Cell &c) { return zqhost::valueKindName(c.stored.kind); },
            "empty, number, date, time, datetime, boolean or text.")
        .def_property_readonly(
            "number_format", [](const Cell &c) { return c.numberFormat(); },
            "The workbook number format that shows value as the display text does\n"
            "(\"#,##0.00\", \"0.0%\", \"yyyy-mm-dd\", \"hh:mm AM/PM\", ...).")
        .def_property_readonly(
            "font",
            [](const Cell &c) -> py::object {
                // Goes by fontChanged alone; whatever c.font holds when that is false is not
                // passed on.
                if (!c.fontChanged) return py::none();
                return py::cast(c.font);
            },
            "The cell's font, or None for a format-only cell.")
        .def_property_readonly("text_colour", [=](const Cell &c) { return hex(c.textColour); })
        .def_property_readonly("back_colour", [=](const Cell &c) { return hex(c.backColour); })
        .def_property_readonly(
            "horizontal", [](const Cell &c) { return zqhost::horizontalName(c.horizontal()); },
            "general, left, right, centre or justify.")
        .def_property_readonly(
            "vertical", [](const Cell &c) { return zqhost::verticalName(c.vertical()); },
            "bottom, middle or top.")
        .def_property_readonly("wrap", &Cell::wraps)
        .def_property_readonly(
            "borders",
            [](const Cell &c) -> py::object {
                if (!c.hasBorders) return py::none();
                // The sides are copied in the order of Borders' fields, and the result can outlive
                // the cell.
                return py::cast(Borders{c.left, c.top, c.right, c.bottom});
            },
            "The four sides, or None when the cell has no borders.")
        .def_readonly("shading_id", &Cell::shadingId)
        .def_readonly("shading", &Cell::shading, "The registered shading, or None.")
        .def_property_readonly("format_only", &Cell::formatOnly,
                               "A cell with a row format but no cell line.")
        .def_readonly("cell_flags", &Cell::cellFlags)
        .def_readonly("text_refused", &Cell::textRefused)
        .def("__repr__", [](const Cell &c) {
            // A missing text shows as None without quotes, which tells it from a cell whose text
            // reads 'None', where the quotes stay.
            return "Cell(" + zqhost::cellAddress(c.column, c.row) + ", " +
                   (c.text ? quoted(text(*c.text)) : std::string("None")) + ")";
        });
}

}  // namespace zqpy
