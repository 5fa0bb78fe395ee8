// Writing a fault of the fault table (zsqlfaults.h): its text formatted, its code, and the source
// "file:line" with the row's context.
#include "zsqlfaults.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "CStringBuffer.h"
#include "zsqlreply.h"

// Formats the row's text from the arguments after code, then picks the fault code by the row's
// kind and writes it to reply with the row's file, line and context. A whole row is sized first
// through a va_copy, because that sizing pass uses up its va_list; an empty or failed format
// leaves the text empty. Other rows go through a CStringBuffer. A Zero row sets the status to 0
// before reading it back. The result is always false.
bool zsqlfaults::WriteRow(ZSQLReply& reply, const ZSQLFaultRow* row, int code, ...) {
    va_list args;
    va_start(args, code);
    std::string text;
    if (row->whole) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(nullptr, 0, row->text, copy);
        va_end(copy);
        if (n > 0) {
            text.assign(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), row->text, args);
            text.resize(static_cast<size_t>(n));
        }
    } else {
        CStringBuffer cut(256);
        cut.formatV(row->text, args);
        text.assign(cut.c_str(), static_cast<size_t>(cut.length()));
    }
    va_end(args);
    switch (row->code) {
    case ZSQLFaultCode::Status:
        code = reply.GetStatus();
        break;
    case ZSQLFaultCode::Zero:
        reply.SetStatus(0);
        code = reply.GetStatus();
        break;
    case ZSQLFaultCode::Fixed:
        code = row->fixedCode;
        break;
    case ZSQLFaultCode::Given:
        break;
    }
    reply.WriteFaultAt(code, text.c_str(), static_cast<int>(text.size()), row->file, row->line, row->context);
    return false;
}
