// An open document as the extension keeps it: the API's document, the one
// sheet of it that may be open, the time budget left, and what has been
// reported of it. The lock keeps two Python threads from using the document
// at once while the GIL is released.
#ifndef ZQPY_DOCUMENT_H
#define ZQPY_DOCUMENT_H

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zqread/host.h"

namespace zqpy {

struct DocumentHandle {
    std::mutex mutex;
    std::unique_ptr<zqhost::Document> document;
    std::unique_ptr<zqhost::Sheet> sheet;
    uint64_t generation = 0;  // counts the sheets opened; names the open one
    // Fixed at the open, so that asking for them never waits for a read.
    std::string name;
    bool complete = true;
    std::vector<zqhost::SheetInfo> sheets;
    // Seconds of reading left (only reading counts: see ReadingClock); 0
    // with no budget.
    double budget = 0;
    int64_t longLinesReported = 0;  // under the GIL
    // A warning given once the last sheet has been read to its end without
    // an error (a last line without its line end is lost there; a document
    // cut shorter fails there instead, and that error says enough). Under
    // the GIL.
    std::string endWarning;

    zqhost::Document &doc() {
        if (!document) throw pybind11::value_error("the document is closed");
        return *document;
    }
};

using DocumentPtr = std::shared_ptr<DocumentHandle>;

// Held, with the document's lock, around each burst of reading: the budget
// runs only while the reader works for Python.
class ReadingClock {
  public:
    explicit ReadingClock(DocumentHandle &handle)
        : handle_(handle), start_(std::chrono::steady_clock::now()) {
        if (handle_.budget > 0 && handle_.document) handle_.document->restartClock(handle_.budget);
    }
    ~ReadingClock() {
        if (handle_.budget <= 0) return;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
        handle_.budget = std::max(handle_.budget - spent.count(), 1e-9);
    }
    ReadingClock(const ReadingClock &) = delete;
    ReadingClock &operator=(const ReadingClock &) = delete;

  private:
    DocumentHandle &handle_;
    std::chrono::steady_clock::time_point start_;
};

// An API error on its way to Python, with the document it concerns; the
// translator raises the package's exception class for its kind.
struct ApiError {
    zqhost::Error error;
    std::string document;
};

[[noreturn]] void raise(const zqhost::Error &error, const std::string &document);
// The package's exception instance for an error (not raised). With the GIL.
pybind11::object errorObject(const zqhost::Error &error, const std::string &document);
// A ReadWarning for the error, through the warnings module (which may raise,
// when warnings are errors). With the GIL.
void warnOf(const zqhost::Error &error, const std::string &document);
// A ReadWarning of the lines the reader cut (lines: the count now), unless
// they were reported already. With the GIL.
void warnLongLines(DocumentHandle &handle, int64_t lines);

// The end warning, when index is the last sheet and its read met no error.
// With the GIL.
void warnAtEnd(DocumentHandle &handle, size_t index, bool clean);

// How a reading call reports what goes wrong: raise the first error, warn
// of each, or skip them.
enum class OnError { Raise, Warn, Skip };
OnError onErrorNamed(const std::string &name);

}  // namespace zqpy

#endif
