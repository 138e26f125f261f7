// Prints the tables of figures once all benchmarks have run.
#include "summary_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "internal.h"

namespace zqbench {

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool startsWithNoCase(const std::string &text, size_t at, const char *keyword) {
    for (size_t i = 0; keyword[i] != '\0'; ++i) {
        if (at + i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(keyword[i])))
            return false;
    }
    return true;
}

// One or two letters at text[at], A = 1; 0 when there are none.
int32_t planeAt(const std::string &text, size_t at) {
    int32_t value = 0;
    size_t n = 0;
    while (at + n < text.size() && n < 2 &&
           std::isupper(static_cast<unsigned char>(text[at + n]))) {
        value = value * 26 + (text[at + n] - 'A' + 1);
        ++n;
    }
    return value;
}

double ratio(double a, double b) { return (a > 0 && b > 0) ? a / b : 0; }

}  // namespace

std::vector<int64_t> sheetBounds(const std::string &bytes, const std::vector<SheetShape> &shapes) {
    // Planes of the sheets in view-block order, and the rows that the
    // "Row List " lines give a format list, per plane.
    std::vector<int32_t> planes;
    std::map<int32_t, std::set<int32_t>> listedRows;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        if (startsWithNoCase(bytes, at, "View Start,")) {
            const size_t tilde = bytes.find('~', at);
            planes.push_back(tilde < end ? planeAt(bytes, tilde + 1) : 0);
        } else if (startsWithNoCase(bytes, at, "Row List ")) {
            const int32_t plane = planeAt(bytes, at + 9);
            const size_t bang = bytes.find('!', at);
            if (bang < end) {
                int32_t row = 0;
                for (size_t i = bang + 1;
                     i < end && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i)
                    row = row * 10 + (bytes[i] - '0');
                listedRows[plane].insert(row);
            }
        }
        at = end + 1;
    }
    std::vector<int64_t> bounds;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const int64_t rows = int64_t{shapes[i].lastRow} + 1;
        const int64_t columns = int64_t{shapes[i].lastColumn} + 1;
        int64_t listed = 0;
        if (i < planes.size()) {
            for (int32_t row : listedRows[planes[i]]) listed += (row >= 0 && row < rows) ? 1 : 0;
        }
        const int64_t grid = rows * static_cast<int64_t>(sizeof(zq::CellFlagRow)) + rows * columns;
        const int64_t formatLists = listed * columns * static_cast<int64_t>(sizeof(int32_t));
        const int64_t titleCounts = (rows + columns) * static_cast<int64_t>(sizeof(int32_t));
        bounds.push_back(grid + formatLists + titleCounts);
    }
    return bounds;
}

