// SQLDescribeParam. The engine has no parameter protocol and cannot say what a marker stands for, so the
// driver reads the statement itself and describes every marker:
//   - a marker that is by itself a value of INSERT INTO <table> [(<column>, ...)] VALUES (<item>, ...),
//   - a marker that is the value of a SET <column> = ? of an UPDATE, and
//   - a marker compared with a column (<column> <op> ?, ? <op> <column>, <column> [NOT] BETWEEN ? AND ?,
//     <column> [NOT] IN (?, ...))
// takes the description of that column, read from the engine's catalog table ZDBS.COLUMNS with one plain
// SELECT per table the statement names (never the statement itself). Any other marker, and one whose
// column the catalog does not know, is a character value of up to 255 characters whose nullability is
// unknown. A column is described by the type the driver writes its value as: INTEGER, VARCHAR with its
// declared length, LONG VARCHAR and LONG VARBINARY as themselves with the size 0 of a value without limit;
// a NUMERIC, DATE or TIME value is written as text, so such a column is described as VARCHAR.
//
// The text is read with the scanner that finds the markers, so strings, comments and quoted names are seen
// exactly as the engine sees them.
#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_link.h"
#include "odbc_session.h"
#include "odbc_metadata.h"
#include "odbc_params.h"
#include "zsqltext.h"
#include "odbc_types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

// ---- Reading the statement ------------------------------------------------------------------------------

struct Token {
    enum Kind { Word, Quoted, Mark } kind;
    std::string_view text;
};

