// A batch of documents read on worker threads and written in batch order,
// the progress line that follows it, and the sizes and version the command
// lines around the library take.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "output_files.h"
#include "text_utils.h"
#include "zqread/convert.h"

namespace zqconvert {

namespace {

using Clock = std::chrono::steady_clock;

double secondsNow() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::string duration(double seconds) {
    const int64_t s = static_cast<int64_t>(seconds + 0.5);
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

void writeAll(int descriptor, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(descriptor, text.data() + done, text.size() - done);
        if (n <= 0) return;  // messages are best effort
        done += static_cast<size_t>(n);
    }
}

// The number at the start of text ("1.5" of "1.5G") and its length. It is
// taken without regard to the locale, as the forms "1.5G" are written
// everywhere: from_chars, where the C++ library has it for doubles.
bool leadingNumber(std::string_view text, double *value, size_t *used) {
#ifdef __EMSCRIPTEN__
    // Emscripten's C++ library has none; its C library has the "C" locale
    // alone, so strtod reads the digits from_chars would take: digits, one
    // point, an exponent only when digits follow it.
    size_t n = 0, digits = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n, ++digits;
    if (n < text.size() && text[n] == '.')
        for (++n; n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]));) ++n, ++digits;
    if (digits == 0) return false;
    if (n + 1 < text.size() && (text[n] == 'e' || text[n] == 'E')) {
        size_t e = n + 1;
        if (text[e] == '+' || text[e] == '-') ++e;
        if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
            n = e;
            while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
        }
    }
    *value = std::strtod(std::string(text.substr(0, n)).c_str(), nullptr);
    *used = n;
    return true;
#else
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    if (error != std::errc()) return false;
    *used = static_cast<size_t>(stop - text.data());
    return true;
#endif
}

}  // namespace

bool parseSize(std::string_view text, int64_t *bytes) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return false;
    double value = 0;
    size_t used = 0;
    if (!leadingNumber(text, &value, &used)) return false;
    std::string suffix(text.substr(used));
    for (char &c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (suffix.size() > 1 && suffix.back() == 'B') suffix.pop_back();
    if (suffix.size() > 1 && suffix.back() == 'I') suffix.pop_back();
    const std::string units = "KMGT";
    int shift = 0;
    if (suffix.size() == 1 && units.find(suffix[0]) != std::string::npos)
        shift = 10 * (static_cast<int>(units.find(suffix[0])) + 1);
    else if (!suffix.empty() && suffix != "B")
        return false;
    const double scaled = std::ldexp(value, shift);
    if (!std::isfinite(scaled) || scaled < 0 || scaled > 9.0e18) return false;
    *bytes = static_cast<int64_t>(scaled);
    return true;
}

const char *version() { return ZQREAD_VERSION_STRING; }

std::string progressLine(const ProgressState &s) {
    constexpr size_t kWidth = 30;
    double part = s.total == 0 ? 1.0 : static_cast<double>(s.done) / static_cast<double>(s.total);
    if (s.totalBytes > 0)
        part = std::max(part, static_cast<double>(s.bytes) / static_cast<double>(s.totalBytes));
    part = std::min(part, 1.0);
    const size_t filled = static_cast<size_t>(part * kWidth);
    std::string line = fmt::format("[{}{}] {}/{} documents", std::string(filled, '#'),
                                   std::string(kWidth - filled, '.'), s.done, s.total);
    if (s.failed > 0) line += fmt::format(", {} failed", s.failed);
    const double elapsed = s.elapsedSeconds;
    if (s.totalBytes > 0) {
        const bool large = s.totalBytes >= 1000000;
        const double unit = large ? 1e6 : 1e3;
        const char *name = large ? "MB" : "KB";
        line += fmt::format(", {:.1f}/{:.1f} {}", s.bytes / unit, s.totalBytes / unit, name);
        if (elapsed > 0.2) line += fmt::format(", {:.1f} {}/s", s.bytes / unit / elapsed, name);
    } else if (elapsed > 0.2) {
        line += fmt::format(", {:.1f} documents/s", s.done / elapsed);
    }
    line += ", " + duration(elapsed);
    if (elapsed > 1 && part > 0.01 && part < 1)
        line += ", " + duration(elapsed * (1 - part) / part) + " left";
    return line;
}

