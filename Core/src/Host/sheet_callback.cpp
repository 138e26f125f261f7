#include "sheet_callback.h"

#include <cstring>

namespace zqhost {

ZqHostWord SheetCallback::callback(ZqHostWord cookie, int32_t request, int64_t argument,
                                   int32_t reserved) {
    auto *self = reinterpret_cast<SheetCallback *>(cookie);
    if (self->keepRequests_) self->requests_.push_back({request, argument, reserved});
    if (request == REQUEST_ALLOCATE_TEXT) {
        ++self->textRequests_;
        if (argument <= 0 || argument > (int64_t{1} << 30)) return 0;
        if (self->failText_ > 0 && self->textRequests_ == self->failText_) return 0;
        auto block = std::make_unique<char[]>(static_cast<size_t>(argument));
        char *raw = block.get();
        self->blocks_.push_back(std::move(block));
        self->sizes_.push_back(static_cast<size_t>(argument));
        return reinterpret_cast<ZqHostWord>(raw);
    }
    if (request == REQUEST_REGISTER_SHADING) {
        ShadingSpec spec;
        std::memcpy(&spec, reinterpret_cast<const void *>(static_cast<intptr_t>(argument)),
                    sizeof(spec));
        self->shadings_.push_back(spec);
        return static_cast<ZqHostWord>(static_cast<uint32_t>(self->nextId_++));
    }
    return 0;
}

void SheetCallback::releaseTextBlocks() {
    blocks_.clear();
    sizes_.clear();
}

const ShadingSpec *SheetCallback::shading(int32_t id) const {
    const int64_t index = static_cast<int64_t>(id) - firstId_;
    if (index < 0 || index >= static_cast<int64_t>(shadings_.size())) return nullptr;
    return &shadings_[static_cast<size_t>(index)];
}

}  // namespace zqhost
