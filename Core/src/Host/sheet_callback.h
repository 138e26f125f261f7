// The per-sheet callback: cell text blocks owned by the host and a registry of
// shadings that hands out ids.
#ifndef ZQHOST_SHEET_CALLBACK_H
#define ZQHOST_SHEET_CALLBACK_H

#include <cstdint>
#include <memory>
#include <vector>

#include "Readers/zqread/zqread.h"

namespace zqhost {

class SheetCallback {
  public:
    // The function and cookie to hand to openSheet.
    static ZqHostWord callback(ZqHostWord cookie, int32_t request, int64_t argument,
                               int32_t reserved);
    ZqHostWord cookie() { return reinterpret_cast<ZqHostWord>(this); }

    // Ids start at firstShadingId and count up by one per registration.
    explicit SheetCallback(int32_t firstShadingId = 1) : nextId_(firstShadingId) {}

    const std::vector<ShadingSpec> &shadings() const { return shadings_; }
    // The shading registered under id, or null.
    const ShadingSpec *shading(int32_t id) const;
    int32_t firstShadingId() const { return firstId_; }

    // Requests seen, in order (request code, argument).
    struct Request {
        int32_t request;
        int64_t argument;
        int32_t reserved;
    };
    const std::vector<Request> &requests() const { return requests_; }

    // Text blocks handed out; freed with this object.
    size_t textBlockCount() const { return sizes_.size(); }
    size_t textBlockSize(size_t i) const { return sizes_[i]; }
    // Answer the n-th text request (from 1) with null; 0 disables.
    void failTextRequest(int64_t n) { failText_ = n; }
    // Text requests answered with null (told to fail, or too large).
    int64_t refusedTexts() const { return refusedTexts_; }

    // Frees the text blocks handed out so far (the module keeps no reference
    // to a text once its cell record is returned).
    void releaseTextBlocks();
    // Whether requests() records each request (on by default); a long sheet
    // read for its contents does not need the log.
    void keepRequests(bool keep) { keepRequests_ = keep; }

  private:
    int32_t nextId_;
    int32_t firstId_ = nextId_;
    int64_t textRequests_ = 0;
    int64_t failText_ = 0;
    int64_t refusedTexts_ = 0;
    bool keepRequests_ = true;
    std::vector<ShadingSpec> shadings_;
    std::vector<Request> requests_;
    // Text blocks come from chunks handed out in order and taken back all at
    // once; a text longer than a chunk gets a block of its own. Under
    // AddressSanitizer everything of a chunk but the live blocks is poisoned,
    // so that an overrun of a text block still shows.
    char *textBlock(size_t size);
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t chunk_ = 0;      // the chunk blocks come from now
    size_t chunkUsed_ = 0;  // its bytes handed out, with the gaps behind blocks
    std::vector<std::unique_ptr<char[]>> ownBlocks_;
    std::vector<size_t> sizes_;
};

}  // namespace zqhost

#endif
