// The C++ API over the statically linked table: open errors in words, typed
// records, the errors kept apart from records, what the module hands over
// freed, and the title rows read from the view block.
#include "Host/api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/tool_run.h"

namespace {

using zqhost::Document;
using zqhost::DocumentOptions;
using zqhost::ErrorKind;
using zqhost::Pull;
using zqhost::Reader;
using zqhost::Record;
using zqhost::RecordKind;

// Exercises the C++ API from opening a document to reading its sheets, over fixtures and small
// inline documents. Most tests take the same path: openFixture gives a document, openSheet a
// sheet, and pullAll drains it into records and errors, which cellsByAddress turns into a map by
// address. The later tests flatten records to text with describe and describeAll, so that two ways
// of reading can be compared as lists of strings: by records or by views, on one context or
// several, with or without a memory cap.
Reader reader() { return Reader(zqtest::moduleTable()); }

// A failed open is recorded as a test failure and gives null, so the caller can stop before it
// uses the document.
std::unique_ptr<Document> openFixture(const std::string &name, DocumentOptions options = {}) {
    auto opened = reader().open(zqtest::fixturePath(name), std::move(options));
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    return opened.ok() ? std::move(opened.value()) : nullptr;
}

// Every pull of a sheet: records, and errors as "!kind".
struct Pulled {
    std::vector<Record> records;
    // These are the message texts; the kind names with the leading "!" go into order instead.
    std::vector<std::string> errors;
    std::vector<std::string> order;  // record kinds and errors as they came
};

Pulled pullAll(zqhost::Sheet &sheet) {
    Pulled pulled;
    // The bound keeps a sheet that never reports its end from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        Pull pull = sheet.next();
        if (pull.atEnd()) break;
        if (pull.isError()) {
            pulled.errors.push_back(pull.error().message);
            pulled.order.push_back(std::string("!") + zqhost::errorKindName(pull.error().kind));
            // An error does not end the sheet here: pulling goes on until the end is reported, so
            // records after an error are collected too.
            continue;
        }
        pulled.order.push_back(zqhost::recordKindName(pull.record().kind()));
        pulled.records.push_back(pull.record());
    }
    return pulled;
}

// The key is built from the record's column and row, so column 2 and row 3 give "B3". These are
// the positions after title rows and columns have moved to the front. Two cells with the same
// address would leave only the later one, so the size of the map counts distinct addresses.
std::map<std::string, zqhost::Cell> cellsByAddress(const Pulled &pulled) {
    std::map<std::string, zqhost::Cell> cells;
    for (const Record &record : pulled.records)
        if (record.kind() == RecordKind::Cell)
            cells[zqhost::cellAddress(record.cell().column, record.cell().row)] = record.cell();
    return cells;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// The words are a fragment to be found in the message, not the whole message.
struct OpenFailure {
    const char *name;
    std::string bytes;
    ErrorKind kind;
    const char *words;
};

class DocumentOpenFails : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(DocumentOpenFails, SaysWhichPartIsWrong) {
    auto opened = reader().openBytes(GetParam().bytes, "doc.zqs");
    // This must stop the test, because the lines below read the error of the result.
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, GetParam().kind);
    EXPECT_NE(opened.error().message.find(GetParam().words), std::string::npos)
        << opened.error().message;
}

// A short view block for one sheet named "One", put behind a signature line by the cases that need
// a sheet.
const std::string kView = "View Start, Name:  One: ~A\nView End,\n";

// The cases go from the first line inwards. A wrong or cut signature, an unknown version or a
// missing ENCODING= means another format. A good first line without a view block means no sheets.
// A sheet table that names sheet C in a document with one view block means damage.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentOpenFails,
    ::testing::Values(OpenFailure{"empty", "", ErrorKind::NotThisFormat, "the file is empty"},
                      OpenFailure{"other_text", "North,12500\nSouth,9800\n",
                                  ErrorKind::NotThisFormat,
                                  "does not begin with \"*BEGIN SPREADSHEETS VERSION=\""},
                      OpenFailure{"cut_signature", "*BEGIN SPREADSHEETS VERS",
                                  ErrorKind::NotThisFormat, "does not begin with"},
                      OpenFailure{"unknown_version",
                                  "*BEGIN SPREADSHEETS VERSION=410.000 ENCODING=ASCII\n" + kView,
                                  ErrorKind::NotThisFormat, "format version \"410\""},
                      OpenFailure{"no_encoding",
                                  "*BEGIN SPREADSHEETS VERSION=441.000 CODEPAGE=1252\n" + kView,
                                  ErrorKind::NotThisFormat, "ENCODING="},
                      OpenFailure{"no_view_block",
                                  "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\nSymbols\n",
                                  ErrorKind::NoSheets, "no sheets"},
                      OpenFailure{"sheet_table_names_a_third_sheet",
                                  "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n" + kView +
                                      "SHEETS TABLE\nSHEET C ~Third~\nEND\n",
                                  ErrorKind::Damaged, "damaged"}),
    [](const ::testing::TestParamInfo<OpenFailure> &param) { return param.param.name; });

