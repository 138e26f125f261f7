// The console report of Google Benchmark, and behind it one table with every
// figure of a run: seconds, MB/s and cells/s of scan and full read, the floor
// and the ratio module/floor, the stream's ns per byte, peak memory against
// the grid, and the growth of the cost per cell from the smallest document of
// a shape to its largest.
#ifndef ZQBENCH_SUMMARY_REPORT_H
#define ZQBENCH_SUMMARY_REPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document_pass.h"
#include "service_trace.h"

namespace zqbench {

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
};

// Benchmark names: "<pass>/<document>", pass one of these.
constexpr const char *kScan = "scan";
constexpr const char *kScanFloor = "scan_floor";
constexpr const char *kRead = "read";
constexpr const char *kReadFloor = "read_floor";
constexpr const char *kReadServices = "read_services";

class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override;
    // Median seconds per iteration of a benchmark; negative when it did not run.
    double seconds(const std::string &name) const;
    void printSummary(const std::vector<std::unique_ptr<DocumentCase>> &cases) const;

  private:
    std::map<std::string, std::vector<double>> iterationSeconds_;
    std::map<std::string, double> medianSeconds_;
};

// The bound of sheetBound above, from the document text and the sheet shapes.
std::vector<int64_t> sheetBounds(const std::string &bytes, const std::vector<SheetShape> &shapes);

}  // namespace zqbench

#endif