bool isWordChar(char c) {
    return isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// The tokens of a text: words (letters, digits, '_' and '.'), strings whole, and every other byte outside
// strings and comments on its own. Comments and white space separate tokens.
std::vector<Token> tokens(std::string_view text) {
    std::vector<Token> out;
    const std::vector<SqlTextSpan> spans = sqlTextSpans(text);
    size_t next = 0;
    auto scanPlain = [&](size_t from, size_t to) {
        for (size_t i = from; i < to;) {
            if (isspace(static_cast<unsigned char>(text[i])) != 0) {
                ++i;
            } else if (isWordChar(text[i])) {
                size_t end = i;
                while (end < to && isWordChar(text[end]))
                    ++end;
                out.push_back({Token::Word, text.substr(i, end - i)});
                i = end;
            } else {
                out.push_back({Token::Mark, text.substr(i, 1)});
                ++i;
            }
        }
    };
    for (const SqlTextSpan& span : spans) {
        scanPlain(next, span.begin);
        if (!span.comment) out.push_back({Token::Quoted, text.substr(span.begin, span.end - span.begin)});
        next = span.end;
    }
    scanPlain(next, text.size());
    return out;
}

bool isWord(const Token& t, const char* word) {
    return t.kind == Token::Word && t.text.size() == strlen(word) &&
           strncasecmp(t.text.data(), word, t.text.size()) == 0;
}

bool isMark(const Token& t, char c) {
    return t.kind == Token::Mark && t.text[0] == c;
}

// A table or column name: a word, or a name in backquotes or double quotes, which the engine reads as the
// bytes between the quotes, escapes and all.
std::optional<std::string> nameOf(const Token& t) {
    if (t.kind == Token::Word) return std::string(t.text);
    if (t.kind != Token::Quoted || t.text.size() < 3) return std::nullopt;
    const char quote = t.text.front();
    if (quote != '`' && quote != '"') return std::nullopt;
    return std::string(t.text.substr(1, t.text.size() - 2));
}

// What the INSERT says of its markers: the table, the columns named (none: all, in the table's order), and
// for each marker in text order the position of the value it is (-1 when it is not a value by itself).
struct InsertShape {
    std::string table;
    std::optional<std::vector<std::string>> columns;
    std::vector<int> markerValue;
    size_t valueCount = 0;
};

std::optional<InsertShape> readInsert(std::string_view text) {
    const std::vector<Token> t = tokens(text);
    InsertShape shape;
    size_t i = 0;
    auto at = [&](size_t k) -> const Token* { return k < t.size() ? &t[k] : nullptr; };
    if (!at(1) || !isWord(t[0], "INSERT") || !isWord(t[1], "INTO") || !at(2)) return std::nullopt;
    std::optional<std::string> table = nameOf(t[2]);
    if (!table) return std::nullopt;
    // A qualified name names the table after its last dot, as the catalog functions read it.
    const size_t dot = table->rfind('.');
    shape.table = dot == std::string::npos ? *table : table->substr(dot + 1);
    if (shape.table.empty()) return std::nullopt;
    i = 3;
    if (at(i) && isMark(t[i], '(')) {
        shape.columns.emplace();
        for (++i;; ++i) {
            const Token* name = at(i);
            std::optional<std::string> column = name ? nameOf(*name) : std::nullopt;
            if (!column) return std::nullopt;
            shape.columns->push_back(std::move(*column));
            const Token* after = at(++i);
            if (after && isMark(*after, ')')) break;
            if (!after || !isMark(*after, ',')) return std::nullopt;
        }
        ++i;
    }
    if (!at(i + 1) || !isWord(t[i], "VALUES") || !isMark(t[i + 1], '(')) return std::nullopt;
    // The values: items split at the commas outside nested parentheses, up to the closing parenthesis,
    // which must end the statement.
    int depth = 0;
    size_t itemStart = i + 2;
    for (i += 2; i < t.size(); ++i) {
        const Token& k = t[i];
        if (isMark(k, '(')) {
            ++depth;
        } else if (isMark(k, ')') && depth > 0) {
            --depth;
        } else if (depth == 0 && (isMark(k, ',') || isMark(k, ')'))) {
            ++shape.valueCount;
            if (isMark(k, ')')) break;
            itemStart = i + 1;
            continue;
        }
        if (isMark(k, '?')) {
            const bool alone = i == itemStart && i + 1 < t.size() &&
                               (isMark(t[i + 1], ',') || isMark(t[i + 1], ')')) && depth == 0;
            shape.markerValue.push_back(alone ? static_cast<int>(shape.valueCount) : -1);
        }
    }
    if (i + 1 != t.size()) return std::nullopt;
    return shape;
}

// ---- Learning the columns -------------------------------------------------------------------------------

struct CatalogColumn {
    std::string name;
    std::string type;
    bool nullable = true;
    long ordinal = 0;
    long maxLength = 0; // the declared length of a VARCHAR(n); 0 when none is known
};

// The index of a reply column by name (ignoring case), or -1.
int replyColumn(const ReplyResultSet& r, const char* name) {
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const ReplyColumn& c = r.columns[i];
        if (strcasecmp((c.columnLabel.empty() ? c.columnName : c.columnLabel).c_str(), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The text of the row's cell in column i (-1: no such column); empty for a null cell.
std::string cell(const ReplyRow& row, int i) {
    return i < 0 ? std::string() : replyCellText(row, static_cast<size_t>(i)).value_or(std::string());
}

// ---- Descriptions kept for the connection -----------------------------------------------------------------

// The server's definition stamp, asked of it now: every change of a definition, a right or a user moves it,
// so a table described under one stamp is described the same while the server answers that stamp. Empty
// when it cannot be told (no such table, a session that tells nothing of bases, a server that does not
// know the stamp, a broken link).
constexpr uint32_t kInfoDefinitions = 6;
constexpr int32_t kStampSize = 33;
// The kernel's answer to a kind of information it does not know.
constexpr int32_t kKindNotKnown = 414;

std::string definitionStamp(OdbcStatement& s, const std::string& table);

} // namespace

// The tables described under the stamp, by the name the statements wrote; a server found not to know
// the stamp is not asked again on the connection.
struct OdbcTableDescriptions {
    std::string stamp;
    std::map<std::string, std::vector<CatalogColumn>> tables;
    bool unknown = false;
};

namespace {

std::string definitionStamp(OdbcStatement& s, const std::string& table) {
    OdbcConnection& c = *s.connection;
    const OdbcBaseInfo baseInfo = baseInfoApi();
    if (c.session == nullptr || c.linkDead || baseInfo == nullptr ||
        (c.tableDescriptions && c.tableDescriptions->unknown))
        return std::string();
    char text[kStampSize] = {};
    uint32_t number = 0;
    armSession(c, s.queryTimeout);
    const int32_t rc = baseInfo(c.session, table.c_str(), kInfoDefinitions, text, kStampSize, &number);
    if (noteSessionResult(c, rc) || (rc & 1) == 0) {
        // A server that knows the table but not the stamp answers that the kind is wrong.
        if (rc == kKindNotKnown) {
            if (!c.tableDescriptions) c.tableDescriptions = std::make_shared<OdbcTableDescriptions>();
            c.tableDescriptions->unknown = true;
        }
        return std::string();
    }
    text[kStampSize - 1] = '\0';
    return text;
}

// The columns of a table in their order, asked of the catalog with the statement's own session. What the
// statement holds (a result, its block state, its row count, its diagnostics) is kept aside and put back;
// none when the catalog does not answer.
std::optional<std::vector<CatalogColumn>> tableColumns(OdbcStatement& s, const std::string& table) {
    // A server whose catalog has no MAXLENGTH column (one older than the declared lengths) refuses the
    // query that names it, naming the column: the columns are then asked without it, and a VARCHAR column
    // is described as one of no declared length.
    static const char* const kQueries[] = {
        "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL, MAXLENGTH FROM ZDBS.COLUMNS WHERE TABLENAME = ",
        "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL FROM ZDBS.COLUMNS WHERE TABLENAME = "};
    // The name goes in as one string literal; a name that cannot stand as one has no description.
    {
        std::string query = kQueries[0];
        std::vector<std::pair<size_t, size_t>> literals;
        if (!appendStringLiteral(query, table, literals) || !literalsStand(s, query, literals))
            return std::nullopt;
    }
    // Asked before the catalog is read: a change between the two leaves the description under the older
    // stamp, which the next ask no longer matches.
    const std::string stamp = definitionStamp(s, table);
    std::shared_ptr<OdbcTableDescriptions>& known = s.connection->tableDescriptions;
    if (!stamp.empty() && known && known->stamp == stamp) {
        auto found = known->tables.find(table);
        if (found != known->tables.end()) return found->second;
    }
    StatementStateKeeper kept(s);
    SQLRETURN rc = SQL_ERROR;
    for (const char* asked : kQueries) {
        // The name goes in as one string literal; a name that cannot stand as one has no description.
        std::string query = asked;
        std::vector<std::pair<size_t, size_t>> literals;
        if (!appendStringLiteral(query, table, literals) || !literalsStand(s, query, literals))
            return std::nullopt;
        s.substitutedText = std::move(query);
        s.blockFetch = false;
        rc = ZSqlExecute(s);
        OdbcDiagRecord refusal;
        if (rc != SQL_ERROR || s.connection->linkDead || !s.diag.get(s.diag.count(), refusal) ||
            refusal.message.find("MAXLENGTH") == std::string::npos)
            break;
    }
    std::optional<std::vector<CatalogColumn>> out;
    if (SQL_SUCCEEDED(rc) && s.result) {
        const ReplyResultSet& r = *s.result;
        const int colName = replyColumn(r, "COLNAME"), sqlType = replyColumn(r, "SQLTYPE"),
                  nullable = replyColumn(r, "NULLABLE"), ordinal = replyColumn(r, "ORDINAL"),
                  maxLength = replyColumn(r, "MAXLENGTH");
        if (colName >= 0 && sqlType >= 0) {
            out.emplace();
            for (const ReplyRow& row : r.rows) {
                out->push_back({replyToApplication(cell(row, colName)), cell(row, sqlType),
                                nullable < 0 || std::strtol(cell(row, nullable).c_str(), nullptr, 10) != 0,
                                std::strtol(cell(row, ordinal).c_str(), nullptr, 10),
                                std::strtol(cell(row, maxLength).c_str(), nullptr, 10)});
            }
            std::stable_sort(out->begin(), out->end(), [](const CatalogColumn& a, const CatalogColumn& b) {
                return a.ordinal < b.ordinal;
            });
        }
    }
    if (out && !stamp.empty()) {
        if (!known || known->stamp != stamp) {
            known = std::make_shared<OdbcTableDescriptions>();
            known->stamp = stamp;
        }
        known->tables[table] = *out;
    }
    return out;
}

// A marker nothing tells about: a character value of up to 255 characters, perhaps NULL.
ParamDescription unknownMarker() {
    ParamDescription d;
    d.type = SQL_VARCHAR;
    d.size = static_cast<SQLULEN>(typeColumnSize(SQL_VARCHAR));
    d.digits = 0;
    d.nullable = SQL_NULLABLE_UNKNOWN;
    return d;
}

// The description of a column as a parameter: the type the driver writes a value of the column as, with
// the size SQLDescribeCol gives such a column.
ParamDescription describeColumn(const CatalogColumn& c) {
    ParamDescription d = unknownMarker();
    SQLSMALLINT code = sqlTypeFromName(c.type);
    switch (code) {
    case SQL_INTEGER:
        d.type = code;
        d.size = static_cast<SQLULEN>(typeColumnSize(code));
        break;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
        // A long value has no size to bind a buffer for: 0, the size that cannot be told, which has
        // applications send the value at execution, in pieces of any length (pyodbc's arrays of parameters
        // would otherwise set aside a buffer of 2 GB for every row).
        d.type = code;
        d.size = 0;
        break;
    case SQL_VARCHAR:
        d.size = static_cast<SQLULEN>(varcharColumnSize(static_cast<int32_t>(c.maxLength)));
        break;
    default:
        // NUMERIC, DATE, TIME: written as text.
        break;
    }
    d.digits = 0;
    d.nullable = c.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    return d;
}

// ---- Reading what each marker stands for ----------------------------------------------------------------

// A table the statement names, with the name it may be called by in the statement.
struct NamedTable {
    std::string name;
    std::string alias;
    std::optional<std::vector<CatalogColumn>> columns; // asked for when first needed
    bool asked = false;
};

// The words that end a table reference or stand where an alias could.
bool isClauseWord(const Token& t) {
    static const char* const kWords[] = {"WHERE",  "GROUP", "ORDER", "HAVING",  "UNION", "JOIN",   "INNER",
                                         "LEFT",   "RIGHT", "OUTER", "CROSS",   "ON",    "SET",    "VALUES",
                                         "SELECT", "LIMIT", "FULL",  "NATURAL", "USING", "EXCEPT", "FROM"};
    for (const char* w : kWords)
        if (isWord(t, w)) return true;
    return false;
}

// The table named after an INTO, UPDATE, FROM or JOIN at t[i] (and after each comma of a FROM list), each
// with its alias.
std::vector<NamedTable> namedTables(const std::vector<Token>& t) {
    std::vector<NamedTable> out;
    auto table = [&](size_t i) -> size_t {
        if (i >= t.size()) return i;
        std::optional<std::string> name = nameOf(t[i]);
        if (!name || (t[i].kind == Token::Word && isClauseWord(t[i]))) return i;
        NamedTable n;
        const size_t dot = name->rfind('.');
        n.name = dot == std::string::npos ? *name : name->substr(dot + 1);
        size_t next = i + 1;
        if (next < t.size() && isWord(t[next], "AS")) ++next;
        if (next < t.size() && !isClauseWord(t[next])) {
            if (std::optional<std::string> alias = nameOf(t[next])) {
                n.alias = *alias;
                ++next;
            }
        }
        if (!n.name.empty()) out.push_back(std::move(n));
        return next;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        if (isWord(t[i], "INTO") || isWord(t[i], "UPDATE") || isWord(t[i], "JOIN")) {
            table(i + 1);
        } else if (isWord(t[i], "FROM")) {
            size_t next = table(i + 1);
            while (next < t.size() && isMark(t[next], ','))
                next = table(next + 1);
        }
    }
    return out;
}

// A comparison operator that ends (or begins) at t[i]: its first and last token.
bool isComparison(const std::vector<Token>& t, size_t first, size_t last) {
    if (first == last) return isMark(t[first], '=') || isMark(t[first], '<') || isMark(t[first], '>');
    if (last != first + 1) return false;
    return (isMark(t[first], '<') && (isMark(t[last], '=') || isMark(t[last], '>'))) ||
           (isMark(t[first], '>') && isMark(t[last], '=')) || (isMark(t[first], '!') && isMark(t[last], '='));
}

// A column reference at t[i]: a name, not a keyword of a clause and not followed by '(' (a function).
std::optional<std::string> columnAt(const std::vector<Token>& t, size_t i) {
    if (i >= t.size() || (t[i].kind == Token::Word && isClauseWord(t[i]))) return std::nullopt;
    if (i + 1 < t.size() && isMark(t[i + 1], '(')) return std::nullopt;
    return nameOf(t[i]);
}

// The column a marker at t[i] stands for, as the statement writes it (qualified or not); none when the
// marker stands for no column.
std::optional<std::string> markerColumn(const std::vector<Token>& t, size_t i) {
    // <column> <op> ?
    for (size_t width = 1; width <= 2; ++width) {
        if (i < width + 1) break;
        if (isComparison(t, i - width, i - 1))
            if (std::optional<std::string> c = columnAt(t, i - width - 1)) return c;
    }
    // ? <op> <column>
    for (size_t width = 1; width <= 2; ++width) {
        if (i + width + 1 >= t.size()) break;
        if (isComparison(t, i + 1, i + width)) {
            // The marker must begin its operand: not "x + ? = col".
            if (i > 0 && !(isWord(t[i - 1], "WHERE") || isWord(t[i - 1], "AND") || isWord(t[i - 1], "OR") ||
                           isWord(t[i - 1], "ON") || isWord(t[i - 1], "NOT") || isMark(t[i - 1], '(') ||
                           isWord(t[i - 1], "HAVING")))
                break;
            if (std::optional<std::string> c = columnAt(t, i + width + 1)) return c;
        }
    }
    // <column> [NOT] BETWEEN ? AND ?
    auto between = [&](size_t at) -> std::optional<std::string> {
        if (!isWord(t[at], "BETWEEN") || at == 0) return std::nullopt;
        size_t col = at - 1;
        if (isWord(t[col], "NOT")) {
            if (col == 0) return std::nullopt;
            --col;
        }
        return columnAt(t, col);
    };
    if (i >= 1)
        if (std::optional<std::string> c = between(i - 1)) return c;
    if (i >= 3 && isWord(t[i - 1], "AND"))
        if (std::optional<std::string> c = between(i - 3)) return c;
    // <column> [NOT] IN (..., ?, ...)
    size_t k = i;
    while (k > 0 && (isMark(t[k - 1], ',') || isMark(t[k - 1], '?') || t[k - 1].kind == Token::Quoted ||
                     (t[k - 1].kind == Token::Word && isdigit(static_cast<unsigned char>(t[k - 1].text[0])))))
        --k;
    if (k >= 3 && isMark(t[k - 1], '(') && isWord(t[k - 2], "IN")) {
        size_t col = k - 3;
        if (isWord(t[col], "NOT")) {
            if (col == 0) return std::nullopt;
            --col;
        }
        return columnAt(t, col);
    }
    return std::nullopt;
}

// The catalog's columns of a named table, asked for once.
const std::vector<CatalogColumn>* columnsOf(OdbcStatement& s, NamedTable& table) {
    if (!table.asked) {
        table.asked = true;
        table.columns = tableColumns(s, table.name);
    }
    return table.columns ? &*table.columns : nullptr;
}

// The same for a table of a list, asked for once per name whatever its aliases.
const std::vector<CatalogColumn>* columnsOf(OdbcStatement& s, std::vector<NamedTable>& tables, size_t i) {
    for (size_t k = 0; k < i; ++k)
        if (strcasecmp(tables[k].name.c_str(), tables[i].name.c_str()) == 0) return columnsOf(s, tables[k]);
    return columnsOf(s, tables[i]);
}

const CatalogColumn* findColumn(const std::vector<CatalogColumn>& columns, const std::string& name) {
    for (const CatalogColumn& c : columns)
        if (strcasecmp(c.name.c_str(), name.c_str()) == 0) return &c;
    return nullptr;
}

// The catalog column a column reference names: in the table its qualifier names, else in the one table
// of the statement that has a column of that name. None when it is unknown or could be either of two.
const CatalogColumn* resolveColumn(OdbcStatement& s, std::vector<NamedTable>& tables,
                                   const std::string& written) {
    const size_t dot = written.rfind('.');
    const std::string name = dot == std::string::npos ? written : written.substr(dot + 1);
    if (dot != std::string::npos) {
        std::string qualifier = written.substr(0, dot);
        const size_t inner = qualifier.rfind('.');
        if (inner != std::string::npos) qualifier = qualifier.substr(inner + 1);
        for (size_t i = 0; i < tables.size(); ++i) {
            if (strcasecmp(tables[i].alias.c_str(), qualifier.c_str()) != 0 &&
                strcasecmp(tables[i].name.c_str(), qualifier.c_str()) != 0)
                continue;
            const std::vector<CatalogColumn>* columns = columnsOf(s, tables, i);
            return columns ? findColumn(*columns, name) : nullptr;
        }
        return nullptr;
    }
    const CatalogColumn* found = nullptr;
    const NamedTable* foundIn = nullptr;
    for (size_t i = 0; i < tables.size(); ++i) {
        const NamedTable& t = tables[i];
        const std::vector<CatalogColumn>* columns = columnsOf(s, tables, i);
        const CatalogColumn* c = columns ? findColumn(*columns, name) : nullptr;
        if (c == nullptr) continue;
        // A table named twice (INSERT INTO T ... SELECT ... FROM T) has its columns once.
        if (found != nullptr && strcasecmp(foundIn->name.c_str(), t.name.c_str()) != 0) return nullptr;
        if (found == nullptr) {
            found = c;
            foundIn = &t;
        }
    }
    return found;
}

// The descriptions of every marker of the statement.
std::vector<ParamDescription> describeMarkers(OdbcStatement& s) {
    std::vector<ParamDescription> out(s.markerCount, unknownMarker());
    const std::vector<Token> t = tokens(*s.sqlText);
    std::vector<size_t> markers;
    for (size_t i = 0; i < t.size(); ++i)
        if (isMark(t[i], '?')) markers.push_back(i);
    if (markers.size() != s.markerCount) return out;
    std::vector<NamedTable> tables = namedTables(t);

    // An INSERT's values: the column of each value, by name from the column list, else by position.
    if (std::optional<InsertShape> shape = readInsert(*s.sqlText);
        shape && shape->markerValue.size() == s.markerCount &&
        std::any_of(shape->markerValue.begin(), shape->markerValue.end(), [](int v) { return v >= 0; })) {
        NamedTable target{shape->table, "", std::nullopt, false};
        const std::vector<CatalogColumn>* columns = columnsOf(s, target);
        std::vector<const CatalogColumn*> valueColumns;
        if (columns != nullptr && shape->columns) {
            for (const std::string& name : *shape->columns)
                valueColumns.push_back(findColumn(*columns, name));
        } else if (columns != nullptr) {
            for (const CatalogColumn& c : *columns)
                valueColumns.push_back(&c);
        }
        if (valueColumns.size() == shape->valueCount) {
            for (size_t m = 0; m < out.size(); ++m) {
                const int value = shape->markerValue[m];
                if (value >= 0 && valueColumns[static_cast<size_t>(value)] != nullptr)
                    out[m] = describeColumn(*valueColumns[static_cast<size_t>(value)]);
            }
        }
        return out;
    }
    for (size_t m = 0; m < markers.size(); ++m) {
        if (s.connection->linkDead) break;
        std::optional<std::string> written = markerColumn(t, markers[m]);
        if (!written) continue;
        if (const CatalogColumn* c = resolveColumn(s, tables, *written)) out[m] = describeColumn(*c);
    }
    return out;
}

} // namespace

namespace odbc {

SQLRETURN describeParam(OdbcStatement& s, SQLUSMALLINT number, SQLSMALLINT* dataType, SQLULEN* size,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    odbcLog("SQLDescribeParam", "Enter with ParameterNumber=%d", number);
    SQLRETURN rc = SQL_SUCCESS;
    if (!s.sqlText) {
        rc = fail(s, DiagId::FunctionSequence);
    } else if (number == 0 || number > s.markerCount) {
        rc = fail(s, DiagId::InvalidDescriptorIndex);
    } else {
        bool madeNow = false;
        if (!s.paramDescriptions) {
            const int records = s.diag.count();
            s.paramDescriptions = describeMarkers(s);
            madeNow = true;
            // A link that failed on the way is reported as such; anything else the catalog said only means
            // that the catalog knows no column for the marker.
            if (!s.connection->linkDead && s.diag.count() != records) clearDiagnostics(s.diag);
        }
        if (madeNow && s.connection->linkDead) {
            // Descriptions made while the link failed cannot be trusted: the link's failure is the answer.
            s.paramDescriptions.reset();
            rc = s.diag.count() > 0 ? SQL_ERROR : fail(s, DiagId::CommunicationLinkFailure);
        } else {
            const ParamDescription& d = (*s.paramDescriptions)[number - 1u];
            if (dataType != nullptr) *dataType = d.type;
            if (size != nullptr) *size = d.size;
            if (digits != nullptr) *digits = d.digits;
            if (nullable != nullptr) *nullable = d.nullable;
        }
    }
    return rc;
}

} // namespace odbc
