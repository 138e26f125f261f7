// The allocator's record of which blocks are live: per 4 KiB page of memory,
// one bit for each 8-byte unit where a live block starts. Blocks made one
// after another share a page, so a run of requests touches one small entry,
// and a question about any address (a foreign one too) reads only this table.
#ifndef ZQHOST_BLOCK_TABLE_H
#define ZQHOST_BLOCK_TABLE_H

#include <cstddef>
#include <cstdint>

namespace zqhost {

class BlockTable {
  public:
    BlockTable() = default;
    ~BlockTable();
    BlockTable(const BlockTable &) = delete;
    BlockTable &operator=(const BlockTable &) = delete;

    // Each returns false, and changes nothing, when the block is already
    // live (insert) or is not (erase). insert also returns false when the
    // table has no room for the block's page and cannot get any: the table
    // takes its memory from calloc and reports a refusal, so that a build
    // without exceptions says out of memory as every other build does.
    bool insert(const void *block) {
        Bit bit;
        if (!bitOf(block, &bit)) return false;
        Page *page = pageFor(bit.page, true);
        if (page == nullptr || (page->starts[bit.word] & bit.mask) != 0) return false;
        page->starts[bit.word] |= bit.mask;
        ++count_;
        return true;
    }
    bool erase(const void *block) {
        Bit bit;
        if (!bitOf(block, &bit)) return false;
        Page *page = pageFor(bit.page, false);
        if (page == nullptr || (page->starts[bit.word] & bit.mask) == 0) return false;
        page->starts[bit.word] &= ~bit.mask;
        --count_;
        return true;
    }
    bool contains(const void *block) const {
        Bit bit;
        if (!bitOf(block, &bit)) return false;
        const Page *page = lookup(bit.page);
        return page != nullptr && (page->starts[bit.word] & bit.mask) != 0;
    }
    size_t size() const { return count_; }

    template <typename Visit>
    void forEach(Visit visit) const {
        for (size_t slot = 0; slot < slots_; ++slot) {
            const Page &page = pages_[slot];
            if (page.number == 0) continue;
            for (uint32_t word = 0; word < kWords; ++word) {
                for (uint64_t bits = page.starts[word]; bits != 0; bits &= bits - 1) {
                    const uintptr_t unit = word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
                    visit(reinterpret_cast<void *>((page.number << kPageShift) + unit * kUnit));
                }
            }
        }
    }

  private:
    static constexpr uint32_t kPageShift = 12;
    static constexpr uint32_t kUnit = 8;
    static constexpr uint32_t kWords = (1u << kPageShift) / kUnit / 64;

    struct Page {
        uintptr_t number;  // address >> kPageShift; 0: an empty slot (no block lives there)
        uint64_t starts[kWords];
    };

    struct Bit {
        uintptr_t page;
        uint32_t word;
        uint64_t mask;
    };

    // False for an address that no block can start at (not 8-byte aligned, or null).
    static bool bitOf(const void *block, Bit *bit) {
        const auto address = reinterpret_cast<uintptr_t>(block);
        if (address == 0 || address % kUnit != 0) return false;
        const uintptr_t offset = (address & ((uintptr_t{1} << kPageShift) - 1)) / kUnit;
        bit->page = address >> kPageShift;
        bit->word = static_cast<uint32_t>(offset / 64);
        bit->mask = uint64_t{1} << (offset % 64);
        return true;
    }

    // The page's slot, or null. Requests come in runs on one page: the last
    // page asked about is checked first.
    const Page *lookup(uintptr_t number) const {
        if (slots_ != 0 && pages_[lastSlot_].number == number) return &pages_[lastSlot_];
        return search(number);
    }
    const Page *search(uintptr_t number) const;
    // The same, with a new slot for a page that has none when create is set
    // (null when no memory for it can be had).
    Page *pageFor(uintptr_t number, bool create) {
        auto *page = const_cast<Page *>(lookup(number));
        return page != nullptr || !create ? page : addPage(number);
    }
    Page *addPage(uintptr_t number);
    size_t slotOf(uintptr_t number) const;
    bool grow();

    Page *pages_ = nullptr;  // open addressing, a power of two long, at most half full
    size_t slots_ = 0;
    size_t usedPages_ = 0;
    size_t count_ = 0;
    mutable size_t lastSlot_ = 0;  // the slot of the last page asked about
};

}  // namespace zqhost

#endif