// What follows the last line end is never read; the API counts it, for
// bytes, files and descriptors alike.
TEST(Api, BytesAfterTheLastLineEndAreCounted) {
    const std::string whole = zqtest::fixture("tool_basic.zqs");
    // The search starts one byte before the final LF, so it finds the LF that ends the line before
    // the last. For "ab\ncd\n", of size 6, it starts at 4 and finds 2, and the last line begins at
    // 3.
    const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    struct Case {
        std::string bytes;
        int64_t truncated;
    };
    // The expected counts run from the byte after the last LF to the end. Without its final LF the
    // whole last line is unfinished: "ab\ncd" would count 2. A cut three bytes into the last line
    // leaves 3, and a lone CR after the final LF counts as 1.
    const Case cases[] = {{whole, 0},
                          {whole.substr(0, whole.size() - 1), int64_t(whole.size() - 1 - lastLine)},
                          {whole.substr(0, lastLine + 3), 3},
                          {whole + "\r", 1}};
    zqtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.truncated);
        auto bytes = reader().openBytes(c.bytes, "bytes");
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(bytes.value()->truncatedBytes(), c.truncated);
        zqtest::writeFile(dir / "cut.zqs", c.bytes);
        auto file = reader().open(dir / "cut.zqs");
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file.value()->truncatedBytes(), c.truncated);
        const int descriptor = ::open((dir / "cut.zqs").c_str(), O_RDONLY);
        // The descriptor is closed as soon as the open returns, so the count below has to come
        // from a document that no longer needs it.
        auto spooled = reader().openDescriptor(descriptor, "spool");
        ::close(descriptor);
        ASSERT_TRUE(spooled.ok());
        EXPECT_EQ(spooled.value()->truncatedBytes(), c.truncated);
    }
}

// Only the signature up to the version is in lower case; ENCODING=ASCII keeps its capitals.
TEST(Api, SignatureInAnyCaseOpens) {
    auto opened =
        reader().openBytes("*begin spreadsheets version=441.000 ENCODING=ASCII\n" + kView +
                               "Bottom right corner : B2\n" + "Headers and Footers End\n",
                           "lower.zqs");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // The name is read from index 0 next, so a wrong number of sheets has to stop the test here.
    ASSERT_EQ(opened.value()->sheets().size(), 1u);
    EXPECT_EQ(opened.value()->sheets()[0].name, "One");
    EXPECT_TRUE(opened.value()->complete());
}

TEST(Api, TypedCellsOfTheBasicFixture) {
    auto document = openFixture("tool_basic.zqs");
    ASSERT_NE(document, nullptr);
    auto sheet = document->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const Pulled pulled = pullAll(*sheet.value());
    EXPECT_TRUE(pulled.errors.empty());
    const auto cells = cellsByAddress(pulled);

    // Row 2 is the title row: it comes first; the caption moves to row 2.
    EXPECT_EQ(cells.at("A1").text, "Item");
    EXPECT_EQ(cells.at("A2").text, "Ledger for March");
    const zqhost::Cell &cost = cells.at("B3");
    EXPECT_EQ(cost.text, "$-12.50");
    // The text "$-12.50" has 7 characters; the low-level length is one more than that.
    EXPECT_EQ(cost.lowLevel.textLength, 8);
    EXPECT_EQ(cost.horizontal(), zqhost::HorizontalAlignment::Right);
    EXPECT_EQ(cost.textColour.hex(), "#ff0000");
    ASSERT_TRUE(cost.fontChanged);
    EXPECT_EQ(cost.font.face, "Arial");

    const zqhost::Cell &boxed = cells.at("B5");
    EXPECT_EQ(boxed.font.face, "Courier New");
    EXPECT_TRUE(boxed.font.italic);
    ASSERT_TRUE(boxed.hasBorders);
    EXPECT_EQ(boxed.left.style, 5);
    EXPECT_EQ(boxed.top.style, 5);
    EXPECT_EQ(boxed.right.style, 5);
    // The bottom style differs from the other three, so a mix-up of the bottom with another side
    // would show.
    EXPECT_EQ(boxed.bottom.style, 8);

    // A hidden row's cell and a hidden column's cell carry no text.
    EXPECT_FALSE(cells.at("A4").text.has_value());
    // Missing text has two causes that a caller must tell apart: a cell that is hidden, as here,
    // and a text request that was refused, which sets textRefused.
    EXPECT_FALSE(cells.at("A4").textRefused);
    EXPECT_FALSE(cells.at("D5").text.has_value());

    // The header's shading, looked up in the registry by its id.
    const zqhost::Cell &item = cells.at("A1");
    // The shading is optional, so its presence has to be settled before the fields are read
    // through it.
    ASSERT_TRUE(item.shading.has_value());
    EXPECT_EQ(item.shading->percent, 100);
    EXPECT_EQ(item.shading->foreground.hex(), "#bfbfbf");
    EXPECT_EQ(item.shading->background.hex(), "#ffffff");

    // C6 has a row format and no cell line.
    const zqhost::Cell &band = cells.at("C6");
    // Such a cell still arrives as a cell record, so a reader that looks only for text would miss
    // the band's shading.
    EXPECT_TRUE(band.formatOnly());
    EXPECT_FALSE(band.text.has_value());
    ASSERT_TRUE(band.shading.has_value());
    EXPECT_EQ(band.shading->percent, 35);
    // Extent records and errors, if they came after the last cell, would show here.
    EXPECT_EQ(pulled.order.back(), "cell");
}

