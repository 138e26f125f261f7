// Fuzz target: the format-code decoders and the value formatter called
// directly, as the cell emitter calls them, on a hand-built document (no
// stream, sheet or callback: the decoders compute from the code and the
// tables alone); then the formatter once more with a number-format type, precision
// and date form taken straight from the input, so that every combination is
// reached, also those no format code produces.
//
// Input: 8 bytes of settings, then the cell line up to its first LF (at most
// 199 characters, as the line reader delivers it), then the lines that follow
// it in the stream, where a string value finds its continuation lines.
//   0     number-format type, signed byte
//   1, 2  precision, signed 16 bits, low byte first
//   3     date form, signed byte
//   4     document default format type (mod 30); 5 its precision (signed);
//   6     its date form (signed)
//   7     bit 0: decoding inside the attribute table; bit 1: no colour map;
//         bit 2: no typeface table; bit 3: decoder preset precision 10
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Host/environment.h"
#include "Readers/zqread/cells/format_codes.h"
#include "Readers/zqread/cells/value_text.h"
#include "Readers/zqread/text/cell_value.h"
#include "Readers/zqread/document/document_scan.h"
#include "Readers/zqread/interface/document_lifecycle.h"
#include "Readers/zqread/internal.h"
#include "Readers/zqread/services/host_services.h"
#include "Readers/zqread/text/numbers.h"

namespace {

constexpr size_t kSettings = 8;

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "value format: %s\n", what);
    std::abort();
}

int8_t signedByte(uint8_t b) { return static_cast<int8_t>(b); }

// The document tables the decoders look colours and faces up in, as the
// document scan would have left them.
void fillDocument(DocumentContext *document, HostEnvironment *environment,
                  const uint8_t *settings) {
    zq::applyScanDefaults(document);
    document->defaultFormatType = settings[4] % 30;
    document->defaultPrecision = signedByte(settings[5]);
    document->defaultDateForm = signedByte(settings[6]);
    document->defaultFont.size = 10;
    if ((settings[7] & 2u) == 0) {
        auto *map =
            static_cast<zq::ColourMap *>(zq::hostCalloc(environment, 1, sizeof(zq::ColourMap)));
        if (map == nullptr) broken("no memory for the colour map");
        map->count = 16;
        for (int i = 0; i < map->count; ++i) {
            map->entries[i][0] = static_cast<uint8_t>(i * 16);
            map->entries[i][1] = static_cast<uint8_t>(255 - i * 16);
            map->entries[i][2] = static_cast<uint8_t>(i * 7);
        }
        document->colourMaps.maps = map;
        document->colourMaps.count = 1;
    }
    if ((settings[7] & 4u) == 0) {
        const char *faces[] = {"Arial", "Courier New", "",
                               "A face name longer than thirty-one characters"};
        for (const char *face : faces) {
            const size_t length = std::strlen(face);
            auto *copy =
                static_cast<char *>(zq::hostAlloc(environment, static_cast<int64_t>(length) + 1));
            if (copy == nullptr) broken("no memory for a typeface");
            std::memcpy(copy, face, length + 1);
            document->typefaces.names[document->typefaces.count++] = copy;
        }
    }
}

// The value of a cell line: behind the format code's first blank comes the
// address token, and the value begins one character behind its end.
char *valueOf(char *code) {
    char *p = std::strchr(code, ' ');
    if (p == nullptr) return code + std::strlen(code);
    ++p;
    while (*p != ' ' && *p != '\0') ++p;
    return *p == '\0' ? p : p + 1;
}

