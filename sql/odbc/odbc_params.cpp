// Statement text and parameters: SQLPrepare, SQLExecute, SQLExecDirect, SQLNativeSql, SQLNumParams,
// SQLBindParameter, SQLParamData and SQLPutData, the marker scan and the substitution of parameter values
// as literals. (Not built yet: each entry point answers HYC00.)
#include "odbc_params.h"

#include "odbc_api.h"

void doubleQuoteChar(std::string& text, char quote) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        if (ch == quote) out.push_back(quote);
        out.push_back(ch);
    }
    text.swap(out);
}

namespace odbc {

SQLRETURN prepare(OdbcStatement& s, SQLCHAR*, SQLINTEGER) {
    return notImplemented(s, "SQLPrepare");
}
SQLRETURN execute(OdbcStatement& s) {
    return notImplemented(s, "SQLExecute");
}
SQLRETURN execDirect(OdbcStatement& s, SQLCHAR*, SQLINTEGER) {
    return notImplemented(s, "SQLExecDirect");
}
SQLRETURN nativeSql(OdbcConnection& c, SQLCHAR*, SQLINTEGER, SQLCHAR*, SQLINTEGER, SQLINTEGER*) {
    return notImplemented(c, "SQLNativeSql");
}
SQLRETURN numParams(OdbcStatement& s, SQLSMALLINT*) {
    return notImplemented(s, "SQLNumParams");
}
SQLRETURN bindParameter(OdbcStatement& s, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                        SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return notImplemented(s, "SQLBindParameter");
}
SQLRETURN paramData(OdbcStatement& s, SQLPOINTER*) {
    return notImplemented(s, "SQLParamData");
}
SQLRETURN putData(OdbcStatement& s, SQLPOINTER, SQLLEN) {
    return notImplemented(s, "SQLPutData");
}

} // namespace odbc
