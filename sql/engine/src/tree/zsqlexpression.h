// The core of the statement tree: the root node ZSQLExpression (null flag, text, alias), the glue classes
// ZSQLComposite and ZSQLItemRef, the typed node list ZSQLList<T*>, the optional-value holders
// ZSQLOptionalPtr<T> and ZSQLOptionalFlag, and ZSQLStatement, the base of every statement class.
//
// Nearly every node reaches ZSQLExpression through virtual inheritance, so that a node that is both a named
// item and a scalar (a column reference) holds one text, one alias and one null flag; downcasts therefore
// go through dynamic_cast. A node owns what its pointer fields refer to and deletes it in its destructor;
// a list owns its elements only when its owner calls deleteAll.
//
// Trees can be very deep (a WHERE of thousands of AND terms, a long UNION chain), so owned children are
// never deleted by plain recursion: zsqlDelete hands a node to a per-thread queue while another node is
// being destroyed, and the outermost deletion drains that queue in a loop. Destroying any tree therefore
// needs a constant amount of stack.
#pragma once

#include <ctime>
#include <vector>

#include "CStringBuffer.h"
#include "ZfxPtrList.h"

// Deletes p through the deleter del, at once when no other deletion of tree nodes is running on this
// thread, else after the running one has finished (still before the outermost delete returns).
void zsqlDisposeDeferred(void* p, void (*del)(void*));

// Deletes a node (or any owned object) without recursing into its children on the stack. NULL is ignored.
template <class T> inline void zsqlDelete(T* p) {
    if (p != nullptr) zsqlDisposeDeferred(static_cast<void*>(p), [](void* q) { delete static_cast<T*>(q); });
}

// The root of every node: the SQL NULL flag, the node's text (a name, a literal's value, a property value)
// and an alias (the AS name of a select item, the correlation name of a table).
class ZSQLExpression {
public:
    ZSQLExpression();
    // Copies text, alias and null flag.
    ZSQLExpression(const ZSQLExpression& other);
    ZSQLExpression& operator=(const ZSQLExpression&) = delete;
    virtual ~ZSQLExpression();

    bool IsNull() const { return isNull; }
    void SetNull(bool value) { isNull = value; }

    void GetText(CStringBuffer& out) const;
    // Copies the text into a caller array. With size 1 or more the array is zero-filled for size bytes and
    // at most size - 1 characters are copied, so it is always terminated. With size below 1 the whole text
    // is copied and the caller guarantees the room.
    void GetText(char* out, int size) const;
    // The text itself, for reading without a copy.
    const char* GetTextPtr() const { return text.c_str(); }
    void SetText(const CStringBuffer& value);
    // A negative length means the text's own length; NULL sets an empty text.
    void SetText(const char* value, int length = -1);

    void GetAlias(CStringBuffer& out) const;
    const char* GetAliasPtr() const { return alias.c_str(); }
    // NULL sets an empty alias.
    void SetAlias(const char* value);

    // Copies text, alias and null flag of other.
    void CopyFrom(const ZSQLExpression& other);

protected:
    bool isNull = false;
    CStringBuffer text{256};
    CStringBuffer alias{256};
};

// Joins the nodes that hold other nodes (lists, named items, statements) under one virtual base.
class ZSQLComposite : public virtual ZSQLExpression {
public:
    ZSQLComposite() = default;
    // When this class builds its virtual base, the base is copied from other's.
    ZSQLComposite(const ZSQLComposite& other) : ZSQLExpression(other) {}
    ~ZSQLComposite() override = default;
};

// A named item. Its name is the node's text; the qualifier is the first part of a three-part name.
class ZSQLItemRef : public virtual ZSQLComposite {
public:
    ZSQLItemRef() = default;
    // Copies the qualifier only; the virtual bases start empty.
    ZSQLItemRef(const ZSQLItemRef& other);
    ~ZSQLItemRef() override = default;

    void GetQualifier(CStringBuffer& out) const;
    const char* GetQualifierPtr() const { return qualifier.c_str(); }
    // NULL sets an empty qualifier.
    void SetQualifier(const char* value);

    void GetName(CStringBuffer& out) const { GetText(out); }
    void GetName(char* out, int size) const { GetText(out, size); }
    const char* GetNamePtr() const { return GetTextPtr(); }
    void SetName(const CStringBuffer& value) { SetText(value); }
    void SetName(const char* value) { SetText(value); }

protected:
    CStringBuffer qualifier{256};
};

template <class T> class ZSQLList;

