// What the host sees of the lines the module reads, through the stream it
// lends: the module's line reader asks for the stream's position before
// every line, and among a sheet's cell lines it seeks only to put the stream
// back behind the continuation lines of a string. So the line a cell record
// came from is the one begun at the last position asked for, when no seek
// came after it; the stream still holds its bytes, and the host reads the
// cell's stored value from them without reading the document again.
#ifndef ZQHOST_LINE_TAP_H
#define ZQHOST_LINE_TAP_H

#include <cstdint>

#include "Readers/zqread/text/number_format.h"

namespace zqhost {

class LineTap {
  public:
    // The stream's own copy of bytes it has served: the bytes from..to into
    // out (at most capacity of them), their count, or -1 when it no longer
    // holds them all.
    using CopyHeld = int32_t (*)(const void *stream, int64_t from, int64_t to, char *out,
                                 int32_t capacity);
    LineTap(CopyHeld copy, const void *stream) : copy_(copy), stream_(stream) {}

    // From the stream's tell and seek.
    void told(int64_t position) {
        if (watching_) watchLine(position);
        start_ = position;
        sought_ = false;
    }
    void sought() { sought_ = true; }

    // Where the last line began (-1 before any), and whether the stream was
    // sought since.
    int64_t lineStart() const { return start_; }
    bool soughtSinceLine() const { return sought_; }
    // The line the module read from the last position asked for up to
    // position, as its line reader left it (NUL-terminated in out, which
    // holds zq::kLineCapacity bytes): its length, or -1 when the stream was
    // sought since, the bytes are no line of the reader's, or they are gone.
    int32_t lastLine(int64_t position, char *out) const;

    // While the document is scanned: the default format ("DN") that the
    // first line of each attribute table gives, as the module decodes it.
    void watchDefaultFormat();
    zq::NumberFormat stopWatching();

  private:
    void watchLine(int64_t position);

    CopyHeld copy_;
    const void *stream_;
    int64_t start_ = -1;
    bool sought_ = false;
    bool watching_ = false;
    bool tableOpened_ = false;  // the line before was "Attr Table Start"
    zq::NumberFormat defaultFormat_ = zq::kScanDefaultFormat;
};

}  // namespace zqhost

#endif
