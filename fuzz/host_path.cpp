// Fuzz target: a whole document read through the module's table exactly as a
// host reads it (see tests/support/robustness_drive.h for what is checked).
//
// The first input byte holds the host's choices (zqrobust::optionsFromChoices),
// the rest is the document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Host/environment.h"
#include "Host/memory_stream.h"
#include "support/robustness_drive.h"

namespace {

// Keeps one input from taking the machine's memory: a larger grid or table
// is refused as a host would refuse it.
constexpr int64_t kMemoryCap = 16 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const zqrobust::DriveOptions options = zqrobust::optionsFromChoices(data[0]);
    zqhost::Environment env;
    env.capBytes(kMemoryCap);
    zqhost::MemoryStream stream(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    const zqrobust::DriveResult result = zqrobust::driveDocument(env, stream, options);
    if (!result.problem.empty()) {
        std::fprintf(stderr, "host path: %s\n", result.problem.c_str());
        std::abort();
    }
    return 0;
}
