// The tables printed behind Google Benchmark's report, with every figure of a
// run: seconds, MB/s and cells/s of scan and full read, the floor and the
// ratio module/floor, the stream's ns per byte, the full read split into
// floor, host services and the module's own work, peak memory against the
// grid, and the growth of the cost per cell from the smallest document of a
// shape to its largest.
#ifndef ZQBENCH_SUMMARY_REPORT_H
#define ZQBENCH_SUMMARY_REPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document_pass.h"
#include "service_trace.h"

namespace zqbench {

// Times of one kind of pass, one entry per benchmark iteration: the module's
// pass, then right after it, in the same iteration, its floor and (full read
// only) the host services replayed, so that each ratio compares two runs made
// under the same load.
struct PairedSamples {
    std::vector<double> module, floor, services;  // seconds
    void add(double moduleSeconds, double floorSeconds, double servicesSeconds) {
        module.push_back(moduleSeconds);
        floor.push_back(floorSeconds);
        services.push_back(servicesSeconds);
    }
};

// One generated document and what an untimed pass over it found.
struct DocumentCase {
    std::string name;   // file name without its extension, e.g. "mix-1m"
    std::string shape;  // the name up to its last '-', e.g. "mix"
    std::string bytes;
    PassResult scan;
    PassResult full;
    ServiceTrace services;  // allocator and callback calls of the full read
    // Per sheet (by position), the largest block the sheet may hold: the
    // flag grid with its row table, the format lists of the rows that its
    // "Row List " lines name, and the title count tables.
    std::vector<int64_t> sheetBound;
    PairedSamples scanTimes;
    PairedSamples readTimes;
};

// Benchmark names: "<pass>/<document>".
constexpr const char *kScan = "scan";
constexpr const char *kRead = "read";

// The tables of figures, from the samples gathered while the benchmarks ran.
void printSummary(const std::vector<std::unique_ptr<DocumentCase>> &cases);

// The bound of sheetBound above, from the document text and the sheet shapes.
std::vector<int64_t> sheetBounds(const std::string &bytes, const std::vector<SheetShape> &shapes);

}  // namespace zqbench

#endif
