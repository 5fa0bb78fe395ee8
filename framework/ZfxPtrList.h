// ZfxPtrList, ZfxPtrStack and ZfxIntStack: small containers of untyped pointers and integers that the
// typed lists of the statement tree, the field lists and the parsers' nesting stacks stand on. Each owns
// only its array (from the C library's allocator), never the elements. The list grows ten entries beyond
// its need; the stacks keep their array exactly as large as their content, since they hold few items.
// Growth the allocator refuses throws std::bad_alloc and leaves the container unchanged.
#ifndef ZFXPTRLIST_H
#define ZFXPTRLIST_H

class ZfxPtrList {
public:
    ZfxPtrList() = default;
    ~ZfxPtrList();
    ZfxPtrList(const ZfxPtrList&) = delete;
    ZfxPtrList& operator=(const ZfxPtrList&) = delete;

    int count() const { return m_count; }
    int capacity() const { return m_capacity; }
    // Stores p after the last entry and returns it.
    void* append(void* p);
    // Stores p at index (0 to count; the later entries move up); another index does nothing.
    void insertAt(int index, void* p);
    // Removes the entry at index (the later entries move down); another index does nothing.
    void removeAt(int index);
    // The entry at index, NULL outside 0 to count - 1. In line: the tree's lists are read at every step.
    void* get(int index) const {
        if (m_items == nullptr || index < 0 || index >= m_count) return nullptr;
        return m_items[index];
    }

private:
    void grow(int capacity);

    int m_capacity = 0;
    int m_count = 0;
    void** m_items = nullptr;
};

class ZfxPtrStack {
public:
    ZfxPtrStack() = default;
    ~ZfxPtrStack();
    ZfxPtrStack(const ZfxPtrStack&) = delete;
    ZfxPtrStack& operator=(const ZfxPtrStack&) = delete;

    int count() const { return m_count; }
    void push(void* v);
    // The last item, NULL when empty.
    void* top() const;
    // Removes and returns the last item (NULL when empty); the array is freed when the stack empties.
    void* pop();
    void* get(int index) const;

private:
    int m_capacity = 0;
    int m_count = 0;
    void** m_items = nullptr;
};

class ZfxIntStack {
public:
    ZfxIntStack() = default;
    ~ZfxIntStack();
    ZfxIntStack(const ZfxIntStack&) = delete;
    ZfxIntStack& operator=(const ZfxIntStack&) = delete;

    int count() const { return m_count; }
    void push(int v);
    // The last item, 0 when empty.
    int top() const;
    // Removes and returns the last item (0 when empty); the array is freed when the stack empties.
    int pop();
    int get(int index) const;

private:
    int m_capacity = 0;
    int m_count = 0;
    int* m_items = nullptr;
};

#endif // ZFXPTRLIST_H
