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
    for (size_t i = slotOf(number); pages_[i].number != 0; i = (i + 1) & mask) {
        if (pages_[i].number == number) {
            lastSlot_ = i;
            return &pages_[i];
        }
    }
    return nullptr;
}

BlockTable::Page *BlockTable::addPage(uintptr_t number) {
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

}  // namespace zqhost