// The typed list of the tree. Destroying a list frees its pointer array only; an owner that owns the
// elements calls deleteAll first. A node stored in a list of a base type is stored as a pointer to that
// base.
template <class T> class ZSQLList<T*> : public virtual ZSQLComposite {
public:
    ZSQLList() = default;
    ZSQLList(const ZSQLList&) = delete;
    ZSQLList& operator=(const ZSQLList&) = delete;
    ~ZSQLList() override = default;

    int count() const { return items.count(); }
    // The element at index; NULL outside 0..count-1.
    T* get(int index) const { return static_cast<T*>(items.get(index)); }
    void append(T* element) { items.append(static_cast<void*>(element)); }
    // Inserts before the element at index; an index below 0 inserts first, one past the end appends, so
    // the element is never lost.
    void insertAt(int index, T* element) {
        if (index < 0) index = 0;
        if (index > count()) index = count();
        items.insertAt(index, static_cast<void*>(element));
    }
    // Takes the element out without deleting it; an index outside the list changes nothing.
    void removeAt(int index) { items.removeAt(index); }
    // Puts element in place of the one at index (which is not deleted); an index outside the list changes
    // nothing.
    void replaceAt(int index, T* element) {
        if (index < 0 || index >= count()) return;
        removeAt(index);
        insertAt(index, element);
    }
    // Deletes every element, first to last, each out of the list before its destructor runs, and empties
    // the list. NULL elements are only removed.
    void deleteAll() {
        std::vector<T*> taken;
        taken.reserve(static_cast<size_t>(count()));
        for (int i = 0; i < count(); i++)
            taken.push_back(get(i));
        while (count() > 0)
            removeAt(count() - 1);
        for (T* element : taken)
            zsqlDelete(element);
    }
    // deleteAll, then appends every element pointer of other in its order. The elements are shared
    // afterwards: the caller destroys other without deleteAll.
    void copyFrom(const ZSQLList& other) {
        if (&other == this) return;
        deleteAll();
        for (int i = 0; i < other.count(); i++)
            append(other.get(i));
    }
    // The position of this very element, -1 when absent.
    int indexOf(const T* element) const {
        for (int i = 0; i < count(); i++)
            if (get(i) == element) return i;
        return -1;
    }

protected:
    ZfxPtrList items;
};

class ZSQLType;
class ZSQLStmtSelect;
// What an owning holder does with its pointer: a shared type node is never deleted by any holder, every
// other node is.
inline void zsqlHolderDelete(ZSQLType*) {}
template <class T> inline void zsqlHolderDelete(T* p) {
    zsqlDelete(p);
}

// A value a statement may or may not give. Only an owning holder deletes what it points to.
template <class T> class ZSQLOptionalPtr {
public:
    explicit ZSQLOptionalPtr(bool owned) : owned(owned) {}
    ZSQLOptionalPtr(const ZSQLOptionalPtr&) = delete;
    ZSQLOptionalPtr& operator=(const ZSQLOptionalPtr&) = delete;
    virtual ~ZSQLOptionalPtr() {
        if (owned) zsqlHolderDelete(ptr);
    }

    // Stores p and marks the holder set; a pointer held before is not deleted.
    void set(T* p) {
        ptr = p;
        setMark = true;
    }
    T* get() const { return ptr; }
    bool isSet() const { return setMark; }
    // Deletes the pointer when owning, then clears pointer and set mark.
    void reset() {
        if (owned) zsqlHolderDelete(ptr);
        ptr = nullptr;
        setMark = false;
    }

protected:
    bool setMark = false;
    T* ptr = nullptr;
    bool owned;
};

// A boolean a statement may or may not give; it counts as given only when isSet() is true.
class ZSQLOptionalFlag {
public:
    explicit ZSQLOptionalFlag(bool defaultValue) : value(defaultValue) {}

    void set(bool v) {
        value = v;
        setMark = true;
    }
    bool get() const { return value; }
    bool isSet() const { return setMark; }

protected:
    bool setMark = false;
    bool value;
};

// The base of every statement; the filter dispatches on the run-time class of the parser's result.
// The kind of a statement, by which execsql hands it to its phases (Other: a statement without an
// execution path, such as ALTER TABLE).
enum class ZSQLStatementKind {
    Select,
    Insert,
    Update,
    Delete,
    CreateTable,
    DropTable,
    Privileges,
    Property,
    GetObject,
    SetObject,
    Commit,
    Rollback,
    Other,
};

class ZSQLStatement : public virtual ZSQLComposite {
public:
    ZSQLStatement();
    ~ZSQLStatement() override = default;

    // Stores the current calendar time into *when.
    virtual void StampTime(time_t* when);
    // The time the statement object was constructed.
    time_t GetCreated() const { return created; }
    // What kind of statement this is.
    virtual ZSQLStatementKind Kind() const { return ZSQLStatementKind::Other; }
    // The statement as a SELECT (NULL for any other), without a dynamic_cast's walk of the class graph.
    virtual ZSQLStmtSelect* AsSelect() { return nullptr; }

protected:
    time_t created = 0;
};
