// The WebAssembly module writes text, JSON lines, CSV and HTML (its C API
// offers no other format): the description (--info) and plain-text writers
// are left out of it, and these stand in their place in the table of every
// format, never reached from the module's calls.
#include "formats.h"

namespace zqconvert {

std::unique_ptr<DocumentSink> makeInfoWriter(Output *, bool, bool) { return nullptr; }
std::unique_ptr<DocumentSink> makePlainWriter(const WriterSettings &, Output *) { return nullptr; }

}  // namespace zqconvert
