// Cerrstack.cpp - the error stack and its C API.
#include "Cerrstack.h"

#include "zarnzdb.h"

#include <cstring>
#include <new>

// Walks from the newest entry to the oldest, moving top_ to the next entry before deleting the
// current one, so it never reads a freed entry.
CSTACK::~CSTACK() {
    while (top_) {
        CSTACKITEM* item = top_;
        top_ = item->next;
        delete item;
    }
}

// Copies the payload before linking the new entry, so a failed copy deletes the entry and leaves
// the stack as it was. The outer catch turns an allocation failure into 0.
int CSTACK::Push(const CDATA& item) {
    try {
        auto* entry = new CSTACKITEM;
        try {
            entry->payload.Assign(item);
        } catch (...) {
            delete entry;
            return 0;
        }
        entry->next = top_;
        top_ = entry;
        return 1;
    } catch (...) {
        return 0;
    }
}

// On an empty stack, out becomes the empty text so the caller never sees stale bytes.
int CSTACK::Pop(CDATA& out) {
    if (!top_) {
        out.Assign("");
        return 0;
    }
    // Unlinks the entry and copies its payload into out before freeing it.
    CSTACKITEM* item = top_;
    top_ = item->next;
    out.Assign(item->payload);
    delete item;
    return 1;
}

CERRSTACK::CERRSTACK(const char* application, const char* text2, const char* text3, const char* text4)
    : texts_{CSTRING(application), CSTRING(text2), CSTRING(text3), CSTRING(text4)} {}

// Builds text, operation and source joined by tabs. For example, text "Timeout", operation "recv"
// and source "net" give "Timeout\trecv\tnet". Any exception while building the entry returns 0
// with nothing pushed.
int CERRSTACK::Push(const CDATA& source, const CDATA& operation, const CDATA& text) {
    try {
        CSTRING entry = text + "\t";
        entry.Append(operation);
        entry.Append("\t");
        entry.Append(source);
        return CSTACK::Push(entry);
    } catch (...) {
        return 0;
    }
}

// The code is ignored, so the entry is "\toperation\tsource".
int CERRSTACK::PushSysErr(const CDATA& source, const CDATA& operation, int32_t /*code*/) {
    return Push(source, operation, CSTRING(""));
}

// Draining by Pop means newest comes first. With A pushed before B, out is "\r\nB\r\nA", and the
// stack ends empty.
void CERRSTACK::Dump(CSTRING& out) {
    out.Assign("");
    CPACKET entry;
    while (!Empty()) {
        Pop(entry);
        out.Append("\r\n");
        out.Append(entry);
    }
}

void CERRSTACK::Clear() {
    CPACKET entry;
    while (!Empty())
        Pop(entry);
}

extern "C" {

// An allocation or construction failure gives a null stack.
CERRSTACK* ErrStackCreate(const char* application, const char* text2, const char* text3, const char* text4) {
    try {
        return new CERRSTACK(application, text2, text3, text4);
    } catch (...) {
        return nullptr;
    }
}

int32_t ErrStackDestroy(CERRSTACK* stack) {
    if (!stack) return 0;
    delete stack;
    return 1;
}

int32_t ErrStackPush(CERRSTACK* stack, const char* source, const char* operation, const char* text) {
    if (!stack) return 0;
    try {
        return stack->Push(CSTRING(source), CSTRING(operation), CSTRING(text));
    } catch (...) {
        return 0;
    }
}

int32_t ErrStackPushSysErr(CERRSTACK* stack, const char* source, const char* operation, int32_t code) {
    if (!stack) return 0;
    try {
        return stack->PushSysErr(CSTRING(source), CSTRING(operation), code);
    } catch (...) {
        return 0;
    }
}

// The buffer is emptied before anything else, so the early returns leave an empty text when size
// allows. With size 0, the entry is still popped and discarded. Otherwise at most size - 1 bytes
// go into a zeroed buffer, so a terminator remains.
size_t ErrStackPop(CERRSTACK* stack, char* buffer, size_t size) {
    if (!stack || !buffer) return 0;
    if (size) buffer[0] = 0;
    if (stack->Empty()) return 0;
    try {
        CPACKET entry;
        stack->Pop(entry);
        if (!size) return 0;
        std::memset(buffer, 0, size);
        return entry.CopyTo(buffer, size - 1);
    } catch (...) {
        return 0;
    }
}

int32_t ErrStackClear(CERRSTACK* stack) {
    if (!stack) return 0;
    stack->Clear();
    return 1;
}

// Dump pops every entry, so reading the text also empties the stack. On an exception the buffer
// gets the empty text when size is not 0.
size_t ErrStackGetText(CERRSTACK* stack, char* buffer, size_t size) {
    if (!stack || !buffer) return 0;
    try {
        CSTRING text;
        stack->Dump(text);
        return text.CopyTo(buffer, size);
    } catch (...) {
        if (size) buffer[0] = 0;
        return 0;
    }
}

} // extern "C"
