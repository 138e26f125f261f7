// Recognising the format by content: zqhost::sniff, file(1) with the built
// magic file and xdg-mime with the built shared-mime-info package agree with
// one another and with the reader itself, over the reader's accepted
// variations, near misses, non-documents, the fixtures and the example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/tool_run.h"
#include "zqread/host.h"

namespace {

using zqhost::Sniff;
using Verdict = zqhost::Sniff::Verdict;

constexpr char kMimeType[] = "application/x-zqs";

std::string head(const std::string &version, const std::string &rest) {
    return "*BEGIN SPREADSHEETS VERSION=" + version + " ENCODING=" + rest;
}

struct Case {
    const char *name;
    std::string bytes;
    Verdict verdict;
    const char *version;   // what sniff reads as the version digits
    int32_t versionCode;   // for a document
    const char *encoding;  // for a document
};

// A body that gives the document a sheet, so that a document the reader
// takes opens without error.
const std::string kBody = "\nView Start, Name: One:\nView End,\n";

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        {"every version: 440", head("440.000", "LATIN1") + kBody, Verdict::Document, "440", 4,
         "LATIN1"},
        {"every version: 441", head("441.000", "LATIN1") + kBody, Verdict::Document, "441", 4,
         "LATIN1"},
        {"every version: 430", head("430.000", "LATIN1") + kBody, Verdict::Document, "430", 3,
         "LATIN1"},
        {"every version: 420", head("420.000", "LATIN1") + kBody, Verdict::Document, "420", 2,
         "LATIN1"},
        {"every version: 400", head("400.000", "LATIN1") + kBody, Verdict::Document, "400", 0,
         "LATIN1"},
        {"letter case is free", "*begin Spreadsheets version=430.000 encodinG=UTF-8" + kBody,
         Verdict::Document, "430", 3, "UTF-8"},
        {"the version's last four bytes are free",
         std::string("*BEGIN SPREADSHEETS VERSION=441") + std::string("\0x\1y", 4) +
             " ENCODING=LATIN1" + kBody,
         Verdict::Document, "441", 4, "LATIN1"},
        {"any byte in place of the '='",
         "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING:LATIN1" + kBody, Verdict::Document, "441",
         4, "LATIN1"},
        {"line ends in CR LF", head("441.000", "LATIN1\r\nView Start, Name: One:\r\n"),
         Verdict::Document, "441", 4, "LATIN1"},
        {"no encoding name", head("441.000", "") + kBody, Verdict::Document, "441", 4, ""},
        {"the head alone, 45 bytes", head("441.000", ""), Verdict::Document, "441", 4, ""},

        {"a leading line end", "\n" + head("441.000", "LATIN1") + kBody, Verdict::NotThisFormat,
         "", -1, ""},
        {"a leading CR LF", "\r\n" + head("441.000", "LATIN1") + kBody, Verdict::NotThisFormat,
         "", -1, ""},
        {"a byte order mark", "\xEF\xBB\xBF" + head("441.000", "LATIN1") + kBody,
         Verdict::NotThisFormat, "", -1, ""},
        {"a leading blank", " " + head("441.000", "LATIN1") + kBody, Verdict::NotThisFormat, "",
         -1, ""},
        {"an unknown version", head("410.000", "LATIN1") + kBody, Verdict::UnknownVersion, "410",
         -1, ""},
        {"a version too short", "*BEGIN SPREADSHEETS VERSION=44 ENCODING=LATIN1" + kBody,
         Verdict::UnknownVersion, "44 ", -1, ""},
        {"no encoding field", "*BEGIN SPREADSHEETS VERSION=441.000 CODEPAGE=1252" + kBody,
         Verdict::NotThisFormat, "441", -1, ""},
        {"the head's last byte missing", "*BEGIN SPREADSHEETS VERSION=441.000 ENCODING",
         Verdict::TooShort, "441", -1, ""},
        {"a beginning of the signature", "*BEGIN SPREAD", Verdict::TooShort, "", -1, ""},
        {"the signature's first words only", "*BEGIN SPREADSHEETS\n", Verdict::NotThisFormat, "",
         -1, ""},
        {"empty", "", Verdict::TooShort, "", -1, ""},
        {"plain text", "Quarterly figures, as text.\n", Verdict::NotThisFormat, "", -1, ""},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), Verdict::NotThisFormat,
         "", -1, ""},
    };
    return table;
}

zqhost::Reader reader() { return zqhost::Reader(zqtest::moduleTable()); }

// How the reader itself answers: true when it opens the bytes as this format
// (with or without sheets), false when it calls them another format.
bool readerTakes(const std::string &bytes) {
    auto opened = reader().openBytes(bytes, "case");
    return opened.ok() || opened.error().kind != zqhost::ErrorKind::NotThisFormat;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(Sniff, JudgesEachCaseAsTheReaderDoes) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const Sniff result = zqhost::sniff(c.bytes);
        EXPECT_EQ(zqhost::sniffVerdictName(result.verdict), zqhost::sniffVerdictName(c.verdict));
        EXPECT_EQ(result.version, c.version);
        EXPECT_EQ(result.versionCode, c.versionCode);
        EXPECT_EQ(result.encoding, c.encoding);
        EXPECT_EQ(static_cast<bool>(result), c.verdict == Verdict::Document);
        EXPECT_EQ(readerTakes(c.bytes), c.verdict == Verdict::Document);
    }
}