TEST(Api, ExtentsAndTitlesOfTheBasicFixture) {
    auto document = openFixture("tool_basic.zqs");
    ASSERT_NE(document, nullptr);
    auto sheet = document->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    // The titles use the row numbers of the file, while the records below use the numbers after
    // the move. Title row 2 is therefore row 1 in the extents.
    EXPECT_EQ(sheet.value()->titles().rows, (std::set<int32_t>{2}));
    EXPECT_TRUE(sheet.value()->titles().columns.empty());
    const Pulled pulled = pullAll(*sheet.value());
    // Each extent becomes one string of kind, range and size, so a single comparison checks values
    // and order together. An extent of 0 marks a hidden range, here row 4 and column 4. Row 4
    // keeps its number, since moving row 2 to the front shifts only row 1.
    std::vector<std::string> extents;
    for (const Record &record : pulled.records) {
        if (record.kind() != RecordKind::Rows && record.kind() != RecordKind::Columns) continue;
        const zqhost::Extent &e = record.extent();
        extents.push_back(std::string(zqhost::recordKindName(record.kind())) + " " +
                          std::to_string(e.first) + "-" + std::to_string(e.last) + " " +
                          std::to_string(e.extent));
    }
    // The height of row 2 (18 x 22 twips) follows the title row to row 1.
    EXPECT_EQ(extents, (std::vector<std::string>{"rows 1-1 396", "columns 2-2 1440", "rows 4-4 0",
                                                 "columns 4-4 0"}));
    ASSERT_FALSE(pulled.records.empty());
    // The header is expected as the first record of the sheet, ahead of the extents.
    const zqhost::SheetHeader &header = pulled.records.front().header();
    EXPECT_EQ(header.lastRow, 6);
    EXPECT_EQ(header.lastColumn, 4);
    EXPECT_EQ(header.defaultColumnWidth, 960);
    EXPECT_EQ(header.defaultFont.face, "Arial");
}

TEST(Api, EmbeddedObjectIsReadAndEverythingHandedOverIsFreed) {
    // Both settings are run because the module's blocks must be freed whether or not the object's
    // data is read.
    for (bool readData : {true, false}) {
        SCOPED_TRACE(readData ? "data read" : "data not read");
        DocumentOptions options;
        options.readObjectData = readData;
        auto document = openFixture("tool_two_sheets.zqs", options);
        ASSERT_NE(document, nullptr);
        // The first of two baselines: the blocks that live with the document alone. The second,
        // withSheet, is taken once a sheet is open, so a leak per object and a leak per sheet show
        // up at different checks.
        const int64_t tablesOnly = zqhost::environmentOf(*document).stats().liveBlocks;
        {
            auto sheet = document->openSheet(0);
            ASSERT_TRUE(sheet.ok());
            const int64_t withSheet = zqhost::environmentOf(*document).stats().liveBlocks;
            const Pulled pulled = pullAll(*sheet.value());
            // The objects are copied out of the records, and both are still held when the live
            // blocks are counted. The records therefore must not keep blocks of the module alive.
            std::vector<zqhost::GraphicObject> objects;
            for (const Record &record : pulled.records)
                if (record.kind() == RecordKind::Object) objects.push_back(record.object());
            ASSERT_EQ(objects.size(), 1u);
            const zqhost::GraphicObject &logo = objects[0];
            EXPECT_EQ(logo.data, zqhost::GraphicObject::Data::Embedded);
            // The embedded data is the whole block with its begin and end lines and the last LF:
            // 31, 15 and 14 bytes, 60 together. The size is known even when the data is not read.
            const std::string block =
                "*BEGIN GRAPHICS VERSION=1 logo\nline 0,0 64,32\n*END GRAPHICS\n";
            EXPECT_EQ(logo.dataSize, static_cast<int32_t>(block.size()));
            EXPECT_EQ(logo.sizeText, "W64H32");
            EXPECT_FALSE(logo.hasFrame);
            EXPECT_EQ(logo.lineColour.hex(), "#ffffff");
            if (readData) {
                EXPECT_EQ(logo.bytes, block);
                EXPECT_TRUE(logo.bytesComplete);
            } else {
                // Data left unread on request is absent, not an empty string.
                EXPECT_FALSE(logo.bytes.has_value());
            }
            // Cells after the object still read: the stream was given back in place.
            EXPECT_EQ(cellsByAddress(pulled).at("B3").text, "80");
            // The descriptor and the object stream are gone again.
            EXPECT_EQ(zqhost::environmentOf(*document).stats().liveBlocks, withSheet);
        }
        // The sheet was destroyed at the end of the inner block, so the count has to be back at
        // the document's own.
        EXPECT_EQ(zqhost::environmentOf(*document).stats().liveBlocks, tablesOnly);
    }
}

TEST(Api, BadCellAddressIsAnErrorBetweenRecords) {
    auto document = openFixture("tool_cell_outside_grid.zqs");
    ASSERT_NE(document, nullptr);
    auto sheet = document->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    const Pulled pulled = pullAll(*sheet.value());
    // The good cell before the bad address is kept, and the error takes its place in the order
    // behind it.
    EXPECT_EQ(pulled.order,
              (std::vector<std::string>{"header", "option", "cell", "!bad-cell-address"}));
    ASSERT_EQ(pulled.errors.size(), 1u);
    EXPECT_NE(pulled.errors[0].find("outside the sheet's grid (A1:B2)"), std::string::npos);
    // pullAll has already met the end; pulling once more must report the end again.
    EXPECT_TRUE(sheet.value()->next().atEnd());
    // The bad address is told through the pull alone and leaves no error code on the document's
    // environment.
    EXPECT_EQ(zqhost::environmentOf(*document).errorCode(), 0);
}

TEST(Api, RefusedTextBlockIsMarked) {
    auto document = openFixture("tool_two_sheets.zqs");
    ASSERT_NE(document, nullptr);
    auto sheet = document->openSheet(1);
    ASSERT_TRUE(sheet.ok());
    // The failure is set after the sheet is open and before the first pull, so it meets the text
    // of the first cell line. The result is a marked cell and not an error: the cells after it
    // still get their text, as "Price" shows.
    zqhost::callbackOf(*sheet.value()).failTextRequest(1);
    const auto cells = cellsByAddress(pullAll(*sheet.value()));
    // The first cell line, "Part" at A1, moves to B1 behind the title column.
    EXPECT_FALSE(cells.at("B1").text.has_value());
    EXPECT_TRUE(cells.at("B1").textRefused);
    EXPECT_EQ(cells.at("A1").text, "Price");
}

