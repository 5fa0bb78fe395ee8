// Cerrstack.h - the caller's error stack.
//
// A client program that wants to know why a session call failed hands the session layer an error stack in
// its start block; every layer that fails pushes one entry "text\toperation\tsource" on it, and the
// program pops them afterwards, newest first. The session layer never reads the stack back.
#ifndef ZARNZDB_CERRSTACK_H
#define ZARNZDB_CERRSTACK_H

#include "Cdata.h"

struct CSTACKITEM {
    CSTACKITEM* next = nullptr; // the older entry
    CPACKET payload;            // the entry's bytes, no terminator
};

class CSTACK {
public:
    CSTACK() = default;
    CSTACK(const CSTACK&) = delete;
    CSTACK& operator=(const CSTACK&) = delete;
    virtual ~CSTACK();
    // Pushes a copy of the item's bytes; 1, or 0 when the entry cannot be allocated.
    int Push(const CDATA& item);
    // Moves the newest payload into out: 1, or 0 with out set to the empty text when the stack is empty.
    int Pop(CDATA& out);
    bool Empty() const { return top_ == nullptr; }

private:
    CSTACKITEM* top_ = nullptr;
};

class CERRSTACK : public CSTACK {
public:
    CERRSTACK(const char* application, const char* text2, const char* text3, const char* text4);
    // Pushes text TAB operation TAB source.
    int Push(const CDATA& source, const CDATA& operation, const CDATA& text);
    // Pushes TAB operation TAB source: an entry whose text part is empty (the system keeps no table of
    // system-error texts).
    int PushSysErr(const CDATA& source, const CDATA& operation, int32_t code);
    // Pops every entry, newest first, each preceded by "\r\n"; the stack is empty afterwards.
    void Dump(CSTRING& out);
    void Clear();

    const CSTRING& Application() const { return texts_[0]; }

private:
    CSTRING texts_[4];
};

#endif
