// Fuzz target: a whole document read through the module's table exactly as a
// host reads it (see tests/support/robustness_drive.h for what is checked).
//
// The first input byte holds the host's choices, the rest is the document:
//   bit 0  option flag of createDocument: no graphic objects
//   bit 1  open flag of openSheet: no embedded object streams
//   bit 2  sheets read last first
//   bit 3  every sheet opened and read twice
//   bit 4  a stream without an end operation
//   bits 5-7  seed of the calls made on embedded object streams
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
    const uint8_t choices = data[0];
    zqrobust::DriveOptions options;
    options.optionFlags = (choices & 1u) != 0 ? ZQ_OPTION_NO_OBJECTS : 0u;
    options.openFlags = (choices & 2u) != 0 ? ZQ_OPEN_NO_OBJECT_STREAMS : 0;
    options.reverseSheets = (choices & 4u) != 0;
    options.reopenSheets = (choices & 8u) != 0;
    options.streamSeed = static_cast<uint32_t>(choices >> 5) + 1u;

    zqhost::Environment env;
    env.capBytes(kMemoryCap);
    zqhost::MemoryStream stream(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    if ((choices & 16u) != 0) stream.clearEndSlot();
    const zqrobust::DriveResult result = zqrobust::driveDocument(env, stream, options);
    if (!result.problem.empty()) {
        std::fprintf(stderr, "host path: %s\n", result.problem.c_str());
        std::abort();
    }
    return 0;
}