TEST(Api, OneSheetAtATime) {
    auto document = openFixture("tool_two_sheets.zqs");
    ASSERT_NE(document, nullptr);
    {
        // The first sheet lives until the end of this block and keeps the document busy. The same
        // index that is refused here opens once the first sheet is gone.
        auto first = document->openSheet(0);
        ASSERT_TRUE(first.ok());
        auto second = document->openSheet(1);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().kind, ErrorKind::SheetBusy);
    }
    // This sheet is a temporary that is destroyed at the end of the statement, so the next call
    // does not find the document busy.
    EXPECT_TRUE(document->openSheet(1).ok());
    // The document has two sheets, so index 2 is the first one past the end.
    auto missing = document->openSheet(2);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NoSuchSheet);
    EXPECT_EQ(document->findSheet("Prices"), std::optional<size_t>(1));
    // A text that is a number counts sheets from 1, while the result counts from 0: "1" gives 0,
    // and "3" gives nothing in a document of two sheets.
    EXPECT_EQ(document->findSheet("1"), std::optional<size_t>(0));
    EXPECT_EQ(document->findSheet("3"), std::nullopt);
    EXPECT_EQ(document->findSheet("Bolts"), std::nullopt);
}

TEST(Api, SheetThatOutlivesItsDocumentEnds) {
    auto document = openFixture("tool_two_sheets.zqs");
    ASSERT_NE(document, nullptr);
    auto sheet = document->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    // One record is pulled first, so the document goes away in the middle of a read and not before
    // it began.
    ASSERT_TRUE(sheet.value()->next().isRecord());
    document.reset();
    // The sheet must notice that its document is gone and report the end without touching it.
    EXPECT_TRUE(sheet.value()->next().atEnd());
}

TEST(Api, LinkedPathsOfADocumentInMemoryAreAllRefused) {
    auto opened = reader().openBytes(zqtest::fixture("tool_linked_paths.zqs"), "in-memory");
    ASSERT_TRUE(opened.ok());
    auto sheet = opened.value()->openSheet(0);
    ASSERT_TRUE(sheet.ok());
    // The checks sit inside the loop, so without this count a document that gave no objects would
    // pass.
    int objects = 0;
    for (const Record &record : pullAll(*sheet.value()).records) {
        if (record.kind() != RecordKind::Object) continue;
        ++objects;
        const zqhost::GraphicObject &object = record.object();
        ASSERT_TRUE(object.link.has_value());
        EXPECT_EQ(object.link->outcome, zqhost::LinkRequest::Outcome::Refused);
        // A refused link leaves the object itself in place as a record, only without data.
        EXPECT_EQ(object.data, zqhost::GraphicObject::Data::None);
    }
    EXPECT_EQ(objects, 6);
}

