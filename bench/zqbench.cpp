// Benchmarks of the module on the host layer: for each document named on the
// command line, the document scan and the full read, each iteration followed
// by its floor (the same host stream calls without the module), then the
// tables of all figures.
//
//   zqbench [benchmark flags] DOCUMENT.zqs...
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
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
    benchmark::RunSpecifiedBenchmarks();
    zqbench::printSummary(cases);
    benchmark::Shutdown();
    return 0;
}