namespace {

double smallest(const std::vector<double> &values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

// The fastest iteration of each pass (the one the other work on the machine
// disturbed least; module, floor and host services each their own fastest)
// and the ratios between them; beside them the median over the iterations of
// the ratios within one iteration, which compares two runs made under the
// same load.
struct Figures {
    double module = 0, floor = 0, services = 0, own = 0;
    double ratio = 0, ownRatio = 0;              // of the fastest
    double pairedRatio = 0, pairedOwnRatio = 0;  // medians of per-iteration ratios
    double medianModule = 0;
};

Figures figuresOf(const PairedSamples &samples) {
    Figures f;
    std::vector<double> ratios, ownRatios;
    for (size_t i = 0; i < samples.module.size(); ++i) {
        const double floor = samples.floor[i];
        if (floor <= 0) continue;
        ratios.push_back(samples.module[i] / floor);
        ownRatios.push_back((samples.module[i] - floor - samples.services[i]) / floor);
    }
    f.module = smallest(samples.module);
    f.floor = smallest(samples.floor);
    f.services = smallest(samples.services);
    f.own = f.module - f.floor - f.services;
    f.ratio = f.floor > 0 ? f.module / f.floor : 0;
    f.ownRatio = f.floor > 0 ? f.own / f.floor : 0;
    f.pairedRatio = median(ratios);
    f.pairedOwnRatio = median(ownRatios);
    f.medianModule = median(samples.module);
    return f;
}

}  // namespace

void printSummary(const std::vector<std::unique_ptr<DocumentCase>> &cases) {
    std::FILE *out = stdout;
    std::fprintf(out,
                 "\nSummary (seconds of the fastest iteration; ratio: of the fastest; paired: "
                 "median over the iterations of module/floor within one iteration)\n\n");
    std::fprintf(out, "%-10s %10s %8s | %8s %6s %7s %8s %5s | %8s %6s %7s %8s %5s %6s | %7s\n",
                 "document", "bytes", "cells", "scan s", "MB/s", "Mcell/s", "floor s", "ratio",
                 "read s", "MB/s", "Mcell/s", "floor s", "ratio", "paired", "ns/byte");
    for (const auto &c : cases) {
        const double mb = static_cast<double>(c->bytes.size()) / 1e6;
        const double cells = static_cast<double>(c->full.cells) / 1e6;
        const Figures scan = figuresOf(c->scanTimes), read = figuresOf(c->readTimes);
        const double nsPerByte = c->full.calls.reads > 0
                                     ? read.floor * 1e9 / static_cast<double>(c->full.calls.reads)
                                     : 0;
        std::fprintf(out,
                     "%-10s %10zu %8lld | %8.4f %6.1f %7.2f %8.4f %5.2f | %8.4f %6.1f %7.2f %8.4f "
                     "%5.2f %6.2f | %7.2f\n",
                     c->name.c_str(), c->bytes.size(), static_cast<long long>(c->full.cells),
                     scan.module, ratio(mb, scan.module), ratio(cells, scan.module), scan.floor,
                     scan.ratio, read.module, ratio(mb, read.module), ratio(cells, read.module),
                     read.floor, read.ratio, read.pairedRatio, nsPerByte);
    }

    std::fprintf(out,
                 "\nFull read split: the stream floor, the host's allocator and sheet callback "
                 "(the same calls made again without the module), and the module's own work "
                 "(the rest); fastest iterations\n\n");
    std::fprintf(out, "%-10s %8s | %8s %8s %8s | %11s %11s | %9s %6s\n", "document", "read s",
                 "floor s", "host s", "own s", "alloc calls", "callbacks", "own/floor", "paired");
    for (const auto &c : cases) {
        const Figures read = figuresOf(c->readTimes);
        std::fprintf(out, "%-10s %8.4f | %8.4f %8.4f %8.4f | %11lld %11lld | %9.2f %6.2f\n",
                     c->name.c_str(), read.module, read.floor, read.services, read.own,
                     static_cast<long long>(c->services.allocatorCalls()),
                     static_cast<long long>(c->services.callbackCalls()), read.ownRatio,
                     read.pairedOwnRatio);
    }

    std::fprintf(out, "\nRecords of one full read\n\n");
    std::fprintf(out, "%-10s %7s %10s %10s %10s %8s\n", "document", "sheets", "records", "cells",
                 "with text", "objects");
    for (const auto &c : cases) {
        std::fprintf(out, "%-10s %7lld %10lld %10lld %10lld %8lld\n", c->name.c_str(),
                     static_cast<long long>(c->full.sheets),
                     static_cast<long long>(c->full.records), static_cast<long long>(c->full.cells),
                     static_cast<long long>(c->full.textCells),
                     static_cast<long long>(c->full.objects));
    }

    std::fprintf(out, "\nStream calls of one pass (one-byte reads; the floor makes the same)\n\n");
    std::fprintf(out, "%-10s %12s %10s %9s | %12s %10s %9s | %10s\n", "document", "scan reads",
                 "tells", "seeks", "read reads", "tells", "seeks", "reads/byte");
    for (const auto &c : cases) {
        std::fprintf(
            out, "%-10s %12lld %10lld %9lld | %12lld %10lld %9lld | %10.3f\n", c->name.c_str(),
            static_cast<long long>(c->scan.calls.reads),
            static_cast<long long>(c->scan.calls.tells),
            static_cast<long long>(c->scan.calls.seeks),
            static_cast<long long>(c->full.calls.reads),
            static_cast<long long>(c->full.calls.tells),
            static_cast<long long>(c->full.calls.seeks),
            ratio(static_cast<double>(c->full.calls.reads), static_cast<double>(c->bytes.size())));
    }

    std::fprintf(out,
                 "\nHost allocator, bytes (bound: flag grid with row table, format lists and title "
                 "counts of the largest sheet)\n\n");
    std::fprintf(out, "%-10s %12s %12s %12s %12s %12s %10s\n", "document", "scan peak",
                 "after scan", "read peak", "sheet bound", "beyond", "leaked");
    for (const auto &c : cases) {
        int64_t bound = 0;
        for (int64_t b : c->sheetBound) bound = std::max(bound, b);
        const int64_t beyond = c->full.peakBytes - c->full.documentBytes - bound;
        std::fprintf(out, "%-10s %12lld %12lld %12lld %12lld %12lld %10lld\n", c->name.c_str(),
                     static_cast<long long>(c->scan.peakBytes),
                     static_cast<long long>(c->full.documentBytes),
                     static_cast<long long>(c->full.peakBytes), static_cast<long long>(bound),
                     static_cast<long long>(beyond), static_cast<long long>(c->full.leakedBytes));
    }

    std::fprintf(out, "\nCost per cell, largest document of a shape against its smallest\n");
    std::fprintf(out,
                 "(ns per cell of the fastest iteration; growth: largest over smallest; median: "
                 "the same from the median iterations; of ratio: the growth of read/floor)\n\n");
    std::fprintf(out, "%-6s %-9s %-9s | %8s %8s %6s | %8s %8s %6s %6s %8s\n", "shape", "smallest",
                 "largest", "scan ns", "scan ns", "growth", "read ns", "read ns", "growth",
                 "median", "of ratio");
    std::map<std::string, std::pair<const DocumentCase *, const DocumentCase *>> extremes;
    for (const auto &c : cases) {
        auto &e = extremes[c->shape];
        if (e.first == nullptr || c->full.cells < e.first->full.cells) e.first = c.get();
        if (e.second == nullptr || c->full.cells > e.second->full.cells) e.second = c.get();
    }
    for (const auto &entry : extremes) {
        const DocumentCase *small = entry.second.first;
        const DocumentCase *large = entry.second.second;
        auto perCell = [](double seconds, const DocumentCase *c) {
            return c->full.cells > 0 ? seconds * 1e9 / static_cast<double>(c->full.cells) : 0;
        };
        const Figures scanSmall = figuresOf(small->scanTimes);
        const Figures scanLarge = figuresOf(large->scanTimes);
        const Figures readSmall = figuresOf(small->readTimes);
        const Figures readLarge = figuresOf(large->readTimes);
        const double scanA = perCell(scanSmall.module, small),
                     scanB = perCell(scanLarge.module, large);
        const double readA = perCell(readSmall.module, small),
                     readB = perCell(readLarge.module, large);
        const double medianGrowth =
            ratio(perCell(readLarge.medianModule, large), perCell(readSmall.medianModule, small));
        std::fprintf(out, "%-6s %-9s %-9s | %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f %6.2f %8.2f\n",
                     entry.first.c_str(), small->name.c_str(), large->name.c_str(), scanA, scanB,
                     ratio(scanB, scanA), readA, readB, ratio(readB, readA), medianGrowth,
                     ratio(readLarge.ratio, readSmall.ratio));
    }
    std::fflush(out);
}

}  // namespace zqbench