// A linked object's data: in bytes, within maxObjectBytes and counted with
// the reader's memory against the cap; or to a sink in pieces, nothing held.
// Each says which limit left data unread.
TEST(Api, LinkedObjectDataKnowsItsLimits) {
    zqtest::TempDir dir;
    const std::string picture = zqtest::fixture("xlsx_picture.png");
    // The picture is padded with x to exactly 3 MiB, 3145728 bytes. That is above the 2 MiB memory
    // cap and far below the object limit of 256 MiB used in the cases, so each limit can be hit on
    // its own.
    const std::string big = picture + std::string((size_t{3} << 20) - picture.size(), 'x');
    // The picture is written next to the document, where its link finds it.
    zqtest::writeFile(dir / "xlsx_picture.png", big);
    zqtest::writeFile(dir / "doc.zqs", zqtest::fixture("xlsx_pictures.zqs"));

    // What the first object (the linked picture) sent.
    struct Collector : zqhost::ObjectDataSink {
        // begun also tells which object is being sent: while it is 1, the pieces belong to the
        // first object, the linked picture.
        int begun = 0, ended = 0;
        size_t bytes = 0, largestPiece = 0;
        zqhost::GraphicObject::DataLimit limit = zqhost::GraphicObject::DataLimit::None;
        // The comma expression counts the object and then answers true to accept its data.
        bool begin(const zqhost::GraphicObject &) override { return ++begun, true; }
        // Only the first object's bytes are added up, but the largest piece is taken over all
        // objects, since the bound on a piece holds for each of them.
        bool piece(const char *, size_t size) override {
            if (begun == 1) bytes += size;
            largestPiece = std::max(largestPiece, size);
            return true;
        }
        // The limit is read at the end, when the object knows whether something cut its data
        // short.
        void end(const zqhost::GraphicObject &object) override {
            if (++ended == 1) limit = object.limitedBy;
        }
    };
    struct Case {
        const char *name;
        int64_t maxObjectBytes, maxMemory;
        bool sink;
        size_t bytes;  // read into bytes or the sink
        zqhost::GraphicObject::DataLimit limit;
    };
    using Limit = zqhost::GraphicObject::DataLimit;
    // A maxMemory of 0 means no cap. With a cap of 2 MiB the 3 MiB picture does not fit in memory,
    // so none of it is kept, not even a part. A sink gets all of it under the same cap, because
    // the pieces are not held. maxObjectBytes cuts both ways of reading at exactly its value, 1000
    // bytes held or 100000 sent.
    const Case cases[] = {
        {"whole", int64_t{256} << 20, 0, false, big.size(), Limit::None},
        {"cut at maxObjectBytes", 1000, 0, false, 1000, Limit::ObjectBytes},
        {"past the memory cap", int64_t{256} << 20, int64_t{2} << 20, false, 0, Limit::MaxMemory},
        {"to a sink past the cap", int64_t{256} << 20, int64_t{2} << 20, true, big.size(),
         Limit::None},
        {"to a sink, cut", 100000, 0, true, 100000, Limit::ObjectBytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The options take a plain pointer to the collector, so it is declared before the document
        // and outlives it.
        Collector collector;
        DocumentOptions options;
        options.maxObjectBytes = c.maxObjectBytes;
        options.maxMemory = c.maxMemory;
        if (c.sink) options.objectData = &collector;
        auto opened = reader().open(dir / "doc.zqs", options);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        auto sheet = opened.value()->openSheet(0);
        ASSERT_TRUE(sheet.ok());
        const Pulled pulled = pullAll(*sheet.value());
        // This points into pulled.records, which is not changed again and lives to the end of the
        // round.
        const Record *first = nullptr;  // the linked picture
        for (const Record &record : pulled.records)
            if (record.kind() == RecordKind::Object && first == nullptr) first = &record;
        ASSERT_NE(first, nullptr);
        const zqhost::GraphicObject &object = first->object();
        // The size is that of the whole picture even when a limit left part of it unread.
        EXPECT_EQ(object.dataSize, static_cast<int32_t>(big.size()));
        EXPECT_EQ(object.limitedBy, c.limit);
        EXPECT_EQ(object.bytesComplete, c.bytes == big.size());
        if (c.sink) {
            EXPECT_FALSE(object.bytes.has_value());
            EXPECT_EQ(collector.bytes, c.bytes);
            // An object that was begun must also be ended, including one cut by a limit.
            EXPECT_EQ(collector.ended, collector.begun);
            EXPECT_LE(collector.largestPiece, size_t{64} << 10);
            EXPECT_EQ(collector.limit, c.limit);
        } else {
            // Absent data counts as 0 bytes, which is what the case past the memory cap expects.
            EXPECT_EQ(object.bytes ? object.bytes->size() : 0, c.bytes);
        }
    }
}

// Under any memory cap the document either reads as it does without one, or
// says that memory ran out: never fewer cells in silence.
TEST(Api, MemoryCapNeverLosesCellsSilently) {
    const std::string example = std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs";
    auto full = reader().open(example);
    ASSERT_TRUE(full.ok());
    Document *reference = full.value().get();
    // One map per sheet, read without a cap, is what the capped reads are measured against.
    std::vector<std::map<std::string, zqhost::Cell>> expected;
    for (size_t i = 0; i < reference->sheets().size(); ++i) {
        auto sheet = reference->openSheet(i);
        ASSERT_TRUE(sheet.ok());
        expected.push_back(cellsByAddress(pullAll(*sheet.value())));
    }
    int opened = 0, refused = 0;
    // The caps rise in steps of 256 bytes, so running out of memory can strike at many different
    // points of the open and of the read.
    for (int64_t cap = 256; cap <= 40000; cap += 256) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        DocumentOptions options;
        options.maxMemory = cap;
        auto result = reader().open(example, options);
        if (!result.ok()) {
            EXPECT_EQ(result.error().kind, ErrorKind::OutOfMemory);
            ++refused;
            continue;
        }
        ++opened;
        Document &document = *result.value();
        ASSERT_EQ(document.sheets().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            auto sheet = document.openSheet(i);
            // A document that fitted under the cap can still be too large with a sheet open; the
            // other sheets are tried all the same.
            if (!sheet.ok()) {
                EXPECT_EQ(sheet.error().kind, ErrorKind::OutOfMemory);
                continue;
            }
            const Pulled pulled = pullAll(*sheet.value());
            if (pulled.errors.empty()) {
                const auto cells = cellsByAddress(pulled);
                // The count is compared first: the loop over the expected cells would not notice
                // extra ones, and looking up a missing address would throw.
                ASSERT_EQ(cells.size(), expected[i].size());
                for (const auto &entry : expected[i])
                    EXPECT_EQ(cells.at(entry.first).text, entry.second.text);
            } else {
                // Only the first error is looked at, since errors that follow it may be
                // consequences of the lack of memory.
                EXPECT_NE(pulled.errors[0].find("out of memory"), std::string::npos)
                    << pulled.errors[0];
            }
        }
    }
    // Both outcomes have to occur, or the range of caps would have tested only one side of the
    // rule. This counts documents that opened, whether or not their sheets could be read in full.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

// The view holds the lines from the start of the block; the expected sets use numbers counted from
// 1, for columns too.
struct TitlesCase {
    const char *name;
    std::string view;
    std::set<int32_t> rows;
    std::set<int32_t> columns;
};

class ViewTitles : public ::testing::TestWithParam<TitlesCase> {};

TEST_P(ViewTitles, FollowTheViewBlock) {
    const std::string prefix = "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING=ASCII\n";
    // The title line added behind each view lies after "View End,", so it must not count. No case
    // expects row 9, and reading too far would therefore show.
    zqhost::MemoryStream stream(prefix + GetParam().view + "View Title Row: 9\n");
    // The offset skips the signature line, so reading starts at the first byte of the view text.
    const zqhost::SheetTitles titles =
        zqhost::readSheetTitles(stream.host(), static_cast<int32_t>(prefix.size()));
    EXPECT_EQ(titles.rows, GetParam().rows);
    EXPECT_EQ(titles.columns, GetParam().columns);
}

// Column letters count in base 26, so AB is 26 + 2 = 28. A visible line takes the mark from titles
// named before it: ":1:5" covers row 3, while columns A to B do not reach C, which is 3. A title
// line after the visible line stands. A single ":7" unmarks row 7 and leaves row 4. A block that
// does not begin with "View Start," gives no titles.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewTitles,
    ::testing::Values(
        TitlesCase{
            "title_lines",
            "View Start, Name:  S: ~A\nView Title Row: 3\nview title column: AB\nView End,\n",
            {3},
            {28}},
        TitlesCase{"visible_line_after_title_unmarks",
                   "View Start, Name:  S: ~A\nView Title Row: 3\nView Title Column: C\n"
                   "View Rows Visible: :1:5\nView Columns Visible: :A:B\nView End,\n",
                   {},
                   {3}},
        TitlesCase{
            "title_after_visible_stays",
            "View Start, Name:  S: ~A\nView Rows Visible: :1:5\nView Title Row: 2\nView End,\n",
            {2},
            {}},
        TitlesCase{"single_visible_row",
                   "View Start, Name:  S: ~A\nView Title Row: 4\nView Title Row: 7\n"
                   "View Rows Visible: :7\nView End,\n",
                   {4},
                   {}},
        TitlesCase{"not_a_view_block", "Attr Table Start\nView Title Row: 2\nView End,\n", {}, {}}),
    [](const ::testing::TestParamInfo<TitlesCase> &param) { return param.param.name; });

