// ZSQLFilter: the engine's filter object, the context of one export call. Every export call of libzqlcore
// builds one on its stack for the call's FilterData record (ZSQLEntry, zsqlentry.h) and destroys it before
// returning; everything the call creates (logger, scanner, statement tree, statement timestamp, result
// metadata) belongs to it and dies with it. The keyword table, the same for every call and never changed
// once filled, is shared by all.
//
// It keeps the call record and its status, the session settings, the log (its base CFilterBase), the parsed
// statement and the value sqlsetobject was handed in memory, and hands out by reference what every phase
// uses: the reply writer (ZSQLReply, reply/), the kernel gateway (ZSQLKernel, kernel/) and the scanner and
// parser state (ZSQLStatementParser, parse/). The phases themselves (validate/, translate/, exec/,
// catalog/) are classes of their own that take the context by reference; the context knows none of them.
#pragma once

#include <cstdint>

#include "CFilterBase.h" // CFilterBase (framework)
#include "CStringBuffer.h"
#include "zdbsrtl64.h" // FilterData and the kernel API
#include "zsqlkernel.h"
#include "zsqlreply.h"
#include "zsqlstatementparser.h"

class ZSQLStatement;

class ZSQLFilter : public CFilterBase {
public:
    // Status values of the call (the record's status and the export's result).
    static constexpr int kStatusDone = ZSQLReply::kStatusDone;
    static constexpr int kStatusMoreRows = ZSQLReply::kStatusMoreRows;
    static constexpr int kStatusMalformed = 8866;

    // The options mask every client sends: EXPORT_ALLOC | IEOPT_MEMORY.
    static constexpr unsigned kOptionsAllocMemory = 36;

    explicit ZSQLFilter(FilterData* record);
    ~ZSQLFilter() override;

    ZSQLFilter(const ZSQLFilter&) = delete;
    ZSQLFilter& operator=(const ZSQLFilter&) = delete;

    // The call's reply writer, kernel gateway and parser state.
    ZSQLReply& Reply() { return reply; }
    ZSQLKernel& Kernel() { return kernel; }
    ZSQLStatementParser& Parser() { return parser; }

    // The record's status (0 when there is no record).
    int GetStatus() const { return reply.GetStatus(); }
    void SetStatus(int status) { reply.SetStatus(status); }

    // True when at least one (requireAll false) or every one (requireAll true) of the count bit values
    // that follow is set in mask.
    static bool CheckOptions(unsigned mask, bool requireAll, int count, ...);

    // The parsed statement of the call (NULL before a successful parse).
    ZSQLStatement* GetStatement() { return statement; }
    // Makes statement the call's statement (owned; an earlier one is deleted).
    void SetStatement(ZSQLStatement* parsed);
    // Hands the statement over to the caller, which owns it from then on; NULL for a lent one.
    ZSQLStatement* TakeStatement() {
        ZSQLStatement* taken = statementLent ? nullptr : statement;
        if (!statementLent) statement = nullptr;
        return taken;
    }
    // Makes kept the call's statement without owning it (what the session keeps lends it for the call);
    // an earlier statement of the call's own is deleted.
    void LendStatement(ZSQLStatement* kept) {
        SetStatement(nullptr);
        statement = kept;
        statementLent = true;
    }
    bool StatementLent() const { return statementLent; }

    // ---- Session settings. ----
    // True when the session setting holds "1" (unsetValue counts when it is unset).
    static bool SettingIsOn(const char* setting, const char* unsetValue);
    void SetSelectBlob(bool on);
    void SetSelectText(bool on);
    bool GetSelectBlob();
    bool GetSelectText();

    // ---- The value sqlsetobject was handed in memory. ----
    // Taken out of the request once (no file or stream option bit; its data field becomes NULL, its length
    // 0) so that no reply can overwrite the only pointer to it. With IEOPT_MEMORY the value is the engine's
    // from then on and is freed with the filter, whatever the call's outcome; without it the caller keeps
    // it.
    void TakeObjectInput();
    const char* ObjectInput() const { return objectInputLength > 0 ? objectInput : nullptr; }
    int ObjectInputLength() const { return objectInputLength; }

    // The kernel version text as a number: the digits before the first ".", between it and the first "-",
    // and between that "-" and the first ":" (or the end), joined. "3.4-0" gives 340.
    static long ParseKernelVersion(const char* text);

private:
    ZSQLReply reply;
    ZSQLKernel kernel;
    ZSQLStatementParser parser;
    ZSQLStatement* statement = nullptr;
    bool statementLent = false;
    // The in-memory value of sqlsetobject (TakeObjectInput).
    bool objectInputTaken = false;
    bool objectInputOwned = false;
    char* objectInput = nullptr;
    int objectInputLength = 0;
};
