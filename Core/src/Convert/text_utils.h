// Text helpers shared by the output formats: cell bytes as UTF-8, display
// widths, escaping, and file-name parts.
#ifndef ZQCONVERT_TEXT_UTILS_H
#define ZQCONVERT_TEXT_UTILS_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "zqread/convert.h"

namespace zqconvert {

// Bytes put one run after another into a block of their own, which keeps its
// room when emptied: what a writer builds a line or a row in, with nothing
// allocated once the room is there.
class ByteRun {
  public:
    const char *data() const { return data_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(data_.get(), size_); }
    void clear() { size_ = 0; }
    // Room for count more bytes: where they go; wrote(count) keeps them.
    char *room(size_t count) {
        if (size_ + count > capacity_) grow(size_ + count);
        return data_.get() + size_;
    }
    void wrote(size_t count) { size_ += count; }
    void reserve(size_t count) {
        if (count > capacity_) grow(count);
    }
    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        size_ += bytes.size();
    }

  private:
    void grow(size_t need);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Document text is bytes in the document's own encoding. Valid UTF-8 stays as
// it is; any other text is read as Latin-1, so every byte shows as a character.
std::string toUtf8(std::string_view bytes);
// The same without a copy when the bytes are UTF-8 already: either bytes or
// *scratch, which holds the converted text.
const std::string &utf8Of(const std::string &bytes, std::string *scratch);
std::string_view utf8Of(std::string_view bytes, std::string *scratch);
// The bytes as UTF-8 into *out, which keeps its room.
void assignUtf8(std::string_view bytes, std::string *out);
bool isUtf8(std::string_view bytes);

// Characters of a UTF-8 text (code points; every code point counts one).
size_t displayWidth(std::string_view utf8);
// At most width characters; a cut text ends with "…" within the width.
std::string fitWidth(const std::string &utf8, size_t width);
// Control characters (line breaks, tabs, and the C1 controls U+0080 to
// U+009F) become blanks, for one-line displays.
std::string oneLine(std::string_view utf8);

// Whether a display text reads as a number ("$-1,234.50", "12.5%", "1.2E+03"),
// which a grid shows right-aligned unless the cell says otherwise.
bool looksNumeric(const std::string &text);

// A double in its shortest form that reads back as the same double, laid
// out as std::to_chars lays it out with no format given (fixed or
// scientific, whichever is shorter, fixed on a tie): "0.1", "1e+15",
// "12345678901234568". Made with fmt, since the WebAssembly build's C++
// library has no floating-point to_chars.
std::string shortestNumber(double value);

std::string htmlEscape(const std::string &utf8);
// One RFC 4180 field: quoted when it holds a comma, a quote, CR or LF.
std::string csvField(const std::string &utf8);
// A file-name part: the text as UTF-8 with what file systems refuse or
// shells trip over ('/', '\\', control characters, ':*?"<>|', blanks)
// replaced, runs of them by one '_', and so are the ASCII characters of
// alsoReplaced; at most 60 bytes, cut between characters; no leading '.';
// fallback when nothing is left.
std::string fileNamePart(const std::string &text, const std::string &fallback,
                         std::string_view alsoReplaced = {});

}  // namespace zqconvert

#endif