TEST(Api, ColumnNamesAndColours) {
    // The pairs sit where the number of letters changes. With no digit for zero, 702 = 26 x 26 +
    // 26 is ZZ and 703 is AAA. A number below 1 has no name and gives "?".
    const std::pair<int32_t, const char *> names[] = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {0, "?"}};
    for (const auto &name : names)
        EXPECT_EQ(zqhost::columnName(name.first), name.second) << name.first;
    EXPECT_EQ(zqhost::Colour::of(0x0000FF).hex(), "#ff0000");  // red in the low byte
    // The low byte 56 is red, 34 green and 12 blue, so the order of the bytes is reversed in the
    // text.
    EXPECT_EQ(zqhost::Colour::of(0x123456).hex(), "#563412");
}


// Every field of a record, for comparing two reads of it.
std::string describe(const Record &record) {
    // The kind comes first, so records of two kinds with equal numbers still differ, as rows and
    // columns would.
    std::string out = zqhost::recordKindName(record.kind());
    // The space in front of each number keeps neighbours apart: 1 and 23 must not read like 12 and
    // 3.
    const auto add = [&out](int64_t n) { out += " " + std::to_string(n); };
    // The captured add appends to the same string, so the face is followed by the font's numbers
    // in a fixed order.
    const auto font = [&](const zqhost::Font &f) {
        out += " " + f.face;
        for (int64_t n : std::initializer_list<int64_t>{int64_t{f.size}, int64_t{f.bold}, int64_t{f.italic},
                          int64_t{f.underline}, int64_t{f.familyFlags}})
            add(n);
    };
    const auto border = [&](const zqhost::Border &b) {
        add(b.style);
        add(b.colour.value);
    };
    switch (record.kind()) {
        case RecordKind::Header: {
            const zqhost::SheetHeader &h = record.header();
            // The element type is written out because the fields have different integer types,
            // from which a list could not deduce one.
            for (int64_t n : std::initializer_list<int64_t>{h.sheetType, h.lastRow, h.lastColumn, h.sheetFlag1, h.sheetFlag2,
                              h.defaultColumnWidth, h.defaultFontSize, h.defaultFontFlag,
                              h.defaultShadingId, h.sheetFlag3})
                add(n);
            for (int32_t n : h.pageSettings) add(n);
            font(h.defaultFont);
            break;
        }
        case RecordKind::Option:
            add(record.option().optionValue);
            break;
        case RecordKind::Rows:
        case RecordKind::Columns:
            add(record.extent().first);
            add(record.extent().last);
            add(record.extent().extent);
            break;
        case RecordKind::Object: {
            const zqhost::GraphicObject &o = record.object();
            for (int64_t n : std::initializer_list<int64_t>{o.objectType, o.fromColumn, o.fromRow, o.toColumn, o.toRow, o.fromX,
                              o.fromY, o.toX, o.toY, o.dataSize})
                add(n);
            for (const zqhost::Border &b : o.frame) border(b);
            // Absent data is written as a word, so it differs from data that is present but empty.
            out += " " + o.bytes.value_or("(none)") + " " + o.sizeText;
            break;
        }
        case RecordKind::Cell: {
            const zqhost::Cell &c = record.cell();
            for (int64_t n : std::initializer_list<int64_t>{c.column, c.row, int64_t{c.textRefused}, int64_t{c.cellFlags},
                              int64_t{c.backColour.value}, int64_t{c.textColour.value},
                              int64_t{c.hasBorders}, int64_t{c.fontChanged}, int64_t{c.shadingId},
                              int64_t{c.formatOnly()}, int64_t{c.lowLevel.textLength},
                              int64_t{c.lowLevel.trailerFlag}, int64_t{c.lowLevel.trailerCode},
                              int64_t{c.lowLevel.trailerValue}})
                add(n);
            // The brackets make spaces at either end of the text visible in a failure message.
            out += " [" + c.text.value_or("(none)") + "]";
            for (const zqhost::Border *b : {&c.left, &c.top, &c.right, &c.bottom}) border(*b);
            font(c.font);
            // The shading's fields are added only when there is one; the shading id above is
            // written in either case.
            if (c.shading)
                for (int64_t n : std::initializer_list<int64_t>{c.shading->pattern, c.shading->percent,
                                  int64_t{c.shading->foreground.value},
                                  int64_t{c.shading->background.value}})
                    add(n);
            break;
        }
    }
    return out;
}

