// The data type of a column definition (CREATE TABLE, ALTER TABLE) and its eight shared instances.
//
// A type node keeps only the token code of its type keyword; precisions and scales written in a statement
// are accepted and dropped, and the length of VARCHAR(n) travels beside the node (ZSQLTypeSpec) to the
// column definition. The grammar never creates a type node per statement: it hands out
// a pointer to one of the eight process-wide instances below, which column definitions refer to without
// owning. They are built when the module is loaded and destroyed when it is unloaded, and never change
// in between, so calls on any thread may read them at the same time.
#pragma once

#include <cstdint>

#include "zsqlexpression.h"
#include "zsqltokens.h"
#include "zsqltypes.h"

class ZSQLType : public ZSQLExpression {
public:
    ZSQLType(int32_t typeCode, ZSQLTypeId sqlType) : code(typeCode), type(sqlType) {}
    ZSQLType(const ZSQLType&) = delete;
    ZSQLType& operator=(const ZSQLType&) = delete;
    ~ZSQLType() override = default;

    // The token code of the type keyword (ZSQLTOK_INTEGER, ZSQLTOK_VARCHAR, ZSQLTOK_LONGVARCHAR, ...).
    int32_t GetCode() const { return code; }
    // What a column of the type is (zsqltypes.h); SERIAL is an INTEGER.
    const ZSQLTypeFacts& GetFacts() const { return zsqlType(type); }
    bool operator==(const ZSQLType& other) const { return code == other.code; }

private:
    int32_t code;
    ZSQLTypeId type;
};

// The shared instances, in the order they are built.
extern ZSQLType zsqlTypeInteger;       // INTEGER (326)
extern ZSQLType zsqlTypeNumeric;       // NUMERIC [(p[, s])] (325)
extern ZSQLType zsqlTypeVarchar;       // VARCHAR or CHAR [(n)] (324)
extern ZSQLType zsqlTypeLongVarchar;   // LONG VARCHAR (330)
extern ZSQLType zsqlTypeDate;          // DATE (328)
extern ZSQLType zsqlTypeTime;          // TIME (329)
extern ZSQLType zsqlTypeLongVarbinary; // LONG VARBINARY (331)
extern ZSQLType zsqlTypeSerial;        // SERIAL (332)

// A column type as written: the shared type node and the declared length of VARCHAR(n) (0 when none).
struct ZSQLTypeSpec {
    ZSQLType* type;
    int32_t length;
};
