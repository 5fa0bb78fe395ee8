// reply_model_compare.h - the differences between two parses of one reply (result model and status), as
// text, empty when they agree: for the tests that hold the driver's own reply reader to expat's.
#ifndef TESTS_ODBC_REPLY_MODEL_COMPARE_H
#define TESTS_ODBC_REPLY_MODEL_COMPARE_H

#include "odbc_reply.h"

#include <memory>
#include <optional>
#include <string>

namespace replycompare {

// Quotes a present value and writes "none" for an absent one, so an empty string (shown as "") and
// a missing value read differently in the report.
inline std::string Text(const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : std::string("none");
}

// Appends one "what: a / b" line only when the two renderings differ; every comparison below goes
// through it, so the result stays empty exactly when all compared fields agree.
inline void Field(std::string& out, const char* what, const std::string& a, const std::string& b) {
    if (a != b) out += std::string(what) + ": " + a + " / " + b + "\n";
}

// The status fields are compared first, then the result sets column by column, row by row and cell
// by cell; sa and ra are one parser's side and sb and rb the other's, and every line puts the
// first side before the slash.
inline std::string Differences(const ParseStatus& sa, const std::unique_ptr<ReplyResultSet>& ra,
                               const ParseStatus& sb, const std::unique_ptr<ReplyResultSet>& rb) {
    std::string d;
    Field(d, "status", std::to_string(sa.status), std::to_string(sb.status));
    Field(d, "fault", std::to_string(sa.fault), std::to_string(sb.fault));
    Field(d, "faultSource", sa.faultSource, sb.faultSource);
    Field(d, "faultContext", sa.faultContext, sb.faultContext);
    Field(d, "message", Text(sa.message), Text(sb.message));
    // With either result absent there is nothing to walk: one present and one absent gives
    // "result: some / none", and two absent results add no line.
    if (!ra || !rb) {
        Field(d, "result", ra ? "some" : "none", rb ? "some" : "none");
        return d;
    }
    const ReplyResultSet &a = *ra, &b = *rb;
    Field(d, "statementType", a.statementType, b.statementType);
    Field(d, "rowCount", std::to_string(a.rowCount), std::to_string(b.rowCount));
    Field(d, "columnCount", std::to_string(a.columnCount), std::to_string(b.columnCount));
    // The declared columnCount and the number of column entries are compared on separate lines, so
    // a mismatch in either shows on its own.
    Field(d, "columns", std::to_string(a.columns.size()), std::to_string(b.columns.size()));
    // Only the common prefix is walked; extra columns on one side show only through the count line
    // above. For 3 columns against 2, the report has "columns: 3 / 2" and columns 0 and 1 are
    // compared.
    for (size_t i = 0; i < a.columns.size() && i < b.columns.size(); ++i) {
        const ReplyColumn &x = a.columns[i], &y = b.columns[i];
        const std::string at = "column " + std::to_string(i) + " ";
        Field(d, (at + "tableName").c_str(), x.tableName, y.tableName);
        Field(d, (at + "columnName").c_str(), x.columnName, y.columnName);
        Field(d, (at + "columnLabel").c_str(), x.columnLabel, y.columnLabel);
        Field(d, (at + "columnType").c_str(), x.columnType, y.columnType);
        // The five numeric fields are joined into one comma-separated string per side, so any
        // mismatch among them gives a single line showing all five values from each side.
        Field(d, (at + "numbers").c_str(),
              std::to_string(x.precision) + "," + std::to_string(x.id) + "," + std::to_string(x.sqlType) +
                  "," + std::to_string(x.maxLength) + "," + std::to_string(x.nullable),
              std::to_string(y.precision) + "," + std::to_string(y.id) + "," + std::to_string(y.sqlType) +
                  "," + std::to_string(y.maxLength) + "," + std::to_string(y.nullable));
    }
    Field(d, "rows", std::to_string(a.rows.size()), std::to_string(b.rows.size()));
    // Rows get the same common-prefix walk, and inside each row the cells do too; the cell count
    // rides in the row's "numbers" line.
    for (size_t r = 0; r < a.rows.size() && r < b.rows.size(); ++r) {
        const ReplyRow &x = a.rows[r], &y = b.rows[r];
        const std::string at = "row " + std::to_string(r) + " ";
        Field(d, (at + "numbers").c_str(),
              std::to_string(x.rowNumber) + "," + std::to_string(x.recordNumber) + "," +
                  std::to_string(x.partNumber) + "," + std::to_string(x.cells.size()),
              std::to_string(y.rowNumber) + "," + std::to_string(y.recordNumber) + "," +
                  std::to_string(y.partNumber) + "," + std::to_string(y.cells.size()));
        for (size_t c = 0; c < x.cells.size() && c < y.cells.size(); ++c) {
            const ReplyCell &u = x.cells[c], &v = y.cells[c];
            const std::string cell = at + "cell " + std::to_string(c) + " ";
            Field(d, (cell + "id/null").c_str(), std::to_string(u.id) + "," + std::to_string(u.isNull),
                  std::to_string(v.id) + "," + std::to_string(v.isNull));
            Field(d, (cell + "encoding").c_str(), u.encoding, v.encoding);
            Field(d, (cell + "fetchKey").c_str(), Text(u.fetchKey), Text(v.fetchKey));
            Field(d, (cell + "data").c_str(), Text(u.data), Text(v.data));
            Field(d, (cell + "parts").c_str(), std::to_string(u.partCount), std::to_string(v.partCount));
        }
    }
    return d;
}

// Parses data with parseXml and with parseXmlExpat, each into a fresh result or into a copy of the
// columns given (a catalog result), and tells how they differ.
inline std::string CompareParsers(const std::string& data, const ReplyResultSet* columns = nullptr) {
    // Without columns both pointers start null and each parser fills its own result; with columns,
    // each parser gets its own copy, so what one writes cannot change the other's input.
    std::unique_ptr<ReplyResultSet> a, b;
    if (columns) {
        a = std::make_unique<ReplyResultSet>(*columns);
        b = std::make_unique<ReplyResultSet>(*columns);
    }
    const ParseStatus sa = parseXml(data.data(), data.size(), a);
    // Both parsers read the same bytes and length, so any line in the report comes from the
    // readers alone.
    const ParseStatus sb = parseXmlExpat(data.data(), data.size(), b);
    return Differences(sa, a, sb, b);
}

} // namespace replycompare

#endif
