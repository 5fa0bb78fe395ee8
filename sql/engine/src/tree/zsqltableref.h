// Table references and the WITH options of CREATE TABLE.
//
// A table of this system is a database of the kernel, so a table reference can load the field definitions
// of its database on demand (once) and tells whether any field lives in part records. Its name is the
// node's text, its correlation name the alias and its schema (owner) the qualifier; the parser puts "USER"
// there when the statement names none.
#pragma once

#include "zsqlexpression.h"

class ZARNFieldInfoList;

class ZSQLTableRef : public virtual ZSQLItemRef {
public:
    ZSQLTableRef();
    // Copies name, alias, qualifier and null flag. A reference with a loaded field list gives a copy with
    // a freshly loaded list of its own; the two never share one.
    ZSQLTableRef(const ZSQLTableRef& other);
    ~ZSQLTableRef() override;

    // The field list, NULL until LoadFields ran.
    ZARNFieldInfoList* GetFields() const { return fields; }
    bool HasPartFields() const { return hasPartFields; }
    // Loads the field list once; later calls change nothing. A table the kernel does not know gets an
    // empty list. A name longer than the table-name limit (zsqllimits.h) is refused: the table gets an empty
    // list and the call returns false (validation then reports the table); otherwise true.
    bool LoadFields();

protected:
    ZARNFieldInfoList* fields = nullptr;
    bool hasPartFields = false;
};

// LOCATION and character set of a new table. An option counts as present exactly when its text is not
// empty.
class ZSQLWithOptions : public virtual ZSQLExpression {
public:
    // The setting naming the directory of new database files when no LOCATION is given.
    static constexpr const char* kDefaultLocation = "ZARNSQL_BASES";

    ZSQLWithOptions() = default;
    ZSQLWithOptions(const ZSQLWithOptions&) = delete;
    ~ZSQLWithOptions() override = default;

    // Store the text (NULL counts as empty); an empty text removes the option.
    void SetLocation(const char* value);
    void SetCharset(const char* value);
    void GetLocation(CStringBuffer& out) const { out.assign(location); }
    void GetCharset(CStringBuffer& out) const { out.assign(charset); }
    bool HasLocation() const { return hasLocation; }
    bool HasCharset() const { return hasCharset; }
    // With keepGiven and a location present nothing changes; otherwise the location becomes
    // kDefaultLocation.
    void SetDefaultLocation(bool keepGiven);
    // Each option present in other replaces this object's value; options other lacks stay. NULL: nothing.
    void Merge(const ZSQLWithOptions* other);

protected:
    bool hasLocation = false;
    CStringBuffer location{256};
    bool hasCharset = false;
    CStringBuffer charset{256};
};