// Every pull of a sheet, described, and errors as "!kind message".
std::vector<std::string> describeAll(zqhost::Sheet &sheet, bool views) {
    std::vector<std::string> out;
    for (int guard = 0; guard < 100000; ++guard) {
        // Both ways end in a Pull and run through the same code below, so a difference between two
        // lists comes from the reading and not from the describing.
        const Pull pull = views ? sheet.nextView().toPull() : sheet.next();
        if (pull.atEnd()) break;
        if (pull.isError())
            out.push_back(std::string("!") + zqhost::errorKindName(pull.error().kind) + " " +
                          pull.error().message);
        else
            out.push_back(describe(pull.record()));
    }
    return out;
}

// The fixtures shared by the view and context tests. They include documents with more than one
// sheet, with graphic objects, and one whose sheet ends in an error, so errors are compared as
// well as records.
const char *const kManySheets[] = {"cells_three_sheets.zqs", "document_three_sheets.zqs",
                                   "tool_two_sheets.zqs", "objects_planes.zqs",
                                   "tool_cell_outside_grid.zqs", "tool_basic.zqs"};

// A view carries every field the record carries, through toRecord() and
// back through a view of the record; an accessor of another kind throws.
TEST(Api, ViewsCarryWhatRecordsCarry) {
    for (const char *name : kManySheets) {
        SCOPED_TRACE(name);
        // Two documents are needed because one document allows only one open sheet at a time, and
        // here the same sheet is open twice.
        auto byRecords = openFixture(name);
        auto byViews = openFixture(name);
        ASSERT_TRUE(byRecords && byViews);
        for (size_t i = 0; i < byRecords->sheets().size(); ++i) {
            auto a = byRecords->openSheet(i);
            auto b = byViews->openSheet(i);
            // Both must agree on whether the sheet opens; one that neither can open has nothing to
            // compare.
            ASSERT_EQ(a.ok(), b.ok());
            if (!a.ok()) continue;
            const std::vector<std::string> records = describeAll(*a.value(), false);
            EXPECT_EQ(describeAll(*b.value(), true), records);
            // Two empty lists would be equal too, so an empty read has to fail by itself.
            EXPECT_FALSE(records.empty());
        }
    }
    auto document = openFixture("tool_basic.zqs");
    auto sheet = document->openSheet(0);
    for (;;) {
        const zqhost::PullView pull = sheet.value()->nextView();
        if (pull.atEnd()) break;
        ASSERT_TRUE(pull.isRecord());
        const zqhost::RecordView &view = pull.record();
        const Record record = view.toRecord();
        // This is the way back: a view laid over the finished record must give a record with the
        // same description.
        EXPECT_EQ(describe(zqhost::RecordView(record).toRecord()), describe(record));
        // No record is both a cell and a header, so at least one of the two wrong accessors is
        // tried on each pull.
        if (view.kind() != RecordKind::Cell) {
            EXPECT_THROW(view.cell(), zqhost::BadResultAccess);
        }
        if (view.kind() != RecordKind::Header) {
            EXPECT_THROW(view.header(), zqhost::BadResultAccess);
        }
        // The pull itself follows the same rule: asking a pull that holds a record for its error
        // throws.
        EXPECT_THROW(pull.error(), zqhost::BadResultAccess);
    }
}

// With bytes set, the document is opened from memory instead of from its file, so the contexts
// must manage without a path.
struct ContextsCase {
    const char *name;
    size_t contexts;
    bool bytes;
};

class SheetsOnContexts : public ::testing::TestWithParam<ContextsCase> {};

// Sheets read on several contexts at once give what one after another
// gives: each handed out once, the first on the calling thread with the
// document itself.
TEST_P(SheetsOnContexts, ReadAsOneAfterAnother) {
    for (const char *name : kManySheets) {
        SCOPED_TRACE(name);
        auto reference = openFixture(name);
        ASSERT_NE(reference, nullptr);
        std::vector<std::vector<std::string>> expected;
        std::vector<size_t> indexes;
        for (size_t i = 0; i < reference->sheets().size(); ++i) {
            auto sheet = reference->openSheet(i);
            // A sheet that does not open is stood for by its error message alone; the callback
            // below does the same, so both sides stay comparable.
            expected.push_back(sheet.ok() ? describeAll(*sheet.value(), true)
                                          : std::vector<std::string>{sheet.error().message});
            indexes.push_back(i);
        }
        // Twice over, and the sheets in another order the second time.
        indexes.insert(indexes.end(), indexes.rbegin(), indexes.rend());
        DocumentOptions options;
        options.contexts = GetParam().contexts;
        auto opened = GetParam().bytes
                          ? reader().openBytes(zqtest::fixture(name), name, options)
                          : reader().open(zqtest::fixturePath(name), options);
        ASSERT_TRUE(opened.ok());
        Document &document = *opened.value();
        EXPECT_EQ(document.contexts(), GetParam().contexts);
        std::mutex mutex;
        // Results are stored by position in the list of indexes, not by sheet. For three sheets
        // the list is 0 1 2 2 1 0, so position 3 holds sheet 2. The vectors have their full size
        // beforehand, because callbacks on several threads write into them.
        std::vector<std::vector<std::string>> got(indexes.size());
        std::vector<int> calls(indexes.size(), 0);
        const std::thread::id caller = std::this_thread::get_id();
        document.readSheets(indexes, [&](size_t position,
                                         zqhost::Result<std::unique_ptr<zqhost::Sheet>> &sheet,
                                         Document &context) {
            // The rule for the calling thread covers the first position only; the other sheets may
            // be read on whichever context is free.
            if (position == 0) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(&context, &document);
            }
            EXPECT_EQ(context.sheets().size(), document.sheets().size());
            // Even positions are read by views and odd ones by records. With n sheets, sheet i
            // stands at i and at 2n - 1 - i, one even and one odd, so each sheet is read both
            // ways.
            std::vector<std::string> pulled = sheet.ok()
                                                  ? describeAll(*sheet.value(), position % 2 == 0)
                                                  : std::vector<std::string>{sheet.error().message};
            // The lock is taken after the sheet has been read, so the reads themselves can
            // overlap.
            std::lock_guard<std::mutex> lock(mutex);
            got[position] = std::move(pulled);
            ++calls[position];
            // Answering true asks for further sheets to be handed out.
            return true;
        });
        for (size_t position = 0; position < indexes.size(); ++position) {
            // A sheet handed out twice or not at all would show here, even if its text happened to
            // match.
            EXPECT_EQ(calls[position], 1) << position;
            EXPECT_EQ(got[position], expected[indexes[position]]) << position;
        }
        // Handing out stops when asked: at most the sheets already taken go on.
        std::atomic<int> read{0};
        document.readSheets(indexes, [&](size_t, zqhost::Result<std::unique_ptr<zqhost::Sheet>> &,
                                         Document &) {
            // The counter is atomic because several contexts can be in this callback at once.
            ++read;
            return false;
        });
        EXPECT_GE(read.load(), 1);
        // Each context may have taken one sheet before the stop is seen. With one context the two
        // bounds allow exactly one read.
        EXPECT_LE(read.load(), static_cast<int>(GetParam().contexts));
    }
}

