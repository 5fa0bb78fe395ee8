// Engine calls: the execsql and sqlgetobject requests through the session seam, ZSqlExecute, which runs a
// statement's text and keeps its result, and fetchNextBlock. (Not built yet: each answers HYC00.)
#include "odbc_handles.h"
#include "odbc_reply.h"

SQLRETURN ZSqlExecute(OdbcStatement& s) {
    return notImplemented(s, "ZSqlExecute");
}

SQLRETURN fetchNextBlock(OdbcStatement& s) {
    return notImplemented(s, "fetchNextBlock");
}

std::unique_ptr<EngineReply> engineGetObject(OdbcStatement&, const std::string&) {
    auto reply = std::make_unique<EngineReply>();
    reply->message = diagText(DiagId::NotImplemented).text;
    return reply;
}
