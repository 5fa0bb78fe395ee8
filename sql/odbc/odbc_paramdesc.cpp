// SQLDescribeParam. The engine has no parameter protocol and cannot say what a marker stands for, so the
// driver describes a marker only where the statement itself says it: a prepared
//   INSERT INTO <table> [(<column>, ...)] VALUES (<item>, ...)
// whose item is the marker alone takes the description of its column, read from the engine's catalog
// table ZDBS.COLUMNS with one plain SELECT (never the statement itself). Only the types the driver writes
// as parameters of their own type are described (INTEGER and VARCHAR): a NUMERIC, DATE or TIME column, or a
// long one, would have the application bind a type or a buffer the driver cannot use. Any other marker has
// no description, which applications answer by binding what they have (pyodbc binds its own guess).
//
// The text is read with the scanner that finds the markers, so strings, comments and quoted names are seen
// exactly as the engine sees them.
#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_metadata.h"
#include "odbc_params.h"
#include "odbc_sqltext.h"
#include "odbc_types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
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

std::string cell(const ReplyRow& row, int i) {
    if (i < 0 || static_cast<size_t>(i) >= row.cells.size() || row.cells[static_cast<size_t>(i)].isNull)
        return "";
    return row.cells[static_cast<size_t>(i)].data.value_or(std::string());
}

// The columns of a table in their order, asked of the catalog with the statement's own session. What the
// statement holds (a result, its block state, its row count, its diagnostics) is kept aside and put back;
// none when the catalog does not answer.
std::optional<std::vector<CatalogColumn>> tableColumns(OdbcStatement& s, const std::string& table) {
    // The name goes in as one string literal; a name that cannot stand as one has no description.
    std::string query = "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL FROM ZDBS.COLUMNS WHERE TABLENAME = ";
    std::vector<std::pair<size_t, size_t>> literals;
    if (!appendStringLiteral(query, table, literals) || !literalsStand(s, query, literals))
        return std::nullopt;
    StatementStateKeeper kept(s);
    s.substitutedText = std::move(query);
    s.blockFetch = false;
    const SQLRETURN rc = ZSqlExecute(s);
    std::optional<std::vector<CatalogColumn>> out;
    if (SQL_SUCCEEDED(rc) && s.result) {
        const ReplyResultSet& r = *s.result;
        const int colName = replyColumn(r, "COLNAME"), sqlType = replyColumn(r, "SQLTYPE"),
                  nullable = replyColumn(r, "NULLABLE"), ordinal = replyColumn(r, "ORDINAL");
        if (colName >= 0 && sqlType >= 0) {
            out.emplace();
            for (const ReplyRow& row : r.rows) {
                out->push_back({replyToApplication(cell(row, colName)), cell(row, sqlType),
                                nullable < 0 || std::strtol(cell(row, nullable).c_str(), nullptr, 10) != 0,
                                std::strtol(cell(row, ordinal).c_str(), nullptr, 10)});
            }
            std::stable_sort(out->begin(), out->end(), [](const CatalogColumn& a, const CatalogColumn& b) {
                return a.ordinal < b.ordinal;
            });
        }
    }
    return out;
}

// The description of a column as a parameter: the type and sizes SQLDescribeCol gives a column of its
// type, for the types the driver writes as parameters of their own type.
ParamDescription describeColumn(const CatalogColumn& c) {
    ParamDescription d;
    const SQLSMALLINT code = sqlTypeFromName(c.type);
    if (code != SQL_INTEGER && code != SQL_VARCHAR) return d;
    const OdbcColumnDescription& t = odbcTypeByCode(code).column;
    d.known = true;
    d.type = code;
    d.size = static_cast<SQLULEN>(t.columnSize);
    d.digits = t.scale;
    d.nullable = c.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    return d;
}

// The descriptions of every marker of the statement; an unknown one for each marker that has none.
std::vector<ParamDescription> describeMarkers(OdbcStatement& s) {
    std::vector<ParamDescription> out(s.markerCount);
    std::optional<InsertShape> shape = readInsert(*s.sqlText);
    if (!shape || shape->markerValue.size() != s.markerCount) return out;
    if (std::none_of(shape->markerValue.begin(), shape->markerValue.end(), [](int v) { return v >= 0; }))
        return out;
    std::optional<std::vector<CatalogColumn>> columns = tableColumns(s, shape->table);
    if (!columns || columns->empty()) return out;
    // The column of each value: by name from the column list, else by position.
    std::vector<const CatalogColumn*> target;
    if (shape->columns) {
        for (const std::string& name : *shape->columns) {
            const CatalogColumn* found = nullptr;
            for (const CatalogColumn& c : *columns)
                if (strcasecmp(c.name.c_str(), name.c_str()) == 0) found = &c;
            target.push_back(found);
        }
    } else {
        for (const CatalogColumn& c : *columns)
            target.push_back(&c);
    }
    if (target.size() != shape->valueCount) return out;
    for (size_t m = 0; m < out.size(); ++m) {
        const int value = shape->markerValue[m];
        if (value >= 0 && target[static_cast<size_t>(value)] != nullptr)
            out[m] = describeColumn(*target[static_cast<size_t>(value)]);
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
        if (!s.paramDescriptions) {
            const int records = s.diag.count();
            s.paramDescriptions = describeMarkers(s);
            // A link that failed on the way is reported as such; anything else the catalog said only means
            // that there is no description.
            if (!s.connection->linkDead && s.diag.count() != records) clearDiagnostics(s.diag);
        }
        const ParamDescription& d = (*s.paramDescriptions)[number - 1u];
        if (s.connection->linkDead && !d.known) {
            rc = s.diag.count() > 0 ? SQL_ERROR : fail(s, DiagId::CommunicationLinkFailure);
        } else if (!d.known) {
            rc = fail(s, DiagId::ParameterNotDescribed);
        } else {
            if (dataType != nullptr) *dataType = d.type;
            if (size != nullptr) *size = d.size;
            if (digits != nullptr) *digits = d.digits;
            if (nullable != nullptr) *nullable = d.nullable;
        }
    }
    return rc;
}

} // namespace odbc
