/* zqread/convert.h: the writers library, libzqconvert.

   What zqdump does, for programs of their own: a document's sheets written as
   a text grid, JSON lines, CSV, an HTML page or an .xlsx workbook, one
   document or a batch of them, with the tool's memory cap, time budget,
   output naming and progress line. It sits on the C++ API of zqread/host.h:
   a zqhost::Reader loads the module, and every call here reads through it.

     zqhost::Result<zqhost::Library> library = zqhost::Library::load("");
     zqhost::Reader reader(library.value());
     zqconvert::RunSettings settings;
     settings.format = zqconvert::Format::Csv;
     settings.outputDir = "out";
     zqconvert::DocumentResult result =
         zqconvert::runDocument(reader, {"report.zqs", ""}, "report", settings, nullptr);

   Every writer writes as the records are pulled, so memory is bounded by
   what a format must hold (a row, the look-ahead of the grid formats, the
   rows an HTML page shows), and with a cap (RunSettings::maxMemory) the
   reader's blocks and what the writer holds stay under it together.

   Nothing here prints: messages come back in DocumentResult (and through
   BatchSettings::message for a batch), each a sentence without the program's
   name. Errors of the document are failures of that document; only a
   failure of the process itself (no memory at all) is thrown, as
   std::bad_alloc. */
#ifndef ZQREAD_CONVERT_H
#define ZQREAD_CONVERT_H

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zqread/host.h"

#define ZQCONVERT_API __attribute__((visibility("default")))

namespace zqconvert {

/* ---- Formats ----------------------------------------------------------- */

/* Plain: each sheet's name, then a line per row with its cells separated by
   tabs, nothing else (for indexing: line n after the name is row n). */
enum class Format { Text, Jsonl, Csv, Html, Xlsx, Plain };

/* The formats by the names zqdump's -f takes ("text", "jsonl", "csv",
   "html", "xlsx" where the library was built with the workbook writer,
   "plain"), the default first. */
ZQCONVERT_API const std::vector<std::pair<std::string, Format>> &formatNames();
/* The format of a name of formatNames(); none for another name. */
ZQCONVERT_API std::optional<Format> formatNamed(std::string_view name);
/* The extension of a format's files (".txt", ".jsonl", ".csv", ".html", ".xlsx";
   ".txt" for plain). */
ZQCONVERT_API const char *extensionOf(Format format);

/* ---- Sizes, time budgets, exit status ---------------------------------- */

/* "64M", "64MB", "64MiB", "1.5G", "512k", "100000": bytes, with an optional
   suffix of binary multiples (K, M, G, T, each also with B or iB), letter
   case ignored. False (and *bytes untouched) for anything else, negative or
   beyond 9e18 bytes. */
ZQCONVERT_API bool parseSize(std::string_view text, int64_t *bytes);

/* The time budget of a document of this many bytes when none is given:
   10 seconds and 2 more per MiB. Generous for a real document (the slowest
   format writes some megabytes a second), seconds for a hostile one of a few
   hundred kilobytes whose constructs cost time beyond their size. */
ZQCONVERT_API double defaultTimeout(int64_t bytes);

/* zqdump's exit status: every document read, one failed, a usage error. */
enum ExitStatus : int { kExitFine = 0, kExitFailed = 1, kExitUsage = 2 };

/* ---- Outputs ----------------------------------------------------------- */

/* A file's identity (device and inode), to refuse writing over an input. */
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &other) const {
        return device == other.device && inode == other.inode;
    }
};
/* The identity of an existing file; false when there is none. */
ZQCONVERT_API bool identityOf(const std::string &path, FileIdentity *identity);

/* Where a writer's bytes go: a descriptor (standard output), a file (-o
   FILE, a file of the output folder, opened on the first byte) or a text
   (tests), through one buffer. A failed write is kept with the system's
   reason and ends the writing; the writer's caller asks afterwards. */
