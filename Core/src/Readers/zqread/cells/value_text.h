// Raw cell values to display text.
#ifndef ZQREAD_VALUE_TEXT_H
#define ZQREAD_VALUE_TEXT_H

#include "../internal.h"
#include "../text/calendar.h"

namespace zq {

// Raw values to display text, from the value, its number-format type,
// precision and date form alone: nothing here reads, allocates or calls the
// host.

// The text buffer every formatted value is written into.
constexpr int32_t kValueTextCapacity = kLongLineCapacity;

// The display text of value, written to text (kValueTextCapacity bytes, cut
// to fit); returns its length. value may be written to (the blank behind a
// number's token ends it). *complete is false when a quoted string is not
// closed on its line: it goes on in the lines that follow.
int32_t formatValueText(char *value, int32_t type, int32_t precision, int32_t dateForm, char *text,
                        bool *complete);
// A continuation line of a label or quoted string, unescaped in place. True
// when the string ends in it; *piece is what it adds to the text (the line
// without its first character, the continuation mark).
bool unescapeContinuation(char *line, int32_t type, const char **piece);
// text stands in a buffer of kLongLineCapacity bytes; the result is cut to
// fit it.
void insertThousandsSeparators(char *text);
// The same for a buffer of capacity bytes.
void insertThousandsSeparators(char *text, int32_t capacity);
int32_t unescapeCellString(char *text, int32_t type);

}  // namespace zq

#endif
