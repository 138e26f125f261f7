// A page keeps its slot once made, even when its last block goes: the table
// then never needs deleting, and it holds at most one entry per page the
// allocator has used.
#include "block_table.h"

#include <cstdlib>
#include <cstring>

namespace zqhost {

BlockTable::~BlockTable() { std::free(pages_); }

size_t BlockTable::slotOf(uintptr_t number) const {
    const uint64_t key = static_cast<uint64_t>(number);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_ - 1);
}

const BlockTable::Page *BlockTable::search(uintptr_t number) const {
    if (slots_ == 0) return nullptr;
    const size_t mask = slots_ - 1;
    for (size_t i = slotOf(number); pages_[i].number != 0; i = (i + 1) & mask) {
        if (pages_[i].number == number) {
            lastSlot_ = i;
            return &pages_[i];
        }
    }
    return nullptr;
}

BlockTable::Page *BlockTable::addPage(uintptr_t number) {
    if ((usedPages_ + 1) * 2 > slots_ && !grow()) return nullptr;
    const size_t mask = slots_ - 1;
    size_t i = slotOf(number);
    while (pages_[i].number != 0) i = (i + 1) & mask;
    std::memset(&pages_[i], 0, sizeof(Page));
    pages_[i].number = number;
    ++usedPages_;
    lastSlot_ = i;
    return &pages_[i];
}

bool BlockTable::grow() {
    const size_t slots = slots_ == 0 ? 64 : slots_ * 2;
    auto *grown = static_cast<Page *>(std::calloc(slots, sizeof(Page)));  // zeroed: all empty
    if (grown == nullptr) return false;
    Page *old = pages_;
    const size_t oldSlots = slots_;
    pages_ = grown;
    slots_ = slots;
    const size_t mask = slots_ - 1;
    for (size_t slot = 0; slot < oldSlots; ++slot) {
        const Page &page = old[slot];
        if (page.number == 0) continue;
        size_t i = slotOf(page.number);
        while (pages_[i].number != 0) i = (i + 1) & mask;
        pages_[i] = page;
    }
    std::free(old);
    lastSlot_ = 0;
    return true;
}

}  // namespace zqhost
