// Thin wrappers over kernel handles: ZarnRecord (one record of a search set, opened through a record
// control, with the counts of its part records), ZarnEntity (one part of such a record) and ZarnTuple (a
// kernel cursor). Each releases its handle when destroyed.
#pragma once

#include "zarnhandles.h"
#include "zdbsrtl64.h"

class ZarnEntity;

class ZarnRecord {
public:
    // Takes over the record control, stores the numbers and reads the part counts.
    ZarnRecord(ZdbHandle recordControl, int searchSetNumber, int recordNumber, int rid);
    ZarnRecord(const ZarnRecord&) = delete;
    ZarnRecord& operator=(const ZarnRecord&) = delete;
    // Releases the record control.
    virtual ~ZarnRecord() = default;

    // Reads the part counts: the parts the search hit, else the record's part count.
    void LoadParts();
    ZdbHandle GetControl() const { return control.get(); }
    int GetSearchSetNumber() const { return searchSetNumber; }
    int GetRecordNumber() const { return recordNumber; }
    int GetRid() const { return rid; }
    int GetPartCount() const { return partCount; }
    int GetHitPartCount() const { return hitPartCount; }
    // A new entity (the caller owns it) for the n-th part to visit, n from 1: the n-th hit part when the
    // search hit parts, else part n.
    ZarnEntity* GetEntity(int n);

protected:
    ZarnControl control;
    int searchSetNumber = 0;
    int recordNumber = 0;
    int rid = 0;
    int partCount = 0;
    int hitPartCount = 0;
    int lastPart = 0;
};

class ZarnEntity {
public:
    ZarnEntity(ZarnRecord* record, int partNumber) : record(record), partNumber(partNumber) {}
    ZarnEntity(const ZarnEntity&) = delete;
    ZarnEntity& operator=(const ZarnEntity&) = delete;
    virtual ~ZarnEntity() = default;

    int GetPartNumber() const { return partNumber; }
    ZarnRecord* GetRecord() const { return record; }

protected:
    ZarnRecord* record = nullptr;
    int partNumber = 0;
    int itemIndex = -1;
};

class ZarnTuple {
public:
    explicit ZarnTuple(ZdbHandle cursor) : cursor(cursor) {}
    ZarnTuple(const ZarnTuple&) = delete;
    ZarnTuple& operator=(const ZarnTuple&) = delete;
    // Releases the cursor when there is one.
    virtual ~ZarnTuple() = default;

    ZdbHandle GetCursor() const { return cursor.get(); }

protected:
    ZarnCursor cursor;
};
