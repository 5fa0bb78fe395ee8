// zdbshandles.cpp - the connection's table of wire numbers and kernel handles, kept per thread: a
// connection runs on one thread, where its kernel session lives.
#include "zdbshandles.h"

#include <unordered_map>
#include <unordered_set>

namespace zdbs {
namespace {

// A handle the kernel never gives out (its per-session counter stops below it), so the kernel answers
// it as a stale handle.
constexpr ZdbHandle kStale = ~ZdbHandle{0};
// The last number given out; the table then refuses new handles.
constexpr uint32_t kLastWire = 0xFFFFFFFEu;

struct Entry {
    ZdbHandle handle = 0;
    HandleKind kind = HandleKind::Control;
    ZdbHandle control = 0; // a cursor's record control
};

struct Table {
    uint32_t next = 1;
    std::unordered_map<uint32_t, Entry> byWire;
    std::unordered_map<ZdbHandle, uint32_t> byHandle;
    std::unordered_map<ZdbHandle, std::unordered_set<ZdbHandle>> cursorsOf; // by record control
};

Table& Connection() {
    thread_local Table table;
    return table;
}

} // namespace

ZdbHandle KernelHandle(uint32_t wire, HandleKind kind) {
    if (wire == 0) return 0;
    const Table& t = Connection();
    auto it = t.byWire.find(wire);
    return it != t.byWire.end() && it->second.kind == kind ? it->second.handle : kStale;
}

uint32_t WireHandle(ZdbHandle handle, HandleKind kind, ZdbHandle control) {
    Table& t = Connection();
    uint32_t wire = 0;
    auto known = t.byHandle.find(handle);
    if (known != t.byHandle.end()) {
        wire = known->second;
    } else {
        if (t.next > kLastWire) return 0;
        wire = t.next++;
        t.byWire[wire] = Entry{handle, kind, 0};
        t.byHandle[handle] = wire;
    }
    Entry& e = t.byWire[wire];
    if (e.kind == HandleKind::Cursor && e.control != control) {
        if (e.control) t.cursorsOf[e.control].erase(handle);
        if (control) t.cursorsOf[control].insert(handle);
        e.control = control;
    }
    return wire;
}

void DropHandle(ZdbHandle handle) {
    Table& t = Connection();
    auto it = t.byHandle.find(handle);
    if (it == t.byHandle.end()) return;
    const Entry e = t.byWire[it->second];
    t.byWire.erase(it->second);
    t.byHandle.erase(it);
    if (e.kind == HandleKind::Cursor) {
        auto set = t.cursorsOf.find(e.control);
        if (set != t.cursorsOf.end()) set->second.erase(handle);
        return;
    }
    auto set = t.cursorsOf.find(handle);
    if (set == t.cursorsOf.end()) return;
    for (ZdbHandle cursor : set->second) {
        auto c = t.byHandle.find(cursor);
        if (c == t.byHandle.end()) continue;
        t.byWire.erase(c->second);
        t.byHandle.erase(c);
    }
    t.cursorsOf.erase(set);
}

void ForgetHandles() {
    Connection() = Table{};
}

size_t HandleCount() {
    return Connection().byWire.size();
}

} // namespace zdbs
