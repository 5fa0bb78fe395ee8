// isqlreply.h: the console's model of one engine reply and its display. parseResponse reads the XML reply
// of an "execsql" request (a result set, a Fault, a Success or a property) into a small table of columns,
// rows and cells, fetches the text of large character values on the spot, and formats the table as the
// plain text the console prints. Faults and successes become one-row tables of pseudo-columns, so every
// reply takes the same display path.
#ifndef ISQLREPLY_H
#define ISQLREPLY_H

#include "CStringBuffer.h"
#include "ZfxPtrList.h"

#include <string>

class ISQLLink;
class ISQLTextConverter;
class ISQLColumnValue;

// The width of the dash line that opens and closes every row.
constexpr int kIsqlDashLineWidth = 70;

// One column: from a ColumnMetaData element, or a pseudo-column of a Fault, Success or property reply.
class ISQLColumnInfo {
public:
    ISQLColumnInfo() = default;
    virtual ~ISQLColumnInfo();
    ISQLColumnInfo(const ISQLColumnInfo&) = delete;
    ISQLColumnInfo& operator=(const ISQLColumnInfo&) = delete;

    // The column number from its decimal text; a text that is no number gives 0.
    void setId(const char* decimal);
    void setId(int id) { m_id = id; }
    int getId() const { return m_id; }
    void setName(const char* name) { m_name = name != nullptr ? name : ""; }
    const std::string& getName() const { return m_name; }
    void setType(const char* type) { m_type = type != nullptr ? type : ""; }
    const std::string& getType() const { return m_type; }

    // Takes ownership of value and makes this its column.
    ISQLColumnValue* addValue(ISQLColumnValue* value);
    // The newest value, or none when the column has no value yet.
    ISQLColumnValue* getLastValue() const;
    int getValueCount() const { return m_values.count(); }

private:
    friend class ISQLTable;
    int m_id = 0;
    std::string m_name;
    std::string m_type;
    ZfxPtrList m_values; // ISQLColumnValue*, owned, in arrival order
    int m_rowMark = 0;   // values already placed in a row
};

// One cell.
class ISQLColumnValue {
public:
    ISQLColumnValue() = default;
    virtual ~ISQLColumnValue() = default;
    ISQLColumnValue(const ISQLColumnValue&) = delete;
    ISQLColumnValue& operator=(const ISQLColumnValue&) = delete;

    ISQLColumnInfo* getColumnInfo() const { return m_column; }
    void setColumnInfo(ISQLColumnInfo* column) { m_column = column; }
    const std::string& getFetchKey() const { return m_fetchKey; }
    void setFetchKey(const char* key) { m_fetchKey = key != nullptr ? key : ""; }
    const std::string& getEncoding() const { return m_encoding; }
    void setEncoding(const char* encoding) { m_encoding = encoding != nullptr ? encoding : ""; }
    const CStringBuffer& getText() const { return m_text; }
    void setText(const char* text, int length = -1) { m_text.set(text, length); }
    void setText(const CStringBuffer& text) { m_text.set(text.c_str(), text.length()); }
    void setText(const std::string& text);
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }

private:
    bool m_null = false;
    std::string m_encoding; // non-empty: the inline text is base64
    std::string m_fetchKey;
    CStringBuffer m_text{64};
    ISQLColumnInfo* m_column = nullptr; // the owning column
};

// One row: the cells of the row in column order; the columns own them.
class ISQLTableRow {
public:
    ISQLTableRow() = default;
    virtual ~ISQLTableRow() = default;
    ISQLTableRow(const ISQLTableRow&) = delete;
    ISQLTableRow& operator=(const ISQLTableRow&) = delete;

    void addValue(ISQLColumnValue* value) { m_values.append(value); }
    ISQLColumnValue* getValue(int index) const { return static_cast<ISQLColumnValue*>(m_values.get(index)); }
    int getValueCount() const { return m_values.count(); }

private:
    ZfxPtrList m_values;
};

class ISQLTable {
public:
    ISQLTable() = default;
    virtual ~ISQLTable();
    ISQLTable(const ISQLTable&) = delete;
    ISQLTable& operator=(const ISQLTable&) = delete;

    // Takes ownership of column.
    ISQLColumnInfo* addColumn(ISQLColumnInfo* column);
    // A new row of the newest value of every column that received one since the last row, so a column
    // that a malformed row leaves without a value shows nothing rather than an older row's value.
    ISQLTableRow* addRow();
    // The first column whose id is the decimal text; none for a text that is no number.
    ISQLColumnInfo* findColumn(const char* decimal) const;
    // Appends the display text: per row a dash line and one "name: text" line per cell; one more dash
    // line after the last row (a table without rows gives a single dash line).
    void format(CStringBuffer& out) const;

private:
    ZfxPtrList m_columns; // ISQLColumnInfo*, owned
    ZfxPtrList m_rows;    // ISQLTableRow*, owned
};

// Parses one reply of length bytes and formats it into output (replacing its text). link serves the
// object fetches for large character values during the parse (none: such values show empty); conv turns
// the UTF-8 text into the terminal's character set. fault is set for a Fault reply and for a reply that
// is no well-formed XML, whose output is then "Response parsing error #%d: %s". Returns false on an XML
// error.
bool parseResponse(ISQLLink* link, const ISQLTextConverter& conv, bool showSubs, const char* reply,
                   int length, CStringBuffer& output, bool& fault);

// The text of the large object named by key, fetched with "sqlgetobject" and converted for the terminal;
// "(BINARY DATA NOT SHOWN)" for an object that is no text. When the fetch fails (the server refused the
// reply, or any fault), the reason, and *failed (when given) is set.
std::string fetchObjectText(ISQLLink* link, const ISQLTextConverter& conv, const std::string& key,
                            bool* failed = nullptr);

#endif // ISQLREPLY_H