std::string summaryLine(size_t documents, size_t failed) {
    const size_t read = documents - failed;
    return fmt::format("{} {} read, {} failed", read, read == 1 ? "document" : "documents", failed);
}

ProgressBar::ProgressBar(bool enabled, int descriptor, std::string program, size_t total,
                         int64_t totalBytes)
    : enabled_(enabled), descriptor_(descriptor), program_(std::move(program)),
      start_(secondsNow()) {
    state_.total = total;
    state_.totalBytes = totalBytes;
}

void ProgressBar::update(size_t done, size_t failed, int64_t bytes) {
    state_.done = done;
    state_.failed = failed;
    state_.bytes = bytes;
    draw();
}

void ProgressBar::message(const std::string &text) {
    clear();
    writeAll(descriptor_, program_ + ": " + printable(text) + "\n");
    draw();
}

void ProgressBar::finish() { clear(); }

void ProgressBar::clear() {
    if (enabled_) writeAll(descriptor_, "\r\033[K");
}

void ProgressBar::draw() {
    if (!enabled_) return;
    state_.elapsedSeconds = secondsNow() - start_;
    writeAll(descriptor_, "\r" + progressLine(state_));
}

BatchSummary runBatch(const zqhost::Reader &reader, const std::vector<Input> &inputs,
                      const BatchSettings &batch, Output *out, const std::string *standardInput) {
    BatchSummary summary;
    summary.documents = inputs.size();
    const size_t threads =
        batch.jobs == 0 ? std::max(1u, std::thread::hardware_concurrency()) : batch.jobs;
    const size_t jobs = std::max<size_t>(1, std::min(threads, inputs.size()));
    // Threads the documents leave over read the sheets of each one at once.
    RunSettings settings = batch.run;
    if (settings.sheetThreads <= 1) settings.sheetThreads = std::max<size_t>(1, threads / jobs);
    // One worker writes straight to the output; several write each document
    // into a spool of its own, copied out in batch order.
    const bool spooled = jobs > 1;

    int64_t totalBytes = 0;
    std::vector<int64_t> sizes(inputs.size(), 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        sizes[i] = inputSize(inputs[i], standardInput);
        totalBytes += sizes[i];
    }

    const std::vector<std::string> stems = uniqueStems(inputs);
    std::vector<std::optional<DocumentResult>> results(inputs.size());
    std::vector<std::unique_ptr<DocumentFiles>> filesOf(inputs.size());
    std::vector<std::unique_ptr<Output>> spools(inputs.size());
    // Every file of the batch has its own name: a document whose file would
    // take the name of one an earlier document wrote fails. -o's file is
    // one of them (an extracted object might be named as it).
    OutputNames names;
    FileName outName;
    if (!out->path().empty() && fileNameOf(out->path(), &outName)) names.take(outName, kMainOutput);
    std::vector<ReadProgress> progressOf(inputs.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    size_t completed = 0;  // under mutex
    // With isolation, a child per job, forked before any thread starts.
    std::vector<std::unique_ptr<IsolatedReader>> children;
    if (batch.isolate) {
        std::vector<int> keep;
        for (const Input &input : inputs)
            if (input.descriptor >= 0) keep.push_back(input.descriptor);
        for (size_t job = 0; job < jobs; ++job) {
            children.push_back(std::make_unique<IsolatedReader>(reader, keep));
            std::string error;
            if (!children.back()->start(settings.maxMemory, &error)) {
                summary.failed = inputs.size();
                ProgressBar(false, batch.messages, batch.program, 0, 0).message(error);
                out->close();
                return summary;
            }
        }
    }
    // Reads the next document of the batch on job's worker; false when none is left.
    auto workOne = [&](size_t job) {
        const size_t i = next++;
        if (i >= inputs.size()) return false;
        DocumentResult result;
        std::unique_ptr<Output> spool;
        if (spooled) spool = Output::toSpool();
        auto files = std::make_unique<DocumentFiles>(&settings.inputs);
        try {
            result = batch.isolate
                         ? children[job]->convert(inputs[i], stems[i], settings, standardInput,
                                                  spooled ? spool.get() : out, files.get())
                         : convertDocument(reader, inputs[i], stems[i], settings, standardInput,
                                           spooled ? spool.get() : out, &progressOf[i],
                                           files.get());
        } catch (const std::bad_alloc &) {
            result = {};
            result.name = inputs[i].path;
            result.path = inputs[i].path;
            result.failed = true;
            result.errors = {"out of memory in " + batch.program + " itself"};
            result.errorKind = "out-of-memory";
        } catch (const std::exception &e) {
            result = {};
            result.name = inputs[i].path;
            result.path = inputs[i].path;
            result.failed = true;
            result.errors = {std::string("cannot be read: ") + e.what()};
        }
        std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(result);
        filesOf[i] = std::move(files);
        spools[i] = std::move(spool);
        ++completed;
        finished.notify_one();
        return true;
    };
    // One document at a time without a bar to redraw: read on this thread (a
    // program without threads also allocates without locks).
    std::vector<std::thread> workers;
    if (jobs > 1 || batch.progress)
        for (size_t job = 0; job < jobs; ++job)
            workers.emplace_back([&, job] {
                while (workOne(job)) {
                }
            });

    ProgressBar progress(batch.progress, batch.messages, batch.program, inputs.size(), totalBytes);
    size_t written = 0;
    int64_t bytesDone = 0;
    const auto bytesNow = [&]() {
        int64_t bytes = bytesDone;
        for (size_t i = written; i < inputs.size(); ++i)
            bytes += results[i] ? sizes[i]
                                : std::min(sizes[i],
                                           progressOf[i].position.load(std::memory_order_relaxed));
        return bytes;
    };
    {
        std::unique_lock<std::mutex> lock(mutex);
        progress.update(0, 0, 0);
        while (written < inputs.size()) {
            if (workers.empty()) {
                lock.unlock();
                workOne(0);
                lock.lock();
            }
            finished.wait_for(lock, std::chrono::milliseconds(200),
                              [&] { return results[written].has_value(); });
            // Results are written in batch order; the bar counts all that are done.
            while (written < inputs.size() && results[written]) {
                DocumentResult result = std::move(*results[written]);
                results[written].reset();
                std::unique_ptr<Output> spool = std::move(spools[written]);
                std::unique_ptr<DocumentFiles> files = std::move(filesOf[written]);
                lock.unlock();
                // In batch order, so that of two documents whose files would
                // share a name the first is written, whatever thread was faster.
                finishDocument(&result, files.get(), &names);
                files.reset();
                if (spool && !spool->copyTo(out) && !out->failed()) {
                    result.errors.push_back(spool->failure());
                    result.failed = true;
                }
                spool.reset();
                for (const std::string &file : result.written)
                    if (settings.onlyExtract) out->write(file + "\n");
                if (settings.onlyExtract) out->flush();
                for (const std::string &error : result.errors)
                    progress.message(result.name + ": " + error);
                if (!batch.quiet)
                    for (const std::string &warning : result.warnings)
                        progress.message(result.name + ": warning: " + warning);
                if (batch.status != nullptr && !batch.status->failed()) {
                    batch.status->write(statusLine(result));
                    if (!batch.status->flush()) {
                        progress.message(batch.status->failure());
                        summary.outputFailed = true;
                    }
                }
                summary.failed += result.failed ? 1 : 0;
                summary.files += result.files;
                summary.usageError = summary.usageError || result.usageError;
                lock.lock();
                bytesDone += sizes[written];
                ++written;
            }
            const size_t done = std::max(completed, written);
            const int64_t bytes = bytesNow();
            lock.unlock();
            progress.update(done, summary.failed, bytes);
            lock.lock();
        }
    }
    for (std::thread &worker : workers) worker.join();
    progress.finish();

    // The file of -o holds what the batch wrote, as standard output would
    // (a failed document's JSON lines say how it failed): it is put in place
    // unless writing it failed.
    if (!out->commit()) {
        summary.outputFailed = true;
        progress.message(out->failure());
    }
    return summary;
}

}  // namespace zqconvert
