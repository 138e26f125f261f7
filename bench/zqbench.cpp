// Benchmarks of the module on the host layer: for each document named on the
// command line, the document scan and the full read, each followed by its
// floor (the same host stream calls without the module), then one table of
// all figures.
//
//   zqbench [benchmark flags] DOCUMENT.zqs...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Host/memory_stream.h"
#include "document_pass.h"
#include "stream_floor.h"
#include "summary_report.h"

namespace {

using zqbench::DocumentCase;
using zqbench::PassResult;

SSReaderInterface moduleTable() {
    SSReaderInterface table{};
    zqGetSSReaderInterface(&table);
    return table;
}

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

void registerDocument(const SSReaderInterface *table, DocumentCase *c) {
    auto pass = [table, c](benchmark::State &state, bool full) {
        zqhost::MemoryStream stream(c->bytes);
        PassResult last;
        for (auto _ : state) {
            last = full ? zqbench::fullPass(*table, stream) : zqbench::scanPass(*table, stream);
        }
        setRates(state, *c);
        state.counters["peakBytes"] = static_cast<double>(last.peakBytes);
        state.counters["reads"] = static_cast<double>(last.calls.reads);
        if (!last.ok) state.SkipWithError("the module did not read the document");
    };
    auto floor = [c](benchmark::State &state, bool full) {
        zqhost::MemoryStream stream(c->bytes);
        const zqbench::StreamCalls &calls = full ? c->full.calls : c->scan.calls;
        for (auto _ : state) {
            benchmark::DoNotOptimize(zqbench::replayStreamCalls(stream, calls));
        }
        setRates(state, *c);
        state.counters["reads"] = static_cast<double>(calls.reads);
    };
    auto add = [c](const char *kind, std::function<void(benchmark::State &)> run) {
        benchmark::RegisterBenchmark((std::string(kind) + "/" + c->name).c_str(), std::move(run))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    add(zqbench::kScan, [pass](benchmark::State &s) { pass(s, false); });
    add(zqbench::kScanFloor, [floor](benchmark::State &s) { floor(s, false); });
    add(zqbench::kRead, [pass](benchmark::State &s) { pass(s, true); });
    add(zqbench::kReadFloor, [floor](benchmark::State &s) { floor(s, true); });
    add(zqbench::kReadServices, [c](benchmark::State &state) {
        for (auto _ : state) benchmark::DoNotOptimize(c->services.replay());
        setRates(state, *c);
        state.counters["calls"] = static_cast<double>(c->services.calls().size());
    });
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] DOCUMENT.zqs...\n", argv[0]);
        return 2;
    }
    const SSReaderInterface table = moduleTable();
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
        cases.push_back(std::move(c));
    }
    zqbench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary(cases);
    benchmark::Shutdown();
    return 0;
}
