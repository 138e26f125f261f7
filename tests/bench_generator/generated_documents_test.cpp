// The benchmark documents are only worth measuring if the module reads them
// as the generator meant: small documents of each shape are generated here,
// read through the table, and every cell record is compared with the
// generator's CSV (position, kind and display text), in record order; read
// through the host API from the file, every cell's stored value is compared
// with the value the generator wrote (a number exactly as the double of its
// text, a date or time as the display shows it, a text as its text).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "zqread/host.h"

namespace {

struct ExpectedCell {
    int sheet = 0;
    int row = 0;
    int column = 0;
    std::string kind;  // "text", "hidden" or "format"
    std::string text;
};

// One record of RFC 4180 CSV as Python's csv module writes it; false at the end.
bool readCsvRecord(std::istream &in, std::vector<std::string> &fields) {
    fields.clear();
    if (in.peek() == EOF) return false;
    std::string field;
    bool quoted = false;
    for (int c = in.get(); c != EOF; c = in.get()) {
        if (quoted) {
            if (c == '"' && in.peek() == '"') {
                field += static_cast<char>(in.get());
            } else if (c == '"') {
                quoted = false;
            } else {
                field += static_cast<char>(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\n') {
            break;
        } else {
            field += static_cast<char>(c);
        }
    }
    fields.push_back(field);
    return true;
}

// The records of a CSV file of the generator after its header, each of
// fields fields.
std::vector<std::vector<std::string>> readRecords(const std::string &path, size_t fields) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    readCsvRecord(in, record);  // header
    while (readCsvRecord(in, record)) {
        if (record.size() != fields) {
            ADD_FAILURE() << "malformed CSV record in " << path;
            break;
        }
        records.push_back(record);
    }
    return records;
}

std::vector<ExpectedCell> readExpected(const std::string &path) {
    std::vector<ExpectedCell> cells;
    for (const auto &f : readRecords(path, 5))
        cells.push_back({std::atoi(f[0].c_str()), std::atoi(f[1].c_str()),
                         std::atoi(f[2].c_str()), f[3], f[4]});
    return cells;
}

std::string repositoryRoot() { return std::string(ZQ_FIXTURES) + "/../.."; }

struct GeneratorCase {
    const char *name;
    const char *arguments;
};

class GeneratedDocument : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(GeneratedDocument, CellRecordsMatchTheGeneratorsCsv) {
    const GeneratorCase &param = GetParam();
    // The process id keeps two builds' test runs at the same time apart.
    const std::string base =
        ::testing::TempDir() + "zqgen_" + std::to_string(getpid()) + "_" + param.name;
    const std::string document = base + ".zqs", csv = base + ".csv";
    const std::string command = "python3 " + repositoryRoot() + "/bench/gen_document.py " +
                                param.arguments + " --out " + document + " --csv " + csv;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<ExpectedCell> expected = readExpected(csv);
    ASSERT_FALSE(expected.empty());

    zqtest::Doc doc(zqhost::readWholeFile(document));
    ASSERT_EQ(doc.open(), 1);
    size_t next = 0;
    int mismatches = 0;
    for (int sheet = 0; sheet < doc.info.sheetCount; ++sheet) {
        zqhost::SheetCallback callback;
        int32_t last = 0;
        const std::vector<zqtest::Pulled> records =
            doc.readSheet(sheet, callback, 0, 10000000, &last);
        EXPECT_EQ(last, ZQ_CHUNK_END) << "sheet " << sheet + 1 << " did not end normally";
        for (const zqtest::Pulled &p : records) {
            if (p.chunk.kind != CHUNK_CELL) continue;
            const CellChunkBody &cell = p.chunk.body.cell;
            // Records from cell lines always carry their font; format-only
            // records never set fontChanged.
            const std::string kind =
                p.hasText ? "text" : (cell.fontChanged == 1 ? "hidden" : "format");
            ASSERT_LT(next, expected.size()) << "more cell records than the CSV holds";
            const ExpectedCell &want = expected[next];
            SCOPED_TRACE("CSV record " + std::to_string(next + 2) + " (sheet " +
                         std::to_string(want.sheet) + ", row " + std::to_string(want.row) +
                         ", column " + std::to_string(want.column) + ")");
            EXPECT_EQ(sheet + 1, want.sheet);
            EXPECT_EQ(cell.row, want.row);
            EXPECT_EQ(cell.column, want.column);
            EXPECT_EQ(kind, want.kind);
            EXPECT_EQ(p.text, want.text);
            const bool same = sheet + 1 == want.sheet && cell.row == want.row &&
                              cell.column == want.column && kind == want.kind &&
                              p.text == want.text;
            // One misplaced record shifts all behind it: a few are enough.
            if (!same && ++mismatches == 10) FAIL() << "stopping after 10 mismatching records";
            ++next;
        }
    }
    EXPECT_EQ(next, expected.size()) << "fewer cell records than the CSV holds";
    EXPECT_EQ(doc.env.errorCode(), 0);
    std::remove(document.c_str());
    std::remove(csv.c_str());
}

struct ExpectedValue {
    int sheet = 0, row = 0, column = 0;
    std::string type, value;
};

std::vector<ExpectedValue> readValues(const std::string &path) {
    std::vector<ExpectedValue> values;
    for (const auto &f : readRecords(path, 5))
        values.push_back({std::atoi(f[0].c_str()), std::atoi(f[1].c_str()),
                          std::atoi(f[2].c_str()), f[3], f[4]});
    return values;
}

// Whether the cell's value is the one the generator wrote; what differs when not.
std::string valueMismatch(const zqhost::Cell &cell, const ExpectedValue &want) {
    const zqhost::Value value = cell.value();
    const std::string type = zqhost::valueKindName(value.kind());
    if (type != want.type) return "type " + type + ", not " + want.type;
    std::string got;
    switch (value.kind()) {
        case zqhost::ValueKind::Number:
            if (value.number() == std::strtod(want.value.c_str(), nullptr)) return "";
            return "number " + std::to_string(value.number()) + ", not " + want.value;
        case zqhost::ValueKind::Date:
        case zqhost::ValueKind::Time:
        case zqhost::ValueKind::DateTime:
            got = value.iso();
            break;
        case zqhost::ValueKind::Boolean:
            got = value.boolean() ? "true" : "false";
            break;
        case zqhost::ValueKind::Text:
            got = std::string(value.text());
            break;
        case zqhost::ValueKind::Empty:
            break;
    }
    return got == want.value ? "" : "value " + got + ", not " + want.value;
}

TEST_P(GeneratedDocument, StoredValuesMatchTheGeneratorsValues) {
    const GeneratorCase &param = GetParam();
    const std::string base = ::testing::TempDir() + "zqgenv_" + std::to_string(getpid()) + "_" +
                             param.name;
    const std::string document = base + ".zqs", values = base + ".values.csv";
    const std::string command = "python3 " + repositoryRoot() + "/bench/gen_document.py " +
                                param.arguments + " --out " + document + " --csv " + base +
                                ".csv --values " + values;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<ExpectedValue> expected = readValues(values);
    ASSERT_FALSE(expected.empty());

    zqhost::Reader reader(zqtest::moduleTable());
    auto opened = reader.open(document);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    zqhost::Document &doc = *opened.value();
    size_t next = 0;
    int mismatches = 0;
    for (size_t sheet = 0; sheet < doc.sheets().size(); ++sheet) {
        auto readable = doc.openSheet(sheet);
        ASSERT_TRUE(readable.ok()) << readable.error().message;
        for (;;) {
            const zqhost::Pull pull = readable.value()->next();
            if (pull.atEnd()) break;
            ASSERT_FALSE(pull.isError()) << pull.error().message;
            if (pull.record().kind() != zqhost::RecordKind::Cell) continue;
            const zqhost::Cell &cell = pull.record().cell();
            ASSERT_LT(next, expected.size()) << "more cell records than the values";
            const ExpectedValue &want = expected[next++];
            ASSERT_EQ(static_cast<int>(sheet) + 1, want.sheet);
            // The generator places format-only cells by their grid position,
            // the host API in sheet order.
            if (!cell.formatOnly()) {
                ASSERT_EQ(cell.row, want.row);
                ASSERT_EQ(cell.column, want.column);
            }
            const std::string mismatch = valueMismatch(cell, want);
            EXPECT_EQ(mismatch, "") << "sheet " << want.sheet << " "
                                    << zqhost::cellAddress(cell.column, cell.row) << " ("
                                    << (cell.text ? *cell.text : "no text") << ")";
            if (!mismatch.empty() && ++mismatches == 10) FAIL() << "stopping after 10 mismatches";
        }
    }
    EXPECT_EQ(next, expected.size()) << "fewer cell records than the values";
    for (const std::string &path : {document, values, base + ".csv"}) std::remove(path.c_str());
}

// Each shape that the benchmarks use, small: titles at the top and further
// down (numbers move both ways), hidden rows and a hidden column, format
// lists, objects, several sheets.
const GeneratorCase kCases[] = {
    {"two_sheets", "--sheets 2 --rows 40 --columns 6"},
    {"mix_shape", "--shape mix --cells 3000"},
    {"tall_shape", "--shape tall --cells 2000"},
    // 702 sheets, each with "Row List " lines on every row from row 7.
    {"sheets_shape", "--shape sheets --cells 15000"},
    {"wide_titles_in_the_middle",
     "--sheets 1 --rows 30 --columns 40 --title-rows 5 17 --title-columns 3 17 39"},
    {"no_titles", "--sheets 3 --rows 25 --columns 5 --title-rows --title-columns"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedDocument, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GeneratorCase> &param) {
                             return std::string(param.param.name);
                         });

}  // namespace
