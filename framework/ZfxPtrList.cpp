// The pointer list and the two stacks. Arrays come from malloc/realloc/free; elements are never freed.
#include "ZfxPtrList.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Reallocates an array to n entries of size bytes each; throws when the allocator refuses.
void* resize(void* items, int n, size_t size) {
    // n < 1 is refused, and so is any n whose byte count would overflow size_t. On failure realloc
    // leaves the old block in place, so the container keeps its array.
    if (n < 1 || static_cast<size_t>(n) > SIZE_MAX / size) throw std::bad_alloc();
    void* grown = realloc(items, static_cast<size_t>(n) * size);
    if (grown == nullptr) throw std::bad_alloc();
    return grown;
}

} // namespace

// ---- ZfxPtrList -----------------------------------------------------------------------------------------

ZfxPtrList::~ZfxPtrList() {
    free(m_items);
}

void ZfxPtrList::grow(int capacity) {
    m_items = static_cast<void**>(resize(m_items, capacity, sizeof(void*)));
    // The new slots are nulled, so the entries past count stay NULL. From an empty list m_items is
    // NULL and realloc then acts as malloc.
    for (int i = m_capacity; i < capacity; ++i)
        m_items[i] = nullptr;
    m_capacity = capacity;
}

void* ZfxPtrList::append(void* p) {
    // The guard keeps m_count + 1 + 10 within int.
    if (m_count == INT_MAX - 10) throw std::bad_alloc();
    // Grows to count + 11. An empty list's first append gives capacity 11, so the next ten appends
    // need no realloc.
    if (m_count + 1 > m_capacity) grow(m_count + 1 + 10);
    m_items[m_count++] = p;
    return p;
}

void ZfxPtrList::insertAt(int index, void* p) {
    if (index < 0 || index > m_count) return;
    if (m_count == INT_MAX - 10) throw std::bad_alloc();
    // Since index is at most count, this is count + 10. For example, count 5 with capacity 11
    // wants 15 and grows.
    int wanted = (m_count > index ? m_count : index) + 10;
    if (wanted > m_capacity) grow(wanted);
    // memmove, because the two ranges overlap. An insert at index == count moves zero bytes.
    memmove(m_items + index + 1, m_items + index, static_cast<size_t>(m_count - index) * sizeof(void*));
    m_items[index] = p;
    ++m_count;
}

void ZfxPtrList::removeAt(int index) {
    if (index < 0 || index >= m_count) return;
    memmove(m_items + index, m_items + index + 1, static_cast<size_t>(m_count - index - 1) * sizeof(void*));
    --m_count;
    // Nulls the vacated last slot, keeping the entries past count NULL as grow leaves them.
    m_items[m_count] = nullptr;
}

// ---- ZfxPtrStack ----------------------------------------------------------------------------------------

ZfxPtrStack::~ZfxPtrStack() {
    free(m_items);
}

void ZfxPtrStack::push(void* v) {
    if (m_count == INT_MAX) throw std::bad_alloc();
    if (m_count + 1 > m_capacity) {
        // The array grows by exactly one entry, so every push past the capacity reallocates.
        m_items = static_cast<void**>(resize(m_items, m_count + 1, sizeof(void*)));
        m_capacity = m_count + 1;
    }
    m_items[m_count++] = v;
}

void* ZfxPtrStack::top() const {
    return m_count > 0 ? m_items[m_count - 1] : nullptr;
}

void* ZfxPtrStack::pop() {
    void* v = top();
    // Freeing when the stack empties leaves an empty stack holding no array; the next push starts
    // again from NULL.
    if (m_count > 0 && --m_count == 0) {
        free(m_items);
        m_items = nullptr;
        m_capacity = 0;
    }
    return v;
}

void* ZfxPtrStack::get(int index) const {
    // Index 0 is the bottom of the stack, the first item pushed.
    return (index >= 0 && index < m_count) ? m_items[index] : nullptr;
}

// ---- ZfxIntStack ----------------------------------------------------------------------------------------

ZfxIntStack::~ZfxIntStack() {
    free(m_items);
}

void ZfxIntStack::push(int v) {
    if (m_count == INT_MAX) throw std::bad_alloc();
    if (m_count + 1 > m_capacity) {
        m_items = static_cast<int*>(resize(m_items, m_count + 1, sizeof(int)));
        m_capacity = m_count + 1;
    }
    m_items[m_count++] = v;
}

int ZfxIntStack::top() const {
    // An empty stack gives 0, which cannot be told from a pushed 0; count() separates the two.
    return m_count > 0 ? m_items[m_count - 1] : 0;
}

int ZfxIntStack::pop() {
    int v = top();
    // As with the pointer stack, an emptied stack frees its array and starts over from NULL.
    if (m_count > 0 && --m_count == 0) {
        free(m_items);
        m_items = nullptr;
        m_capacity = 0;
    }
    return v;
}

int ZfxIntStack::get(int index) const {
    return (index >= 0 && index < m_count) ? m_items[index] : 0;
}
