// A batch of documents: the inputs the command line names (documents,
// folders of documents, list files), a file-name stem per document, and the
// run of one document into its outputs.
#ifndef ZQDUMP_BATCH_H
#define ZQDUMP_BATCH_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Host/api.h"

namespace zqdump {

enum class Format { Text, Jsonl, Csv, Html, Xlsx };

struct Input {
    std::string path;   // "-": standard input
    std::string error;  // set when the input itself cannot be used
};

// Folders give their *.zqs files in name order (recursive: also those of the
// folders inside); a list file gives one input per line, blank lines and
// lines beginning with '#' left out.
std::vector<Input> gatherInputs(const std::vector<std::string> &arguments,
                                const std::vector<std::string> &listFiles, bool recursive);

// A file-name stem per input, unique within the batch ("report", "report-2").
std::vector<std::string> uniqueStems(const std::vector<Input> &inputs);

struct RunSettings {
    Format format = Format::Text;
    bool list = false;
    std::vector<std::string> sheets;
    std::string outputDir;   // empty: everything to the main output
    std::string outputFile;  // a workbook's file (-o); empty: to the main output
    std::string extractDir;  // empty: objects are not written out
    std::optional<std::string> linkedRoot;
    int64_t maxMemory = 0;
};

struct DocumentResult {
    std::string name;
    bool failed = false;
    bool usageError = false;  // the command line asks for what this document cannot give
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::string mainOutput;  // for standard output or -o, in batch order
    // What was read, for callers that report per document: the kind of the
    // first error (errorKindName; "unreadable" for an input that cannot be
    // used, "unwritable" for an output file that cannot be written), the
    // sheets begun and the cell records pulled.
    std::string errorKind;
    int sheets = 0;
    int64_t cells = 0;
};

// standardInput: the bytes of standard input, for the input "-".
DocumentResult runDocument(const zqhost::Reader &reader, const Input &input,
                           const std::string &stem, const RunSettings &settings,
                           const std::string *standardInput);

}  // namespace zqdump

#endif