class ZQCONVERT_API Output {
  public:
    /* An open descriptor, not closed by the output; name is for messages. */
    static std::unique_ptr<Output> toDescriptor(int descriptor, std::string name);
    /* A file at path, written under a temporary name in its folder (a new
       file, created with O_EXCL, never one that was there and never through
       a link) and renamed to path by commit(): a file half written (a full
       disk, a document that failed) never stands under the name, and a
       symbolic link planted at the name is replaced, never followed. The
       temporary file is made on the first byte (or by ensureOpen), so an
       output that gets nothing leaves nothing; without commit() it is
       removed. commit() refuses a path that is one of the inputs.
       What is at the path already decides the rest (link): a symbolic link
       there is replaced (Replace, the files of an output folder), refused
       (Refuse, for -o) or written through to where it leads (Follow, -o with
       --force). With Refuse and Follow, a device such as /dev/null or a pipe
       is written as it is. */
    enum class AtPath { Replace, Refuse, Follow };
    static std::unique_ptr<Output> toFile(std::string path,
                                          const std::vector<FileIdentity> *inputs,
                                          AtPath link = AtPath::Replace);
    /* An anonymous temporary file, copied out later with copyTo. */
    static std::unique_ptr<Output> toSpool();
    static std::unique_ptr<Output> toText(std::string *text);
    /* Each buffer-full handed to write as it fills (a host that streams
       the output on, such as the JavaScript package); write's false fails
       the output, whose failure then names it. ensureOpen() calls write once
       with no bytes, for an output made empty. path: the file the bytes are
       for, as path() says it (a reading process's file, which its parent
       writes); nothing is made there. */
    static std::unique_ptr<Output> toCallback(std::function<bool(std::string_view)> write,
                                              std::string name, std::string path = "");
    /* Removes a file's temporary file when it was not committed. */
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void write(std::string_view bytes) {
        if (bytes.empty()) return;
        if (used_ + bytes.size() > kBufferSize) drain();
        if (bytes.size() >= kBufferSize) {
            send(bytes.data(), bytes.size());
            return;
        }
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void put(char c) {
        if (used_ >= kBufferSize) drain();
        buffer_[used_++] = c;
    }
    /* Room for count bytes (at most kBufferSize) at the end of the buffer,
       for a writer that puts its bytes there itself; wrote(n) then keeps
       the first n of them. */
    char *room(size_t count) {
        if (used_ + count > kBufferSize) drain();
        return buffer_.get() + used_;
    }
    void wrote(size_t count) { used_ += count; }
    /* Makes the file now, empty as yet (for a file of no bytes). */
    bool ensureOpen();
    /* Hands the buffered bytes on; false once a write has failed. */
    bool flush();
    /* Flushes and closes a descriptor of its own (a file waits for
       commit() under its temporary name); false once a write has failed. */
    bool close();
    /* Closes, and puts a file in place under its name (nothing for a file
       that got no byte and was not made); false, with failure() saying why
       and the temporary file gone, when a write failed or the name is one of
       the inputs or cannot be taken. Other outputs: close(). */
    bool commit();
    /* A file not committed yet: its temporary file removed, nothing put in
       place. */
    void discard();
    /* Fails the output: nothing more is written, and failure() says why. */
    void refuse(const std::string &why) { fail(why); }
    bool failed() const { return !failure_.empty(); }
    /* "cannot write out/a.csv: No space left on device" */
    const std::string &failure() const { return failure_; }
    const std::string &name() const { return name_; }
    /* A file's path (empty for other outputs) and whether it was made. */
    const std::string &path() const { return path_; }
    bool made() const { return opened_; }
    bool wroteAnything() const { return written_ > 0 || used_ > 0; }
    /* The bytes taken so far, those still in the buffer included. */
    int64_t bytesWritten() const { return written_ + static_cast<int64_t>(used_); }
    /* A spool's bytes, written to another output. */
    bool copyTo(Output *other);
    /* A spool's descriptor, flushed, for the caller to keep (and close);
       the output writes no more. */
    int release();

    static constexpr size_t kBufferSize = 64 * 1024;

  private:
    Output() : buffer_(new char[kBufferSize]) {}
    void drain() {
        send(buffer_.get(), used_);
        used_ = 0;
    }
    void send(const char *data, size_t size);
    void fail(const std::string &why);
    bool openFile();

    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    int descriptor_ = -1;
    bool owned_ = false;
    bool opened_ = false;  // a file: made (or opened as it is)
    AtPath atPath_ = AtPath::Replace;
    std::string path_;          // a file's final name
    std::string temporary_;     // its temporary name until commit(); empty when written in place
    const std::vector<FileIdentity> *inputs_ = nullptr;
    std::string *text_ = nullptr;
    std::function<bool(std::string_view)> callback_;
    std::string name_;
    std::string failure_;
    int64_t written_ = 0;
};

/* ---- One document ------------------------------------------------------ */

struct Input {
    std::string path;   /* "-": standard input */
    std::string error;  /* set when the input itself cannot be used */
    /* The document's bytes, when they are in memory rather than in the file
       path: path is then only the document's name (the WebAssembly build,
       which has no files). */
    const std::string *bytes = nullptr;
    /* For "-": a descriptor of standard input's bytes in a file
       (spoolStandardInput); -1: the bytes given to runDocument. */
    int descriptor = -1;
    /* A document already open, read instead of path or bytes (its sheets
       anew, with its own options and its time budget from the start of this
       conversion): a program that keeps a document open converts it without
       reading its tables again. path is then only its name. */
    zqhost::Document *document = nullptr;
};

/* Copies what can be read from the descriptor (standard input) to an
   anonymous temporary file a piece at a time, so that none of it is held in
   memory, and returns that file's descriptor for Input::descriptor. -1 with
   *error set when it cannot be read ("cannot be read: Is a directory") or
   holds more than limit bytes, where the copy stops: by default the largest
   document the reader takes. */
ZQCONVERT_API int spoolStandardInput(int from, std::string *error,
                                     int64_t limit = zqhost::kLargestDocument);

/* Folders give their *.zqs files in name order (recursive: also those of the
   folders inside); a list file ("-": standard input) gives one input per
   line, blank lines and lines beginning with '#' left out, relative paths
   taken from the list file's folder. */
ZQCONVERT_API std::vector<Input> gatherInputs(const std::vector<std::string> &arguments,
                                              const std::vector<std::string> &listFiles,
                                              bool recursive);
/* A file-name stem per input, unique within the batch ("report", "report-2"). */
ZQCONVERT_API std::vector<std::string> uniqueStems(const std::vector<Input> &inputs);
/* The identities of the inputs that are files, which no output may be. */
ZQCONVERT_API std::vector<FileIdentity> inputIdentities(const std::vector<Input> &inputs);

/* What bounds the writers that hold rows. */
struct WriterLimits {
    /* The grid formats' look-ahead: column count and widths come from the
       first rows with text. */
    int32_t lookAheadRows = 1000;
    int32_t htmlMaxRows = 10000; /* 0: every row */
    /* The cells a whole page shows, over all its sheets (0: every one): a
       browser's time to open a page grows with its cells, some 3 seconds
       for 50,000 in headless Chromium. */
    int64_t htmlMaxPageCells = 50000;
    /* Rows held above a title row further down; beyond it they wait in a
       temporary file. */
    int64_t mostHeldBytes = int64_t{32} << 20;
};

/* What CSV fields hold: the display texts, or the stored values (numbers
   at full precision, ISO 8601 dates and times, TRUE and FALSE, texts). */
enum class CsvValues { Text, Typed };

struct RunSettings : WriterLimits {
    Format format = Format::Text;
    CsvValues csvValues = CsvValues::Text;
    bool list = false;
    /* A description of each document (describeDocument) instead of its
       records: text, or a JSON line with Format::Jsonl. */
    bool info = false;
    bool readSheets = false; /* with info: read every sheet to count its cells */
    std::vector<std::string> sheets; /* names or numbers from 1; empty: every sheet */
    std::string outputDir;           /* empty: everything to the main output */
    std::string extractDir;          /* empty: objects are not written out */
    std::optional<std::string> linkedRoot;
    /* The reader's blocks and what the writer holds together; 0: none. */
    int64_t maxMemory = zqhost::DocumentOptions::kDefaultMaxMemory;
    double timeoutSeconds = -1; /* per document; 0: none; -1: defaultTimeout of its size */
    /* Threads that read one document's sheets at once (text, JSON lines, and
       CSV into an output folder): each opens the document itself (a scan of
       its own, all at the same time) and reads its share of the sheets; the
       output is the same, in sheet order. runBatch sets it from the threads
       its documents leave over. */
    size_t sheetThreads = 1;
    /* Only the files written are printed (--extract-objects without a format). */
    bool onlyExtract = false;
    /* Every warning of a document (cut short inside a line, long lines cut,
       cells left out, refused links, ...) fails it, as an error. */
    bool strict = false;
    std::vector<FileIdentity> inputs; /* never written over */
};

/* How far a document's reading has come, for a progress display in another
   thread. */
struct ReadProgress {
    std::atomic<int64_t> position{0}; /* bytes of the document read */
    std::atomic<int64_t> size{0};     /* its size, 0 when not known */
};

struct DocumentResult {
    std::string name; /* as messages name the document ("standard input" for "-") */
    std::string path; /* as the input names it ("-" for standard input) */
    bool failed = false;
    bool usageError = false; /* the settings ask for what this document cannot give */
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> written; /* files written beside the main output (objects) */
    /* The files put in place in the output folders (--output-dir,
       --extract-objects): all of the document's, or none when it failed. */
    size_t files = 0;
    /* The kind of the first error (zqhost::errorKindName; "unreadable" for an
       input that cannot be used, "unwritable" for an output file that cannot
       be written), the sheets begun and the cell records pulled. */
    std::string errorKind;
    int sheets = 0;
    int64_t cells = 0;
    /* The bytes after the document's last line end, which were not read:
       not 0 when it was cut inside a line (a warning says so). */
    int64_t truncatedBytes = 0;
    bool truncated = false;
    int64_t objects = 0;     /* graphic object records pulled */
    double seconds = 0;      /* the document's time, from its open to its last byte written */
    int64_t inputBytes = 0;  /* the document's size */
    int64_t outputBytes = 0; /* what it wrote: its main output, its files, its objects' files */
};

/* ---- A status per document ---------------------------------------------- */

/* A document's status as one JSON object on a line of its own, line end
   included (docs/zqdump-status.schema.json): path, ok, error (the kind of
   the first error, "" when none), message (the errors joined by "; "),
   sheets, cells, objects, seconds, input_bytes, output_bytes, warnings. The
   same fields, under the same names, as the status frame of
   zqread.dask.convert. */
ZQCONVERT_API std::string statusLine(const DocumentResult &result);
/* The member names of a status line, in order. */
ZQCONVERT_API const std::vector<std::string> &statusFields();
/* What a status file says is done: the path of every line whose "ok" is
   true, added to *done. Lines that are no status line (a line cut short
   when the run that wrote it was killed) are counted in *others. False with
   *error set when the file cannot be read. */
ZQCONVERT_API bool readDone(const std::string &path, std::vector<std::string> *done,
                            size_t *others, std::string *error);
/* The inputs whose path is not among done, in their order. Paths are
   compared as status lines write them, "./a.zqs" and "a.zqs" alike. */
ZQCONVERT_API std::vector<Input> withoutDone(const std::vector<Input> &inputs,
                                             const std::vector<std::string> &done);

/* Converts one document: the main output (standard output, -o, a spool)
   takes what is not written into settings.outputDir; mainOutput may be null
   when outputDir is given. standardInput: the bytes of standard input, read
   for the input "-". progress, when given, follows the reading. */
ZQCONVERT_API DocumentResult runDocument(const zqhost::Reader &reader, const Input &input,
                                         const std::string &stem, const RunSettings &settings,
                                         const std::string *standardInput,
                                         Output *mainOutput = nullptr,
                                         ReadProgress *progress = nullptr);

/* ---- Describing a document --------------------------------------------- */

/* What zqdump --info says of a document, as text or (json) as its JSON line
   (type "info", docs/zqdump-jsonl.schema.json), line end included: the
   first line's version and encoding, the size, the sheets with their grid
   size, title and hidden rows and columns, objects by kind and default font,
   and the warnings (scan stopped early, long lines, refused links). This
   reads each sheet only up to its first cell, which costs little beside the
   document's open. Counting cells and format-only cells and collecting the
   typefaces and colours the cells use needs every cell: readSheets reads
   every sheet to its end for those. No sheet of the document may be open. */
ZQCONVERT_API std::string describeDocument(zqhost::Document &document, bool readSheets,
                                           bool json);

/* ---- Reading in a child process ------------------------------------------ */

/* Whether this build can read in child processes (it has libseccomp). */
ZQCONVERT_API bool isolationAvailable();

class DocumentFiles;

/* A child process, forked from this one, that reads documents for it one
   after another: each within an address-space limit (the settings'
   maxMemory and 128 MiB of room), a CPU limit of the document's time budget
   (RunSettings::timeoutSeconds, or defaultTimeout of its size) and a seccomp
   filter that lets it read files it opens read-only, use memory, and write
   to its socket to this process, nothing else (no open for writing, no exec,
   no sockets, no ptrace, no signals to others). It sends what it would
   write; this process writes the outputs. A child that crashes, is killed or
   runs over a limit is reported with its own error kind ("crashed",
   "timed-out"; running out of memory is "out-of-memory") and replaced for
   the next document. Linked objects are opened by the child, read-only,
   under the same path policy as in one process.

   Made without a child; the first document (or start) forks it, from the
   calling thread. keepDescriptors: descriptors the child keeps open (an
   Input's descriptor); it closes every other one. One document at a time:
   a reader is used by one thread at a time. */
class ZQCONVERT_API IsolatedReader {
  public:
    explicit IsolatedReader(const zqhost::Reader &reader, std::vector<int> keepDescriptors = {});
    ~IsolatedReader();
    IsolatedReader(const IsolatedReader &) = delete;
    IsolatedReader &operator=(const IsolatedReader &) = delete;

