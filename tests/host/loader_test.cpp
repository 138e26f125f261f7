// The loader: the built library loads by path and fills the same table as the
// module linked in; a missing library or export is reported by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Host/api.h"
#include "support/harness.h"

namespace {

TEST(Loader, LoadsTheBuiltLibraryAndReadsADocument) {
    auto result = zqhost::Library::load(ZQ_LIBRARY_FILE);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const zqhost::Library &library = result.value();
    EXPECT_EQ(library.path(), ZQ_LIBRARY_FILE);
    const SSReaderInterface &table = library.table();
    EXPECT_EQ(table.queryValue(0, 0), 7);
    EXPECT_EQ(table.slot5, nullptr);

    // The same document read through the loaded library and through the
    // linked-in module gives the same records.
    const std::string bytes = zqtest::fixture("cells_three_sheets.zqs");
    zqtest::Doc linked(bytes);
    zqtest::Doc loaded(bytes);
    loaded.table = table;
    loaded.close();
    loaded.document = table.createDocument(0, 0, loaded.stream.host(), loaded.env.host(), 0, 0);
    ASSERT_EQ(linked.open(), 1);
    ASSERT_EQ(loaded.open(), 1);
    ASSERT_EQ(loaded.info.sheetCount, linked.info.sheetCount);
    for (int i = 0; i < linked.info.sheetCount; ++i) {
        SCOPED_TRACE(i);
        zqhost::SheetCallback a, b;
        const auto expected = linked.readSheet(i, a);
        const auto got = loaded.readSheet(i, b);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t r = 0; r < got.size(); ++r) {
            EXPECT_EQ(got[r].chunk.kind, expected[r].chunk.kind);
            EXPECT_EQ(got[r].text, expected[r].text);
        }
    }
}

struct LoadFailure {
    const char *name;
    std::string path;
    std::vector<std::string> words;
};

TEST(Loader, FailuresNameTheLibraryAndTheProblem) {
    const LoadFailure cases[] = {
        {"missing", "/nonexistent/dir/libzqread.so.1", {"/nonexistent/dir/libzqread.so.1"}},
        // Any shared object without the export: the maths library.
        {"no_export", "libm.so.6", {"libm.so.6", "zqGetSSReaderInterface"}},
    };
    for (const LoadFailure &c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = zqhost::Library::load(c.path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, zqhost::ErrorKind::NoLibrary);
        for (const std::string &word : c.words)
            EXPECT_NE(loaded.error().message.find(word), std::string::npos)
                << loaded.error().message;
        EXPECT_THROW(loaded.value(), zqhost::BadResultAccess);
    }
}

TEST(Loader, EnvironmentVariableComesBeforeTheSearch) {
    const std::string searched = zqhost::Library::defaultPath();
    setenv("ZQREAD_LIBRARY", "/elsewhere/libzqread.so.1", 1);
    EXPECT_EQ(zqhost::Library::defaultPath(), "/elsewhere/libzqread.so.1");
    unsetenv("ZQREAD_LIBRARY");
    EXPECT_EQ(zqhost::Library::defaultPath(), searched);
}

// A reader keeps its library loaded: the library value may go first.
TEST(Loader, ReaderOutlivesItsLibraryValue) {
    std::optional<zqhost::Reader> reader;
    {
        auto loaded = zqhost::Library::load(ZQ_LIBRARY_FILE);
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        reader.emplace(loaded.value());
    }
    auto document = reader->openBytes(zqtest::fixture("cells_three_sheets.zqs"), "three");
    ASSERT_TRUE(document.ok()) << document.error().message;
    EXPECT_EQ(document.value()->sheets().size(), 3u);
}

// Where nothing is loaded, a reader is made from the linked module's export;
// an export that leaves its table empty is no reader.
SSReaderInterface *fillsNothing(SSReaderInterface *table) { return table; }

TEST(Loader, LinkedModuleMakesAReaderFromItsExport) {
    auto reader = zqhost::Reader::fromInterface(zqGetSSReaderInterface);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    auto document = reader->openBytes(zqtest::fixture("cells_three_sheets.zqs"), "three");
    ASSERT_TRUE(document.ok()) << document.error().message;
    EXPECT_EQ(document.value()->sheets().size(), 3u);

    for (ZqGetSSReaderInterfaceFn get : {ZqGetSSReaderInterfaceFn{nullptr}, &fillsNothing}) {
        auto refused = zqhost::Reader::fromInterface(get);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, zqhost::ErrorKind::NoLibrary);
    }
}

}  // namespace
