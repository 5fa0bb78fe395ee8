// The engine's picture of a database's field definitions: ZARNFieldInfo (one field), ZARNFieldInfoList
// (all fields of one database, read through the kernel), the kernel field types and flags the query
// processor branches on, and ZARNDatabaseInfo (one entry of the kernel's database list).
//
// Names are kept whole: a descriptor never cuts a field or table name, so no cut name can ever stand for
// another field or table.
#pragma once

#include "CStringBuffer.h"
#include "ZfxPtrList.h"

// Kernel field type codes; every other code is handled like a short character field.
enum ZARNFieldType : int {
    ZARN_FIELD_TEXT = 1,    // paragraphs of lines: LONG VARCHAR
    ZARN_FIELD_PHRASE = 3,  // short character field: VARCHAR
    ZARN_FIELD_INTEGER = 9, // INTEGER
    ZARN_FIELD_NUMBER = 10, // NUMERIC
    ZARN_FIELD_DATE = 11,   // DATE
    ZARN_FIELD_TIME = 12,   // TIME
    ZARN_FIELD_STRING = 14, // binary large field: LONG VARBINARY
};

// Bits of the kernel's flags word of a field.
enum ZARNFieldFlag : int {
    ZARN_FLAG_1 = 1,
    ZARN_FLAG_2 = 2,
    ZARN_FLAG_PART = 4, // the field lives in the part records, not in the record head
    ZARN_FLAG_UNIQUE = 8,
    ZARN_FLAG_MANDATORY = 16, // a value is required (NOT NULL)
    ZARN_FLAG_UTF8 = 32,      // text values travel UTF-8 converted and base64-coded
};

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
};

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
    // owns the new list.
    static ZARNFieldInfoList* Load(const char* tableName);

    // The descriptor at index, NULL outside 0..count-1.
    ZARNFieldInfo* get(int index) const { return static_cast<ZARNFieldInfo*>(ZfxPtrList::get(index)); }
    void append(ZARNFieldInfo* info) { ZfxPtrList::append(info); }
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
