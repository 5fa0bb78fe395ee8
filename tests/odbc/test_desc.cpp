// Descriptor records: allocation by kind, growing and shrinking the record array, and the type setters.
#include "odbc_desc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Frees through freeDescriptor when the pointer leaves scope, also when an ASSERT returns from the
// test early.
struct DescDeleter {
    void operator()(OdbcDescriptor* d) const { freeDescriptor(d); }
};
using Desc = std::unique_ptr<OdbcDescriptor, DescDeleter>;

// Each descriptor is made with a null first argument and SQL_DESC_ALLOC_AUTO.
Desc make(uint32_t kind) {
    return Desc(allocDescriptor(nullptr, kind, SQL_DESC_ALLOC_AUTO));
}

TEST(Descriptors, NewDescriptorsByKind) {
    // Application descriptors start with array size 1, column-wise binding and no records;
    // implementation descriptors start with array size 0.
    for (uint32_t kind : {kDescArd, kDescApd}) {
        Desc d = make(kind);
        EXPECT_EQ(d->arraySize, 1u);
        EXPECT_EQ(d->bindType, SQL_BIND_BY_COLUMN);
        EXPECT_EQ(d->count, 0);
    }
    for (uint32_t kind : {kDescIrd, kDescIpd})
        EXPECT_EQ(make(kind)->arraySize, 0u);
}

TEST(Descriptors, GrowingGivesFreshRecordsOfTheKind) {
    Desc ard = make(kDescArd);
    ASSERT_EQ(resizeDescriptorRecords(*ard, 6), kResizeOk);
    for (int i = 1; i <= 6; ++i) {
        // Any non-null pointer serves as a marker; the address of ard is never read.
        ard->record(i).dataPtr = &ard;
        ard->record(i).octetLength = 99;
        ard->record(i).name = "old";
    }
    // Down to 2, then up to 5: records 3 to 5 are new, also though the array once held them.
    ASSERT_EQ(resizeDescriptorRecords(*ard, 2), kResizeOk);
    EXPECT_EQ(ard->count, 2);
    EXPECT_GE(ard->records.size(), 6u) << "shrinking keeps the array";
    // Index 2 of the array lies past the count of 2 here, so shrinking drops that record's name
    // while keeping the storage.
    EXPECT_FALSE(ard->records[2].name.has_value()) << "shrinking frees the texts beyond the count";
    ASSERT_EQ(resizeDescriptorRecords(*ard, 5), kResizeOk);
    // Records regrown into storage that once held marked records must come back reset: default C
    // types, no data pointer, zero octet length.
    for (int i = 3; i <= 5; ++i) {
        EXPECT_EQ(ard->record(i).conciseType, SQL_C_DEFAULT) << i;
        EXPECT_EQ(ard->record(i).type, SQL_C_DEFAULT) << i;
        EXPECT_EQ(ard->record(i).dataPtr, nullptr) << i;
        EXPECT_EQ(ard->record(i).octetLength, 0) << i;
    }
    EXPECT_EQ(ard->record(2).name, "old") << "records within the count stay";

    Desc ipd = make(kDescIpd);
    ASSERT_EQ(resizeDescriptorRecords(*ipd, 1), kResizeOk);
    // A new IPD record defaults to an input parameter, and neither implementation kind sets a
    // concise type.
    EXPECT_EQ(ipd->record(1).parameterType, SQL_PARAM_INPUT);
    EXPECT_EQ(ipd->record(1).conciseType, 0);
    Desc ird = make(kDescIrd);
    ASSERT_EQ(resizeDescriptorRecords(*ird, 1), kResizeOk);
    EXPECT_EQ(ird->record(1).conciseType, 0);
    EXPECT_EQ(ird->record(1).parameterType, 0);
}