    /* Forks the child now (a batch does so before its threads start);
       false with *error set when it cannot. */
    bool start(int64_t maxMemory, std::string *error);
    /* The child's process id, -1 when there is none. */
    pid_t child() const;
    /* As runDocument, read in the child. */
    DocumentResult runDocument(const Input &input, const std::string &stem,
                               const RunSettings &settings, const std::string *standardInput,
                               Output *mainOutput = nullptr);
    /* The conversion alone, the files waiting in files (finishDocument puts
       them in place): what a batch calls. */
    DocumentResult convert(const Input &input, const std::string &stem,
                           const RunSettings &settings, const std::string *standardInput,
                           Output *mainOutput, DocumentFiles *files);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/* ---- A batch ----------------------------------------------------------- */

/* The one-line progress display: documents done, bytes read, rate, time
   left. */
struct ProgressState {
    size_t done = 0;
    size_t total = 0;
    size_t failed = 0;
    int64_t bytes = 0;
    int64_t totalBytes = 0; /* 0: not known; the bar then counts documents */
    double elapsedSeconds = 0;
};
/* "[##########....................] 3/9 documents, 1 failed, 1.2/3.6 MB,
   0.8 MB/s, 0:02, 0:04 left": the line without its carriage return. */
ZQCONVERT_API std::string progressLine(const ProgressState &state);

/* The summary line of a batch: "3 documents read, 1 failed". */
ZQCONVERT_API std::string summaryLine(size_t documents, size_t failed);

/* A bar redrawn in place on a terminal (a descriptor), messages printed
   above it, each prefixed with the program's name. Disabled, it prints the
   messages alone. */
class ZQCONVERT_API ProgressBar {
  public:
    ProgressBar(bool enabled, int descriptor, std::string program, size_t total,
                int64_t totalBytes);
    void update(size_t done, size_t failed, int64_t bytes);
    void message(const std::string &text);
    void finish();

