// The documents the robustness sweeps run over: every file in the fixture
// folder, listed when the test program starts so that new fixtures join the
// sweeps without a change here.
#ifndef ZQ_TESTS_ROBUSTNESS_FIXTURES_H
#define ZQ_TESTS_ROBUSTNESS_FIXTURES_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "support/robustness_allocator.h"
#include "support/robustness_drive.h"

namespace zqrobust {

inline std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(ZQ_FIXTURES))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A test name part for a fixture file: its name without extension, every
// character that a test name cannot hold turned into '_'.
inline std::string caseName(const std::string &file) {
    std::string name = file.substr(0, file.rfind('.'));
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return name;
}

// Names the cases of a test suite parameterized by fixture file.
struct FixtureCaseName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &param) const {
        return caseName(param.param);
    }
};

// Logs every allocation request of a read: its size and where the document
// stream stood.
class AllocationLog : public AllocatorHook {
  public:
    struct Request {
        uint64_t size;
        int64_t position;
        bool operator==(const Request &other) const {
            return size == other.size && position == other.position;
        }
    };

    AllocationLog(zqhost::Environment &env, const zqhost::MemoryStream &stream)
        : AllocatorHook(env), stream_(stream) {}
    const std::vector<Request> &requests() const { return requests_; }

  protected:
    void *alloc(HostAllocator *allocator, uint32_t size) override {
        log(size);
        return AllocatorHook::alloc(allocator, size);
    }
    void *calloc(HostAllocator *allocator, uint32_t count, uint32_t size) override {
        log(uint64_t{count} * size);
        return AllocatorHook::calloc(allocator, count, size);
    }
    void *realloc(HostAllocator *allocator, void *block, uint32_t size) override {
        log(size);
        return AllocatorHook::realloc(allocator, block, size);
    }

  private:
    void log(uint64_t size) { requests_.push_back({size, stream_.position()}); }

    const zqhost::MemoryStream &stream_;
    std::vector<Request> requests_;
};

// A complete read without faults, with what it cost the allocator and the
// stream: the bounds of the sweeps.
struct Baseline {
    DriveResult result;
    std::vector<AllocationLog::Request> requests;
    int64_t seeks = 0;
};

inline Baseline readWithoutFaults(const std::string &bytes,
                                  const DriveOptions &options = DriveOptions()) {
    zqhost::Environment env;
    zqhost::MemoryStream stream(bytes);
    AllocationLog log(env, stream);
    Baseline baseline;
    baseline.result = driveDocument(env, stream, options);
    baseline.requests = log.requests();
    baseline.seeks = stream.faults().seeks;
    return baseline;
}

// The allocation numbers (from 1) an allocation-failure sweep refuses: every
// request, except that a run of identical requests made by one loop (same
// size, stream standing still, as for the rows of a large grid) is
// represented by its first two and its last request. The failure paths of
// the requests in between are the same code with the same state, and
// sweeping each of them would make the sweep quadratic in the grid size.
inline std::vector<int64_t> allocationsToRefuse(const std::vector<AllocationLog::Request> &log) {
    std::vector<int64_t> numbers;
    const size_t count = log.size();
    for (size_t i = 0; i < count; ++i) {
        const bool insideRun = i >= 2 && i + 1 < count && log[i] == log[i - 1] &&
                               log[i] == log[i - 2] && log[i] == log[i + 1];
        if (!insideRun) numbers.push_back(static_cast<int64_t>(i) + 1);
    }
    return numbers;
}

}  // namespace zqrobust

#endif