// The value's text, then its continuation lines as the cell records take
// them: each line of the rest (cut to the line reader's 512 bytes) while the
// string goes on.
void formatWithContinuations(char *value, int32_t type, int32_t precision, int32_t dateForm,
                             const std::string &rest) {
    char text[zq::kValueTextCapacity];
    bool complete = true;
    const int32_t length = zq::formatValueText(value, type, precision, dateForm, text, &complete);
    if (length < 0 || length >= zq::kValueTextCapacity || text[length] != '\0' ||
        std::strlen(text) != static_cast<size_t>(length))
        broken("formatted text longer than its buffer or not terminated");
    if (type != zq::FORMAT_TEXT && type != zq::FORMAT_QUOTED) return;
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        std::string piece =
            rest.substr(start, std::min<size_t>(end - start, zq::kLongLineCapacity - 1));
        if (complete && !(type == zq::FORMAT_TEXT && !piece.empty() && piece[0] == ' ')) return;
        char line[zq::kLongLineCapacity] = {};
        std::memcpy(line, piece.data(), piece.size());
        const char *shown = nullptr;
        complete = zq::unescapeContinuation(line, type, &shown);
        if (shown < line || shown > line + piece.size())
            broken("continuation piece outside its line");
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kSettings) return 0;
    const uint8_t *settings = data;
    const char *rest = reinterpret_cast<const char *>(data + kSettings);
    const size_t restSize = size - kSettings;
    const void *lineFeed = std::memchr(rest, '\n', restSize);
    size_t lineLength = lineFeed != nullptr
                            ? static_cast<size_t>(static_cast<const char *>(lineFeed) - rest)
                            : restSize;
    const size_t continuationStart = lineFeed != nullptr ? lineLength + 1 : restSize;
    if (lineLength > static_cast<size_t>(zq::kLineCapacity - 2)) lineLength = zq::kLineCapacity - 2;
    const std::string continuations(rest + continuationStart, restSize - continuationStart);

    zqhost::Environment env;
    DocumentContext *document = zq::createDocument(0, 0, nullptr, env.host(), 0, 0);
    if (document == nullptr) broken("no document context");
    fillDocument(document, env.host(), settings);
    const zq::CodeSource source =
        (settings[7] & 1u) != 0 ? zq::CodeSource::AttributeTable : zq::CodeSource::CellLine;

    char line[zq::kLineCapacity] = {};
    std::memcpy(line, rest, lineLength);
    char *code = std::strchr(line, '(');
    if (code == nullptr) code = line;

    // The order of the cell emitter.
    const zq::FormatCodeParts parts =
        zq::findFormatCodeParts(code, static_cast<int32_t>(zq::kLineCapacity - (code - line)));
    ShadingSpec shading{};
    zq::decodeShading(document, parts, &shading);
    zq::BorderSpec borders{};
    zq::decodeBorders(document, parts, &borders);
    int32_t type = 0;
    int32_t precision = (settings[7] & 8u) != 0 ? 10 : 0;
    int32_t dateForm = 0;
    zq::decodeNumberFormat(document, code, source, &type, &precision, &dateForm);
    uint16_t flags = 0;
    zq::decodeAlignment(document, parts, &flags, type);
    FontSpec font = document->defaultFont;
    int32_t backColour = document->defaultBackColour;
    int32_t textColour = document->defaultTextColour;
    zq::decodeFontAttributes(document, parts, &font, &backColour, &textColour, &flags);
    if (std::memchr(font.face, 0, sizeof(font.face)) == nullptr) broken("font face not terminated");

    char saved[zq::kLineCapacity];
    std::memcpy(saved, line, sizeof(saved));
    formatWithContinuations(valueOf(code), type, precision, dateForm, continuations);

    std::memcpy(line, saved, sizeof(saved));
    const int32_t anyType = signedByte(settings[0]);
    const int32_t anyPrecision = static_cast<int16_t>(settings[1] | (settings[2] << 8));
    formatWithContinuations(valueOf(code), anyType, anyPrecision, signedByte(settings[3]),
                            continuations);

    // The helpers on a text of their own.
    char work[zq::kLongLineCapacity] = {};
    std::memcpy(work, saved, sizeof(saved));
    zq::insertThousandsSeparators(work);
    if (std::memchr(work, 0, sizeof(work)) == nullptr) broken("separated text not terminated");
    std::memcpy(work, saved, sizeof(saved));
    zq::unescapeCellString(work, zq::FORMAT_QUOTED);
    std::memcpy(work, saved, sizeof(saved));
    int16_t year = 0, month = 0, day = 0;
    zq::splitDateSerial(work, zq::decimalToDouble(saved), &year, &month, &day);
    zq::splitTimeOfDay(zq::decimalToDouble(saved), &year, &month, &day);

    // The line read for its stored value, as a host reads it, with the
    // document's default for "DN": what it gives must be a value of its kind.
    std::memcpy(line, saved, sizeof(saved));
    zq::StoredValue stored;
    const zq::NumberFormat documentDefault{document->defaultFormatType, document->defaultPrecision,
                                           document->defaultDateForm};
    if (zq::readStoredValue(line, documentDefault, &stored)) {
        const bool dated = stored.kind == zq::StoredKind::Date || stored.kind == zq::StoredKind::DateTime;
        if (dated && !zq::isCalendarDay(stored.year, stored.month, stored.day))
            broken("a stored date that is no day");
        const bool timed = stored.kind == zq::StoredKind::Time || stored.kind == zq::StoredKind::DateTime;
        if (timed && (stored.hours < 0 || stored.hours > 23 || stored.minutes < 0 ||
                      stored.minutes > 59 || stored.seconds < 0 || stored.seconds > 59))
            broken("a stored time that is no time of day");
    }

    zq::destroyDocument(document);
    if (env.stats().liveBlocks != 0) broken("blocks left after the document was destroyed");
    return 0;
}