  private:
    void clear();
    void draw();
    bool enabled_;
    int descriptor_;
    std::string program_;
    ProgressState state_;
    double start_;
};

struct BatchSettings {
    RunSettings run;
    size_t jobs = 1; /* documents read at once; 0: one per processor */
    bool quiet = false;     /* no warnings (errors are still given) */
    bool progress = false;  /* a bar on the descriptor of messages */
    int messages = 2;       /* where messages and the bar go (standard error) */
    /* When given, each document's status line is written here as the
       document is done, in batch order, flushed at once. */
    Output *status = nullptr;
    /* Each document read in a child process (IsolatedReader), one child per
       job, reused from document to document. */
    bool isolate = false;
    std::string program = "zqdump";
};

struct BatchSummary {
    size_t documents = 0;
    size_t failed = 0;
    size_t files = 0;       /* files written into output folders */
    bool usageError = false;
    bool outputFailed = false; /* the main output or the status could not be written (message given) */
    int exitStatus() const {
        if (usageError) return kExitUsage;
        return failed > 0 || outputFailed ? kExitFailed : kExitFine;
    }
};

/* Converts every input, settings.jobs at a time, into out (standard output
   or -o) and the output folder, in batch order, as zqdump does: each
   document's messages and warnings go to settings.messages as they are
   done; the summary line is left to the caller. standardInput holds the
   bytes of standard input when an input is "-". out is closed at the end. */
ZQCONVERT_API BatchSummary runBatch(const zqhost::Reader &reader, const std::vector<Input> &inputs,
                                    const BatchSettings &settings, Output *out,
                                    const std::string *standardInput);

/* Document bytes as UTF-8 (valid UTF-8 as it is, any other text read as
   Latin-1) with every control character written as \xHH, for whatever goes
   to a terminal or to standard error: no escape sequence of a document
   reaches the terminal. */
ZQCONVERT_API std::string printable(const std::string &bytes);

/* The version of the library, "1.0.0". */
ZQCONVERT_API const char *version();

}  // namespace zqconvert

#endif