TEST(Descriptors, CountLimits) {
    Desc d = make(kDescApd);
    EXPECT_EQ(resizeDescriptorRecords(*d, kMaxDescRecords), kResizeOk);
    EXPECT_EQ(d->count, kMaxDescRecords);
    // Both one past kMaxDescRecords and a negative count are refused, and the earlier count
    // survives.
    EXPECT_EQ(resizeDescriptorRecords(*d, kMaxDescRecords + 1), kResizeOutOfRange);
    EXPECT_EQ(resizeDescriptorRecords(*d, -1), kResizeOutOfRange);
    EXPECT_EQ(d->count, kMaxDescRecords) << "a refused count changes nothing";
    clearDescriptorRecords(*d);
    EXPECT_EQ(d->count, 0);
    // Clearing empties the array, unlike shrinking, which keeps the storage.
    EXPECT_TRUE(d->records.empty());
}

TEST(Descriptors, TypeSetters) {
    struct Case {
        bool cType;
        SQLSMALLINT code, concise, type, interval;
    } cases[] = {
        {true, SQL_C_TIME, SQL_C_TIME, SQL_DATETIME, SQL_CODE_TIME},
        {true, SQL_C_DATE, SQL_C_DATE, SQL_DATETIME, SQL_CODE_DATE},
        {true, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE},
        {true, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
        {false, SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, SQL_INTERVAL, SQL_CODE_DAY},
        {true, SQL_C_CHAR, SQL_C_CHAR, SQL_C_CHAR, 0},
        {false, SQL_TYPE_DATE, SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE},
        {false, SQL_TYPE_TIME, SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME},
        {false, SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, 0},
        {false, SQL_TIME, SQL_TIME, SQL_TIME, 0},
    };
    for (const Case& c : cases) {
        OdbcDescRecord r;
        // Preset to 7 so rows expecting 0 show that the setter clears the code for types without
        // one.
        r.datetimeIntervalCode = 7;
        if (c.cType)
            setRecordCType(r, c.code);
        else
            setRecordSqlType(r, c.code);
        EXPECT_EQ(r.conciseType, c.concise) << c.code;
        EXPECT_EQ(r.type, c.type) << c.code;
        EXPECT_EQ(r.datetimeIntervalCode, c.interval) << c.code;
    }
}

TEST(Descriptors, TypeDefaults) {
    struct Case {
        SQLSMALLINT type, interval;
        SQLULEN length;
        SQLSMALLINT precision, scale;
        SQLINTEGER intervalPrecision;
    } cases[] = {
        // Starting from length 50, precision 9, scale 3, interval precision 0.
        {SQL_VARCHAR, 0, 1, 0, 3, 0},
        {SQL_CHAR, 0, 1, 0, 3, 0},
        {SQL_NUMERIC, 0, 50, 9, 0, 0},
        {SQL_DECIMAL, 0, 50, 9, 0, 0},
        {SQL_FLOAT, 0, 50, 7, 3, 0},
        {SQL_REAL, 0, 50, 7, 3, 0},
        {SQL_DATETIME, SQL_CODE_DATE, 50, 0, 3, 0},
        {SQL_DATETIME, SQL_CODE_TIME, 50, 0, 3, 0},
        {SQL_DATETIME, SQL_CODE_TIMESTAMP, 50, 6, 3, 0},
        {SQL_DATETIME, 9, 50, 9, 3, 0},
        {SQL_INTERVAL, SQL_CODE_SECOND, 50, 6, 3, 2},
        {SQL_INTERVAL, SQL_CODE_DAY, 50, 9, 3, 2},
        {SQL_INTEGER, 0, 50, 9, 3, 0},
    };
    for (const Case& c : cases) {
        OdbcDescRecord r;
        r.type = c.type;
        r.datetimeIntervalCode = c.interval;
        r.length = 50;
        r.precision = 9;
        r.scale = 3;
        // Rows with the starting value show only what the field ends as: character types get
        // length 1 and precision 0, numeric and decimal scale 0, float and real precision 7,
        // timestamps and second intervals precision 6, intervals interval precision 2, and integer
        // keeps all four.
        setRecordTypeDefaults(r);
        EXPECT_EQ(r.length, c.length) << c.type << "/" << c.interval;
        EXPECT_EQ(r.precision, c.precision) << c.type << "/" << c.interval;
        EXPECT_EQ(r.scale, c.scale) << c.type << "/" << c.interval;
        EXPECT_EQ(r.datetimeIntervalPrecision, c.intervalPrecision) << c.type << "/" << c.interval;
    }
}

} // namespace
