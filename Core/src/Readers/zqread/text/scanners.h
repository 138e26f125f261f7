// Token scanners over a NUL-terminated line. Cursor scanners move the cursor
// in place; callers chain them and rely on where each one stops.
#ifndef ZQREAD_SCANNERS_H
#define ZQREAD_SCANNERS_H

#include <stdint.h>

namespace zq {

// One or two letters (bytes 0x41..0x7A) as a column or plane number, A = 1,
// AA = 27; -1 at the end of the text or for a run of another length.
int32_t scanColumnLetters(char **cursor);
// A run of decimal digits; 0 without digits, -1 at the end of the text.
// Values beyond int32 saturate at INT32_MAX.
int32_t scanInteger(char **cursor);
// A column-width item such as A:120; false at the end of the text.
bool scanColumnItem(char **cursor, int32_t *column, int32_t *value);
// A row-height item such as 12:300 from position *index; false at the end.
bool scanNumberPair(char *buffer, int32_t *index, int32_t *first, int32_t *second);

// The sheet of a cell address such as B!C7: skips blanks and LFs; when a "!"
// stands inside the address token (up to the next blank), returns the value of
// the letters in front of it and leaves the cursor behind the "!"; otherwise
// returns 1 (the first sheet) with the cursor on the address.
int32_t scanSheetPrefix(char **cursor);

// A whole cell address: scanSheetPrefix, scanColumnLetters and scanInteger in
// turn, with the same results and the cursor where the last of them leaves it.
// The common address (letters, digits, then a blank or the end) is read in
// one pass: then the result is true and the cursor has moved over no blank.
bool scanCellAddress(char **cursor, int32_t *sheet, int32_t *column, int32_t *row);

inline bool isBlankOrLineFeed(char c) { return c == ' ' || c == '\n'; }

}  // namespace zq

#endif
