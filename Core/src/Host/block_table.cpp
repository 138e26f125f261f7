// A page keeps its slot once made, even when its last block goes: the table
// then never needs deleting, and it holds at most one entry per page the
// allocator has used.
#include "block_table.h"

#include <cstring>

namespace zqhost {

size_t BlockTable::slotOf(uintptr_t number) const {
    const uint64_t key = static_cast<uint64_t>(number);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (pages_.size() - 1);
}

const BlockTable::Page *BlockTable::search(uintptr_t number) const {
    if (pages_.empty()) return nullptr;
    const size_t mask = pages_.size() - 1;
    for (size_t i = slotOf(number);; i = (i + 1) & mask) {
        if (pages_[i].number == number) {
            lastSlot_ = i;
            return &pages_[i];
        }
        if (pages_[i].number == 0) return nullptr;
    }
}

BlockTable::Page *BlockTable::find(uintptr_t number, bool create) {
    Page *page = const_cast<Page *>(static_cast<const BlockTable *>(this)->find(number));
    if (page != nullptr || !create) return page;
    if ((usedPages_ + 1) * 2 > pages_.size()) grow();
    const size_t mask = pages_.size() - 1;
    size_t i = slotOf(number);
    while (pages_[i].number != 0) i = (i + 1) & mask;
    std::memset(&pages_[i], 0, sizeof(Page));
    pages_[i].number = number;
    ++usedPages_;
    lastSlot_ = i;
    return &pages_[i];
}

void BlockTable::grow() {
    std::vector<Page> old(pages_.empty() ? 64 : pages_.size() * 2);  // zeroed: all empty
    old.swap(pages_);
    const size_t mask = pages_.size() - 1;
    for (const Page &page : old) {
        if (page.number == 0) continue;
        size_t i = slotOf(page.number);
        while (pages_[i].number != 0) i = (i + 1) & mask;
        pages_[i] = page;
    }
    lastSlot_ = 0;
}

namespace {

struct Bit {
    uintptr_t page;
    uint32_t word;
    uint64_t mask;
};

// False for an address that no block can start at (not 8-byte aligned, or null).
bool bitOf(const void *block, uint32_t pageShift, uint32_t unit, Bit *bit) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    if (address == 0 || address % unit != 0) return false;
    const uintptr_t offset = (address & ((uintptr_t{1} << pageShift) - 1)) / unit;
    bit->page = address >> pageShift;
    bit->word = static_cast<uint32_t>(offset / 64);
    bit->mask = uint64_t{1} << (offset % 64);
    return true;
}

}  // namespace

bool BlockTable::insert(const void *block) {
    Bit bit;
    if (!bitOf(block, kPageShift, kUnit, &bit)) return false;
    Page *page = find(bit.page, true);
    if ((page->starts[bit.word] & bit.mask) != 0) return false;
    page->starts[bit.word] |= bit.mask;
    ++count_;
    return true;
}

bool BlockTable::erase(const void *block) {
    Bit bit;
    if (!bitOf(block, kPageShift, kUnit, &bit)) return false;
    Page *page = find(bit.page, false);
    if (page == nullptr || (page->starts[bit.word] & bit.mask) == 0) return false;
    page->starts[bit.word] &= ~bit.mask;
    --count_;
    return true;
}

bool BlockTable::contains(const void *block) const {
    Bit bit;
    if (!bitOf(block, kPageShift, kUnit, &bit)) return false;
    const Page *page = find(bit.page);
    return page != nullptr && (page->starts[bit.word] & bit.mask) != 0;
}

}  // namespace zqhost
