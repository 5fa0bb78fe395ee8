// Owning holders of the kernel's handles and of a saved search status. A record control or cursor held in
// one of these is released when the holder goes, on every path out of the code that made it; a saved
// status is restored the same way. The kernel's calls that make or move a handle write into put() (a fresh
// handle: the held one goes first) or ptr() (the held handle is passed on to be moved, as a cursor is).
#pragma once

#include <utility>

#include "zdbsrtl64.h"

template <int32_t (*Release)(ZdbHandle*)> class ZarnHandle {
public:
    ZarnHandle() = default;
    explicit ZarnHandle(ZdbHandle handle) : handle(handle) {}
    ZarnHandle(ZarnHandle&& other) noexcept : handle(std::exchange(other.handle, 0)) {}
    ZarnHandle& operator=(ZarnHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle = std::exchange(other.handle, 0);
        }
        return *this;
    }
    ZarnHandle(const ZarnHandle&) = delete;
    ZarnHandle& operator=(const ZarnHandle&) = delete;
    ~ZarnHandle() { reset(); }

    ZdbHandle get() const { return handle; }
    explicit operator bool() const { return handle != 0; }
    // Where a kernel call writes a new handle; the held one is released first.
    ZdbHandle* put() {
        reset();
        return &handle;
    }
    // The held handle for a kernel call that moves it (or makes one when none is held).
    ZdbHandle* ptr() { return &handle; }
    // Releases the held handle now.
    void reset() {
        if (handle != 0) Release(&handle);
        handle = 0;
    }
    // Hands the handle over; the holder keeps none.
    ZdbHandle release() { return std::exchange(handle, 0); }

private:
    ZdbHandle handle = 0;
};

// A record control (ZdbCreateRecordControl and the calls that make one).
using ZarnControl = ZarnHandle<ZdbDeleteRecordControl>;
// A cursor on an item or paragraph of a record (ZdbSetCursor, ZdbSetRecordPart).
using ZarnCursor = ZarnHandle<ZdbDeleteCursor>;

// The session's search status, saved when made and restored (with the search sets made since dropped)
// when it goes or restore() is called; an inactive one does neither.
class ZarnSavedStatus {
public:
    explicit ZarnSavedStatus(bool active = true) : active(active) {
        if (active) ZdbSaveStatus();
    }
    ZarnSavedStatus(const ZarnSavedStatus&) = delete;
    ZarnSavedStatus& operator=(const ZarnSavedStatus&) = delete;
    ~ZarnSavedStatus() { restore(); }

    // Restores the status now; later calls and the destructor do nothing.
    void restore() {
        if (!active) return;
        active = false;
        ZdbLoadStatus(ZDB_STATUS_RESTORE);
    }

private:
    bool active;
};
