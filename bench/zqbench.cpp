// Benchmarks of the module on the host layer: for each document named on the
// command line, the document scan and the full read, each iteration followed
// by its floor (the same host stream calls without the module), then the
// tables of all figures. The module is the shared library, loaded as any
// host loads it (ZQREAD_LIBRARY names another one, else the one in the lib/
// folder beside this program's), so that this program's own code, the floor
// among it, is the same whichever module it measures.
//
//   zqbench [benchmark flags] DOCUMENT.zqs...
//   ZQREAD_LIBRARY=other/libzqread.so.1 zqbench ...
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "Host/sheet_callback.h"
#include "document_pass.h"
#include "zqread/host.h"
#include "stream_floor.h"
#include "summary_report.h"

namespace {

using zqbench::DocumentCase;
using zqbench::PassResult;


std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void setRates(benchmark::State &state, const DocumentCase &c) {
    const auto iterations = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(iterations * static_cast<int64_t>(c.bytes.size()));
    state.SetItemsProcessed(iterations * c.full.cells);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times the module's pass (the time Google Benchmark reports),
// then its floor and, for the full read, the host services replayed.
void registerDocument(const SSReaderInterface *table, DocumentCase *c) {
    auto run = [table, c](benchmark::State &state, bool full) {
        zqhost::MemoryStream stream(c->bytes);
        const zqbench::StreamCalls &calls = full ? c->full.calls : c->scan.calls;
        zqbench::PairedSamples &samples = full ? c->readTimes : c->scanTimes;
        PassResult last;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            last = full ? zqbench::fullPass(*table, stream) : zqbench::scanPass(*table, stream);
            const double module = secondsSince(start);
            state.SetIterationTime(module);
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(zqbench::replayStreamCalls(stream, calls));
            const double floor = secondsSince(start);
            double services = 0;
            if (full) {
                start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(c->services.replay());
                services = secondsSince(start);
            }
            samples.add(module, floor, services);
        }
        setRates(state, *c);
        state.counters["peakBytes"] = static_cast<double>(last.peakBytes);
        state.counters["reads"] = static_cast<double>(last.calls.reads);
        if (!last.ok) state.SkipWithError("the module did not read the document");
    };
    for (const bool full : {false, true}) {
        const std::string name =
            std::string(full ? zqbench::kRead : zqbench::kScan) + "/" + c->name;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [run, full](benchmark::State &s) { run(s, full); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
}

// A document of many sheets: one sheet at a time, opened, pulled to its end
// and closed, with the document opened once beforehand. Sheets spread over
// the planes from the first to the last, so that a cost that grows with the
// plane shows as a rising time per sheet.
struct OpenedDocument {
    zqhost::MemoryStream stream;
    zqhost::Environment environment;
    const SSReaderInterface *table;
    DocumentContext *document = nullptr;
    DocumentInfo info{};

    OpenedDocument(const SSReaderInterface *t, const std::string &bytes) : stream(bytes), table(t) {
        document = table->createDocument(0, 0, stream.host(), environment.host(), 0, 0);
        if (document == nullptr || table->openDocument(document, &info, 0) != 1)
            info.sheetCount = 0;
    }
    ~OpenedDocument() {
        if (document != nullptr) table->destroyDocument(document);
    }

    bool readSheet(int32_t i) {
        zqhost::SheetCallback callback;
        callback.keepRequests(false);
        SheetContext *sheet =
            table->openSheet(document, callback.cookie(), info.sheets[i].viewOffset,
                             &zqhost::SheetCallback::callback, 0);
        if (sheet == nullptr) return false;
        ReaderChunk chunk{};
        while (table->nextChunk(sheet, &chunk) == ZQ_CHUNK_READY) {
            if (chunk.kind == CHUNK_CELL && chunk.body.cell.text != nullptr)
                callback.releaseTextBlocks();
            if (chunk.kind == CHUNK_OBJECT && chunk.body.object.objectInfo != nullptr) {
                GraphicObjectInfo *descriptor = chunk.body.object.objectInfo;
                HostStream *data = descriptor->dataStream;
                if (data != nullptr && environment.isLive(data))
                    reinterpret_cast<EmbeddedObjectStream *>(data)->destroy(data);
                environment.releaseBlock(descriptor);
            }
        }
        table->closeSheet(sheet);
        return true;
    }
};

constexpr int32_t kManySheets = 100;

void registerSheetsByPlane(const SSReaderInterface *table, const DocumentCase *c) {
    if (c->full.sheets < kManySheets) return;
    auto opened = std::make_shared<OpenedDocument>(table, c->bytes);
    const int32_t count = opened->info.sheetCount;
    for (const int32_t quarter : {0, 1, 2, 3, 4}) {
        const int32_t i = quarter == 0 ? 0 : count * quarter / 4 - 1;
        const std::string name = "sheet/" + c->name + "/" + std::to_string(i + 1);
        benchmark::RegisterBenchmark(name.c_str(), [opened, i](benchmark::State &state) {
            for (auto _ : state) {
                if (!opened->readSheet(i)) {
                    state.SkipWithError("the sheet did not open");
                    break;
                }
            }
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] DOCUMENT.zqs...\n", argv[0]);
        return 2;
    }
    auto library = zqhost::Library::load();
    if (!library) {
        std::fprintf(stderr, "%s\n", library.error().message.c_str());
        return 2;
    }
    std::fprintf(stderr, "module: %s\n", library.value().path().c_str());
    const SSReaderInterface table = library.value().table();
    std::vector<std::unique_ptr<DocumentCase>> cases;
    for (int i = 1; i < argc; ++i) {
        auto c = std::make_unique<DocumentCase>();
        c->name = baseName(argv[i]);
        const size_t dash = c->name.find_last_of('-');
        c->shape = dash == std::string::npos ? c->name : c->name.substr(0, dash);
        c->bytes = zqhost::readWholeFile(argv[i]);
        // One untimed pass of each kind gives the stream calls that the
        // floor makes again, the cell count and the sheet shapes.
        zqhost::MemoryStream stream(c->bytes);
        c->scan = zqbench::scanPass(table, stream);
        c->full = zqbench::fullPass(table, stream);
        zqbench::tracedFullPass(table, stream, c->services);
        c->services.detach();
        c->sheetBound = zqbench::sheetBounds(c->bytes, c->full.shapes);
        if (!c->full.ok) std::fprintf(stderr, "warning: %s was not read to the end\n", argv[i]);
        registerDocument(&table, c.get());
        registerSheetsByPlane(&table, c.get());
        cases.push_back(std::move(c));
    }
    benchmark::RunSpecifiedBenchmarks();
    zqbench::printSummary(cases);
    // The registered benchmarks hold documents the module has open: they go
    // while the module is still loaded, not with the program's statics.
    benchmark::ClearRegisteredBenchmarks();
    benchmark::Shutdown();
    return 0;
}
