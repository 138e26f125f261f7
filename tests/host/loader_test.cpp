// The loader: the built library loads by path and fills the same table as the
// module linked in; a missing library or export is reported by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Host/loader.h"
#include "support/harness.h"

namespace {

TEST(Loader, LoadsTheBuiltLibraryAndReadsADocument) {
    zqhost::Library library;
    EXPECT_EQ(library.path(), std::string(ZQ_DEFAULT_LIBRARY));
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

TEST(Loader, MissingLibraryIsNamedInTheError) {
    const std::string path = "/nonexistent/dir/libzqread.so";
    try {
        zqhost::Library library(path);
        FAIL() << "loading a missing library must throw";
    } catch (const zqhost::LoadError &error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

TEST(Loader, LibraryWithoutTheExportIsNamedInTheError) {
    // Any shared object without the export: the C library itself.
    const std::string path = "libm.so.6";
    try {
        zqhost::Library library(path);
        FAIL() << "a library without the export must be refused";
    } catch (const zqhost::LoadError &error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("zqGetSSReaderInterface"), std::string::npos) << message;
    }
}

TEST(Loader, EnvironmentVariableChoosesTheLibrary) {
    setenv("ZQREAD_LIBRARY", "/elsewhere/libzqread.so", 1);
    EXPECT_EQ(zqhost::Library::defaultPath(), "/elsewhere/libzqread.so");
    unsetenv("ZQREAD_LIBRARY");
    EXPECT_EQ(zqhost::Library::defaultPath(), std::string(ZQ_DEFAULT_LIBRARY));
}

}  // namespace
