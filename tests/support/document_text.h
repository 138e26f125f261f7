// Small documents for the document-scan tests: a signature line and a body of
// lines, the stream offsets of lines within them, and colours as the first
// colour map yields them.
#ifndef ZQ_TESTS_DOCUMENT_TEXT_H
#define ZQ_TESTS_DOCUMENT_TEXT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zqtest {

inline const std::string kDocumentHead = "*BEGIN SPREADSHEETS VERSION=4400000 ENCODING=ASCII\n";

// The signature line followed by each line and a LF.
inline std::string documentOf(const std::vector<std::string> &lines) {
    std::string text = kDocumentHead;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

// Stream offset of the occurrence-th line (from 1) that equals line; -1 when
// there is none.
inline int32_t lineOffset(const std::string &text, const std::string &line, int occurrence = 1) {
    size_t start = 0;
    int seen = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string candidate = text.substr(start, end - start);
        if (!candidate.empty() && candidate.back() == '\r') candidate.pop_back();
        if (candidate == line && ++seen == occurrence) return static_cast<int32_t>(start);
        start = end + 1;
    }
    return -1;
}

inline int32_t rgb(int red, int green, int blue) { return red | (green << 8) | (blue << 16); }

}  // namespace zqtest

#endif