TEST(Sniff, NeedsOnlyThePrefix) {
    const std::string document = head("441.000", "LATIN1") + kBody;
    for (size_t length = 0; length < 45; ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(zqhost::sniff(document.substr(0, length)).verdict, Verdict::TooShort);
    }
    EXPECT_EQ(zqhost::sniff(document.substr(0, 45)).verdict, Verdict::Document);
    // The encoding name is cut where the bytes end.
    EXPECT_EQ(zqhost::sniff(document.substr(0, 48)).encoding, "LAT");
    // Nothing past kEnough bytes is looked at.
    const std::string longName = head("441.000", std::string(400, 'N'));
    EXPECT_EQ(zqhost::sniff(longName).encoding.size(), Sniff::kEnough - 45);
}

TEST(Sniff, FilesAsTheReaderOpensThem) {
    zqtest::TempDir dir;
    const std::string shortHead = dir / "short";
    zqtest::writeFile(shortHead, "*BEGIN SPREADSHEETS VERSION=441");
    auto result = zqhost::sniffFile(shortHead);
    ASSERT_TRUE(result.ok());
    // The whole file was read: nothing can follow.
    EXPECT_EQ(result.value().verdict, Verdict::NotThisFormat);
    EXPECT_EQ(zqhost::sniffFile(dir / "missing").error().kind, zqhost::ErrorKind::Unreadable);

    std::vector<std::string> paths = {std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs"};
    for (const auto &entry : std::filesystem::directory_iterator(ZQ_FIXTURES))
        paths.push_back(entry.path().string());
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        auto sniffed = zqhost::sniffFile(path);
        ASSERT_TRUE(sniffed.ok());
        auto opened = reader().open(path);
        const bool takes = opened.ok() || opened.error().kind != zqhost::ErrorKind::NotThisFormat;
        EXPECT_EQ(static_cast<bool>(sniffed.value()), takes);
    }
}

// file(1) and xdg-mime on every case, written to files with no extension so
// that only the content can decide.
class TypeFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        for (size_t i = 0; i < cases().size(); ++i)
            zqtest::writeFile(casePath(i), cases()[i].bytes);
    }
    std::string casePath(size_t i) const { return dir_ / ("case" + std::to_string(i)); }
    std::string fileType(const std::string &path) const {
        zqtest::RunResult run =
            zqtest::runProgram({ZQ_FILE_PROGRAM, "-m", ZQ_MAGIC_FILE, "--mime-type", "-b", path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return trimmed(run.out);
    }
    zqtest::TempDir dir_;
};

TEST_F(TypeFiles, FileNamesTheTypeOfWhatTheReaderTakes) {
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case &c = cases()[i];
        SCOPED_TRACE(c.name);
        const std::string type = fileType(casePath(i));
        if (c.verdict == Verdict::Document)
            EXPECT_EQ(type, kMimeType);
        else
            EXPECT_NE(type, kMimeType);
    }
    const std::string example = std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs";
    EXPECT_EQ(fileType(example), kMimeType);
    zqtest::RunResult described =
        zqtest::runProgram({ZQ_FILE_PROGRAM, "-m", ZQ_MAGIC_FILE, "-b", example});
    EXPECT_EQ(trimmed(described.out), "spreadsheet text document, version 441, encoding LATIN1");
}

TEST_F(TypeFiles, XdgMimeNamesTheTypeOfWhatTheReaderTakes) {
    // A private data folder holding only our package, its database made by
    // update-mime-database; the system's folders still give text/plain.
    const std::string data = dir_ / "data";
    std::filesystem::create_directories(data + "/mime/packages");
    std::filesystem::copy_file(ZQ_MIME_PACKAGE, data + "/mime/packages/zqread.xml");
    zqtest::RunResult update =
        zqtest::runProgram({ZQ_UPDATE_MIME_DATABASE, data + "/mime"});
    ASSERT_EQ(update.exitCode, 0) << update.err;
    // X-Generic: xdg-mime asks the shared-mime-info database, whatever
    // desktop the machine runs.
    zqtest::RunOptions options;
    options.setEnv = {"XDG_DATA_HOME=" + data, "XDG_CURRENT_DESKTOP=X-Generic"};
    const auto query = [&](const std::string &path) {
        zqtest::RunResult run =
            zqtest::runProgram({ZQ_XDG_MIME, "query", "filetype", path}, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return trimmed(run.out);
    };
    for (size_t i = 0; i < cases().size(); ++i) {
        const Case &c = cases()[i];
        SCOPED_TRACE(c.name);
        const std::string type = query(casePath(i));
        if (c.verdict == Verdict::Document)
            EXPECT_EQ(type, kMimeType);
        else
            EXPECT_NE(type, kMimeType);
    }
    const std::string copy = dir_ / "report";
    std::filesystem::copy_file(std::string(ZQ_EXAMPLES) + "/quarterly_report.zqs", copy);
    EXPECT_EQ(query(copy), kMimeType);
    // The glob alone names it too.
    const std::string named = dir_ / "named.zqs";
    zqtest::writeFile(named, "notes\n");
    EXPECT_EQ(query(named), kMimeType);
    // Text that is not a document stays text.
    const std::string plain = dir_ / "plain";
    zqtest::writeFile(plain, "notes\n");
    EXPECT_EQ(query(plain), "text/plain");
}

}  // namespace
