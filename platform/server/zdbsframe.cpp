// zdbsframe.cpp - the frame budget and the frame's heap block.
#include "zdbsframe.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

bool ZdbsFrameBudget::Reserve(size_t n) {
    size_t used = used_.load();
    do {
        if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
}

void ZdbsFrameBudget::Release(size_t n) {
    used_.fetch_sub(n);
}

size_t ZdbsFrameBudget::DefaultLimit() {
    constexpr size_t kFloor = 64u * 1024u;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 256u * 1024u * 1024u;
    const size_t quarter = size_t(pages) / 4 * size_t(pageSize);
    return quarter < kFloor ? kFloor : quarter;
}

ZdbsFrame::Got ZdbsFrame::Allocate(size_t size, ZdbsFrameBudget* budget) {
    Reset();
    if (budget) {
        if (!budget->Reserve(size)) return Got::Budget;
        budget_ = budget;
        reserved_ = size;
    }
    // Pages of a large block are only taken as the bytes arrive that fill them; one spare byte lets the
    // decoder end a text in place.
    data_ = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!data_) {
        Reset();
        return Got::Memory;
    }
    data_[size] = 0;
    size_ = size;
    return Got::Ok;
}

bool ZdbsFrame::Assign(const void* bytes, size_t size) {
    Reset();
    data_ = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!data_) return false;
    if (size) std::memcpy(data_, bytes, size);
    data_[size] = 0;
    size_ = size;
    return true;
}

uint8_t* ZdbsFrame::TakeBlock() {
    uint8_t* block = data_;
    data_ = nullptr;
    size_ = 0;
    return block;
}

void ZdbsFrame::Reset() {
    if (data_) {
        explicit_bzero(data_, size_ + 1);
        std::free(data_);
        data_ = nullptr;
    }
    size_ = 0;
    if (budget_) budget_->Release(reserved_);
    budget_ = nullptr;
    reserved_ = 0;
}
