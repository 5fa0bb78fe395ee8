// zdbsframe.h - request frames in flight: the server-wide budget they share, and one frame's payload.
//
// Every byte a client may make the server hold for a request is counted before it is allocated: a frame
// takes its share of the budget when its total arrives and gives it back when the request has been
// answered, so the frames of all connections together never pass the budget however many clients send
// at once. A frame's payload is one heap block, filled as its bytes arrive and decoded where it lies; the
// decoder may hand the block itself on (to the export that takes input data over).
#ifndef ZDBS_ZDBSFRAME_H
#define ZDBS_ZDBSFRAME_H

#include <atomic>
#include <cstddef>
#include <cstdint>

class ZdbsFrameBudget {
public:
    // limit: the bytes all frames in flight may hold together.
    explicit ZdbsFrameBudget(size_t limit) : limit_(limit) {}
    ZdbsFrameBudget(const ZdbsFrameBudget&) = delete;
    ZdbsFrameBudget& operator=(const ZdbsFrameBudget&) = delete;

    // Takes n bytes; false (nothing taken) when they would pass the limit.
    bool Reserve(size_t n);
    void Release(size_t n);
    size_t Limit() const { return limit_; }
    size_t InUse() const { return used_.load(); }

    // A quarter of the physical memory (at least the largest frame a login needs).
    static size_t DefaultLimit();

private:
    const size_t limit_;
    std::atomic<size_t> used_{0};
};

class ZdbsFrame {
public:
    ZdbsFrame() = default;
    ~ZdbsFrame() { Reset(); }
    ZdbsFrame(const ZdbsFrame&) = delete;
    ZdbsFrame& operator=(const ZdbsFrame&) = delete;

    // Takes size bytes of budget (when one is given) and a block for them. Budget: false when the budget
    // has no room; Memory: false when the block cannot be had (its budget share is given back).
    enum class Got { Ok, Budget, Memory };
    Got Allocate(size_t size, ZdbsFrameBudget* budget);
    // Fills the frame with a copy of bytes (no budget).
    bool Assign(const void* bytes, size_t size);

    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // Gives the block away: the caller frees it with free(). The budget share stays taken until Reset,
    // since the block still holds the request's memory while its new owner works.
    uint8_t* TakeBlock();
    // Wipes (it may have carried a password) and frees the block, and gives the budget share back.
    void Reset();

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    ZdbsFrameBudget* budget_ = nullptr;
    size_t reserved_ = 0;
};

#endif
