// The engine's picture of a database's field definitions: ZARNFieldInfo (one field), ZARNFieldInfoList
// (all fields of one database, read through the kernel), the kernel field types and flags the query
// processor branches on, and ZARNDatabaseInfo (one entry of the kernel's database list).
//
// Names are kept whole: a descriptor never cuts a field or table name, so no cut name can ever stand for
// another field or table.
#pragma once

#include <cstdint>

#include "CStringBuffer.h"
#include "ZfxPtrList.h"
#include "zdbsrtl64.h"

// Kernel field type codes (the kernel's own, zdbsrtl64.h); every other code is handled like a short
// character field. The SQL type of each is in the type table (zsqltypes.h).
enum ZARNFieldType : int {
    ZARN_FIELD_TEXT = ZDB_TYPE_TEXT,       // paragraphs of lines: LONG VARCHAR
    ZARN_FIELD_PHRASE = ZDB_TYPE_PHRASE,   // short character field: VARCHAR
    ZARN_FIELD_INTEGER = ZDB_TYPE_INTEGER, // INTEGER
    ZARN_FIELD_NUMBER = ZDB_TYPE_NUMBER,   // NUMERIC
    ZARN_FIELD_DATE = ZDB_TYPE_DATE,       // DATE
    ZARN_FIELD_TIME = ZDB_TYPE_TIME,       // TIME
    ZARN_FIELD_STRING = ZDB_TYPE_STRING,   // binary large field: LONG VARBINARY
};

// Bits of the kernel's flags word of a field.
enum ZARNFieldFlag : int {
    ZARN_FLAG_1 = 1,
    ZARN_FLAG_2 = 2,
    ZARN_FLAG_PART = ZDB_FLAG_PART, // the field lives in the part records, not in the record head
    ZARN_FLAG_UNIQUE = ZDB_FLAG_UNIQUE,
    ZARN_FLAG_MANDATORY = ZDB_FLAG_MANDATORY, // a value is required (NOT NULL)
    ZARN_FLAG_UTF8 = ZDB_FLAG_UTF8,           // text values travel UTF-8 converted and base64-coded
};

class ZARNFieldInfoList;

class ZARNFieldInfo {
public:
    ZARNFieldInfo(const char* tableName, const char* fieldName, int fieldNumber, int flags, int type);
    ZARNFieldInfo(const ZARNFieldInfo&) = delete;
    ZARNFieldInfo& operator=(const ZARNFieldInfo&) = delete;
    virtual ~ZARNFieldInfo() = default;

    const char* getFieldName() const { return fieldName.c_str(); }
    const char* getTableName() const { return tableName.c_str(); }
    int getFieldNumber() const { return fieldNumber; }
    int getFlags() const { return flags; }
    int getType() const { return type; }
    bool isPartField() const { return partField; }
    bool isUnique() const { return unique; }
    bool isMandatory() const { return mandatory; }
    bool isPrimaryKey() const { return primaryKey; }
    void setPrimaryKey(bool value) { primaryKey = value; }
    // The n of the VARCHAR(n) the field was created as (CREATE TABLE writes it into the field's
    // description, kZarnVarcharDescription); 0 when it was given none or the kernel does not tell. Asked of
    // the kernel once per descriptor.
    int getDeclaredLength();
    void setDeclaredLength(int value) { declaredLength = value > 0 ? value : 0; }
    // The list the descriptor belongs to, which reads the declared lengths of all its fields at once.
    void setList(ZARNFieldInfoList* owner) { list = owner; }

protected:
    CStringBuffer fieldName{128};
    CStringBuffer tableName{128};
    int fieldNumber;
    int flags;
    int type;
    bool flag1;
    bool flag2;
    bool partField;
    bool mandatory;
    bool primaryKey = false;
    bool unique;
    int declaredLength = -1; // -1 until asked
    ZARNFieldInfoList* list = nullptr;
};

// The description CREATE TABLE gives a field made for a VARCHAR(n) column; the kernel keeps it as text.
inline constexpr char kZarnVarcharDescription[] = "SQL: VARCHAR(%d)";

// The fields of one database in ascending field number, with gaps where the kernel refused a number. Owns
// its descriptors: destroying the list deletes them, last first.
class ZARNFieldInfoList : public ZfxPtrList {
public:
    // The number of field numbers tried when the kernel does not tell the field count.
    static constexpr int kDefaultFieldCount = 600;

    ZARNFieldInfoList() = default;
    virtual ~ZARNFieldInfoList();

    // Reads the field definitions of the database tableName (NULL counts as "") through the kernel and
    // marks the primary-key field. A database the kernel does not know gives an empty list. The caller
    // owns the new list. What was read is kept for the session until a definition, right or user changes,
    // and a later Load of the table in the session is answered from it (zarnfieldinfo.cpp).
    static ZARNFieldInfoList* Load(const char* tableName);
    // The same, always read through the kernel.
    static ZARNFieldInfoList* LoadFromKernel(const char* tableName);
    // Tables whose fields the process read through the kernel so far (for tests and benchmarks).
    static int64_t KernelLoads();

    // The descriptor at index, NULL outside 0..count-1.
    ZARNFieldInfo* get(int index) const { return static_cast<ZARNFieldInfo*>(ZfxPtrList::get(index)); }
    void append(ZARNFieldInfo* info) {
        info->setList(this);
        ZfxPtrList::append(info);
    }
    // Reads the declared length of every character field with one look at the table's definition (0 for
    // the others, and for every field when the definition cannot be read).
    void ReadDeclaredLengths();
    // Keeps the declared lengths read with the session's fields of the table (see Load).
    void KeepDeclaredLengths();
    // Removes and deletes every descriptor, last first.
    void deleteAll();
};

// One entry of the kernel's database list; the owner is assigned by its creator.
class ZARNDatabaseInfo {
public:
    explicit ZARNDatabaseInfo(const char* databaseName) { name.set(databaseName, -1); }

    CStringBuffer name{128};
    CStringBuffer owner{128};
};
