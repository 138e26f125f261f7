// A batch of documents: the inputs the command line names (documents,
// folders of documents, list files), a file-name stem per document, and the
// run of one document into its outputs.
#ifndef ZQDUMP_BATCH_H
#define ZQDUMP_BATCH_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats.h"
#include "output.h"
#include "reading.h"
#include "zqread/host.h"

namespace zqdump {

struct Input {
    std::string path;   // "-": standard input
    std::string error;  // set when the input itself cannot be used
};

// Folders give their *.zqs files in name order (recursive: also those of the
// folders inside); a list file ("-": standard input) gives one input per
// line, blank lines and lines beginning with '#' left out, relative paths
// taken from the list file's folder.
std::vector<Input> gatherInputs(const std::vector<std::string> &arguments,
                                const std::vector<std::string> &listFiles, bool recursive);

// The time budget of a document of this many bytes when none is given:
// generous for a real document (the slowest output format writes some
// megabytes a second), seconds for a hostile one of a few hundred kilobytes
// whose constructs cost time beyond their size.
double defaultTimeout(int64_t bytes);

// A file-name stem per input, unique within the batch ("report", "report-2").
std::vector<std::string> uniqueStems(const std::vector<Input> &inputs);

// The identities of the inputs that are files, which no output may be.
std::vector<FileIdentity> inputIdentities(const std::vector<Input> &inputs);

struct RunSettings : WriterLimits {
    Format format = Format::Text;
    bool list = false;
    std::vector<std::string> sheets;
    std::string outputDir;   // empty: everything to the main output
    std::string extractDir;  // empty: objects are not written out
    std::optional<std::string> linkedRoot;
    // The reader's blocks and the tool's held rows together; 0: none.
    int64_t maxMemory = zqhost::DocumentOptions::kDefaultMaxMemory;
    double timeoutSeconds = -1;  // per document; 0: none; -1: defaultTimeout of its size
    // Only the files written are printed (--extract-objects without a format).
    bool onlyExtract = false;
    std::vector<FileIdentity> inputs;  // never written over
};

struct DocumentResult {
    std::string name;
    bool failed = false;
    bool usageError = false;  // the command line asks for what this document cannot give
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> written;  // files written beside the main output (objects)
    // What was read, for callers that report per document: the kind of the
    // first error (errorKindName; "unreadable" for an input that cannot be
    // used, "unwritable" for an output file that cannot be written), the
    // sheets begun and the cell records pulled.
    std::string errorKind;
    int sheets = 0;
    int64_t cells = 0;
};

// Converts one document: the main output (standard output, -o, a spool)
// takes what is not written into settings.outputDir; mainOutput may be null
// when outputDir is given. Prints nothing. standardInput: the bytes of
// standard input, for the input "-". progress, when given, follows the
// reading.
DocumentResult runDocument(const zqhost::Reader &reader, const Input &input,
                           const std::string &stem, const RunSettings &settings,
                           const std::string *standardInput, Output *mainOutput = nullptr,
                           ReadProgress *progress = nullptr);

}  // namespace zqdump

#endif
