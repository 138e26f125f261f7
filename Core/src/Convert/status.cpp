// The status line of a document (zqdump --status, the rows of the Dask
// status frame) and the reading of an earlier status file for --skip-done.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "text_utils.h"
#include "zqread/convert.h"

namespace zqconvert {

namespace {

using Json = nlohmann::ordered_json;

std::string normal(const std::string &path) {
    return std::filesystem::path(path).lexically_normal().string();
}

std::string joined(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

}  // namespace

const std::vector<std::string> &statusFields() {
    static const std::vector<std::string> fields = {
        "path",    "ok",          "error",        "message", "sheets",  "cells",
        "objects", "seconds",     "input_bytes",  "output_bytes", "warnings"};
    return fields;
}

std::string statusLine(const DocumentResult &result) {
    Json line;
    line["path"] = toUtf8(result.path);
    line["ok"] = !result.failed;
    // Every failure has a kind: the settings asking what the document
    // cannot give is "usage"; a failure of no kind the library names, "failed".
    std::string kind = result.errorKind;
    if (kind.empty()) kind = result.usageError ? "usage" : "failed";
    line["error"] = result.failed ? kind : std::string();
    line["message"] = toUtf8(joined(result.errors));
    line["sheets"] = result.sheets;
    line["cells"] = result.cells;
    line["objects"] = result.objects;
    // Microseconds are what a clock of this kind can say.
    line["seconds"] = static_cast<double>(static_cast<int64_t>(result.seconds * 1e6 + 0.5)) / 1e6;
    line["input_bytes"] = result.inputBytes;
    line["output_bytes"] = result.outputBytes;
    Json warnings = Json::array();
    for (const std::string &warning : result.warnings) warnings.push_back(toUtf8(warning));
    line["warnings"] = std::move(warnings);
    return line.dump() + "\n";
}

bool readDone(const std::string &path, std::vector<std::string> *done, size_t *others,
              std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const Json status = Json::parse(line, nullptr, false);
        if (status.is_discarded() || !status.is_object() || !status.contains("path") ||
            !status["path"].is_string() || !status.contains("ok") || !status["ok"].is_boolean()) {
            ++*others;
            continue;
        }
        if (status["ok"].get<bool>()) done->push_back(status["path"].get<std::string>());
    }
    if (in.bad()) {
        *error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<Input> withoutDone(const std::vector<Input> &inputs,
                               const std::vector<std::string> &done) {
    std::set<std::string> finished;
    for (const std::string &path : done) finished.insert(normal(path));
    std::vector<Input> left;
    for (const Input &input : inputs)
        if (!input.error.empty() || finished.count(normal(toUtf8(input.path))) == 0)
            left.push_back(input);
    return left;
}

}  // namespace zqconvert