// One context is the plain case without parallel reading; the others check two and four contexts
// on a file and three on bytes in memory.
INSTANTIATE_TEST_SUITE_P(Contexts, SheetsOnContexts,
                         ::testing::Values(ContextsCase{"one", 1, false},
                                           ContextsCase{"two_files", 2, false},
                                           ContextsCase{"four_files", 4, false},
                                           ContextsCase{"three_in_memory", 3, true}),
                         [](const ::testing::TestParamInfo<ContextsCase> &param) {
                             return param.param.name;
                         });

// The contexts keep to one cap together: under every cap the sheets read as
// without one, or say that memory ran out. A document dropped while its
// other contexts still scan lets them go.
TEST(Api, ContextsShareTheMemoryCap) {
    const std::string example = std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs";
    auto full = reader().open(example);
    ASSERT_TRUE(full.ok());
    std::vector<std::vector<std::string>> expected;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < full.value()->sheets().size(); ++i) {
        auto sheet = full.value()->openSheet(i);
        ASSERT_TRUE(sheet.ok());
        expected.push_back(describeAll(*sheet.value(), true));
        indexes.push_back(i);
    }
    int whole = 0, short_ = 0;
    // The caps go from 4 KiB to 160 KiB in steps of 4 KiB, which makes 40 rounds.
    for (int64_t cap = 4096; cap <= 160 * 1024; cap += 4096) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        DocumentOptions options;
        // The cap is one figure for the document and its three contexts together, not an amount
        // for each.
        options.maxMemory = cap;
        options.contexts = 3;
        auto opened = reader().open(example, options);
        if (!opened.ok()) {
            EXPECT_EQ(opened.error().kind, ErrorKind::OutOfMemory);
            continue;
        }
        std::mutex mutex;
        opened.value()->readSheets(
            indexes, [&](size_t position, zqhost::Result<std::unique_ptr<zqhost::Sheet>> &sheet,
                         Document &context) {
                std::vector<std::string> pulled;
                if (sheet.ok()) pulled = describeAll(*sheet.value(), true);
                // The memory in use is checked against the full cap from whichever context runs
                // the callback, while the others may be reading too.
                EXPECT_LE(context.reading().memoryInUse, cap);
                // The lock also guards the two counters below, which are plain integers shared by
                // the callbacks.
                std::lock_guard<std::mutex> lock(mutex);
                // A sheet counts as refused when it did not open or when its very first pull
                // reports the lack of memory. rfind with position 0 tests only whether the text
                // begins with the given words.
                const bool refused =
                    !sheet.ok() || (!pulled.empty() && pulled[0].rfind("!out-of-memory", 0) == 0);
                if (refused) {
                    // A sheet that never opened has an empty list and nothing to compare; one that
                    // opened must differ from the full read.
                    if (sheet.ok()) {
                        EXPECT_NE(pulled, expected[position]);
                    }
                    ++short_;
                } else if (std::find_if(pulled.begin(), pulled.end(), [](const std::string &p) {
                               // The search leaves a third outcome, records first and the memory
                               // error later. Such a sheet has said that memory ran out, so it is
                               // neither compared nor counted.
                               return p.rfind("!out-of-memory", 0) == 0;
                           }) == pulled.end()) {
                    EXPECT_EQ(pulled, expected[position]);
                    ++whole;
                }
                return true;
            });
    }
    // At least one full read and one refusal are needed for the rounds to have tested both halves
    // of the rule.
    EXPECT_GT(whole, 0);
    EXPECT_GT(short_, 0);

    DocumentOptions options;
    options.contexts = 4;
    // The opened document is a temporary that goes at the end of the check, right after the open
    // and before any sheet is read. Repeating it gives the contexts several chances to be caught
    // at work.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(reader().open(example, options).ok());
}

}  // namespace
