// Keeping a database's index current before it is searched, as the session's indexing policy says
// (SQL_LAZYINDEX, SQL_BATCHINDEX), and refreshing the databases that a database's integrity rules name.
//
// A forced indexing compares the database's modification and index stamps, submits an index job when the
// index is older and waits up to ten seconds for the index stamp to move. The stamps are compared as
// texts, so the session's date form is switched to one that sorts as text for the comparison and put back
// on every path that changed it. Indexing never fails its caller unless asked to report.
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zsqlkernel.h"
#include "zsqlreply.h"
#include "zsqllimits.h"

namespace {

constexpr const char kIndexSource[] = "ZSQLFilter::IndexDatabase";
constexpr const char kReferencedSource[] = "ZSQLFilter::IndexReferencedDatabases";

// How long a forced indexing waits for the index job, in seconds.
constexpr time_t kWaitSeconds = 10;
// Pause between two looks at the index stamp.
constexpr int kPollMilliseconds = 10;
// The date form under which two stamps compare as texts.
constexpr int kTextDateForm = 1;
constexpr const char kTextDateSeparators[] = "--";

// A session setting, or fallback when it is unset.
const char* Setting(const char* name, const char* fallback) {
    const char* value = QueryRCS(name, 7);
    return value != nullptr ? value : fallback;
}

// The session's date form, saved once and put back once.
class DateFormGuard {
public:
    explicit DateFormGuard(ZSQLKernel* kernel) : kernel(kernel) {}
    DateFormGuard(const DateFormGuard&) = delete;
    DateFormGuard& operator=(const DateFormGuard&) = delete;
    ~DateFormGuard() { Restore(); }

    // Saves the current form and switches to the form that sorts as text.
    void SwitchToText() {
        kernel->Log().logDebug(kIndexSource, "Getting current date form.\n");
        std::memset(separators, 0, sizeof separators);
        std::memcpy(separators, kTextDateSeparators, sizeof kTextDateSeparators);
        int32_t number = 0;
        if (Ok(ZdbSessionInfo(ZDB_SESSION_DATEFORM, separators, &number)))
            kind = number;
        else
            kind = 1;
        separators[ZDB_INFO_SIZE] = '\0';
        kernel->Log().logDebug(kIndexSource, "Setting date form to %d,%s\n", kTextDateForm,
                               kTextDateSeparators);
        ZdbShellDefDateform(kTextDateForm, kTextDateSeparators);
        changed = true;
    }
    void Restore() {
        if (!changed) return;
        changed = false;
        ZdbShellDefDateform(kind, separators);
    }

private:
    ZSQLKernel* kernel;
    bool changed = false;
    int32_t kind = 1;
    char separators[ZDB_INFO_SIZE + 1] = {};
};

// The base's index stamp (and, when asked, its modification stamp); the buffers stay empty on failure.
int32_t BaseStamps(const char* name, char* modified, char* indexed) {
    char scratch[ZDB_STAMP_SIZE + 1] = {};
    if (modified == nullptr) modified = scratch;
    int32_t records = 0;
    int32_t rc = ZdbBaseStatus(name, modified, indexed, &records);
    modified[ZDB_STAMP_SIZE] = '\0';
    indexed[ZDB_STAMP_SIZE] = '\0';
    return rc;
}

} // namespace

namespace {

// Indexes each database of the list "a,b,c" in turn (empty elements skipped); a name too long for a
// table is refused, never cut. With report the first failure ends the list and is the result.
int IndexDatabaseList(ZSQLKernel& f, const char* list, bool force, bool report) {
    int result = 0;
    std::string rest(list);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        std::string element = rest.substr(start, comma - start);
        start = comma + 1;
        if (element.empty()) continue;
        if (element.size() > static_cast<size_t>(zsqllimits::kMaxTableName)) {
            // Cut, the name could name another database: it is refused instead.
            f.Log().logWarning(kIndexSource, ZDB_E_NAME_LONG,
                               "Database name \"%s\" is too long to be indexed.\n", element.c_str());
            result = ZDB_E_NAME_LONG;
            if (report) {
                f.ReportError(result, kIndexSource, "ZSQLFilter::IndexDatabase");
                return result;
            }
            continue;
        }
        result = f.IndexDatabase(element.c_str(), force, report);
        if (report && !Ok(result)) return result;
    }
    return result;
}

// Waits, up to kWaitSeconds, for the index stamp of name to move on from indexed.
void WaitForIndexJob(ZSQLKernel& f, const char* name, const char* indexed) {
    time_t t0 = std::time(nullptr);
    f.Log().logDebug(kIndexSource, "Waiting for index job to complete - time=%d\n", static_cast<int>(t0));
    time_t now = t0;
    bool first = true;
    do {
        // A short pause between two looks, so the wait never spins.
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        first = false;
        char newIndexed[ZDB_STAMP_SIZE + 1] = {};
        int32_t status = BaseStamps(name, nullptr, newIndexed);
        if (!Ok(status)) {
            f.Log().logWarning(kIndexSource, status, "Could not get base status for \"%s\".", name);
            break;
        }
        if (std::strcmp(newIndexed, indexed) != 0) {
            f.Log().logDebug(kIndexSource, "New index date is \"%s\".", newIndexed);
            break;
        }
        now = std::time(nullptr);
    } while (now - t0 < kWaitSeconds);
    now = std::time(nullptr);
    f.Log().logDebug(kIndexSource, "Stopped waiting for index job - time=%d\n", static_cast<int>(now));
    f.Log().logInfo(kIndexSource, "Indexing took %d second(s)\n", static_cast<int>(now - t0));
}

} // namespace

int ZSQLKernel::IndexDatabase(const char* name, bool force, bool report) {
    if (name == nullptr) name = "";

    // NAME=a,b,c: each named database in turn.
    if (const char* equals = std::strchr(name, '='); equals != nullptr) {
        return IndexDatabaseList(*this, equals + 1, force, report);
    }

    call.logDebug(kIndexSource, "Entered.\n");
    bool wait = true;
    if (!force) {
        if (zfxStrCaseCompare(Setting("SQL_LAZYINDEX", "1"), "1") == 0) {
            call.logInfo(kIndexSource, "Lazy indexing policy is enabled - skipping immediate indexing.\n");
            return ZDB_DONE;
        }
        call.logDebug(kIndexSource, "Lazy indexing is disabled.\n");
        if (zfxStrCaseCompare(Setting("SQL_BATCHINDEX", "0"), "1") == 0) {
            wait = false;
            call.logInfo(kIndexSource, "Batch indexing is enabled.\n");
        } else {
            call.logDebug(kIndexSource, "Batch indexing is disabled.\n");
        }
    }

    DateFormGuard dateForm(this);
    bool required = true;
    char indexed[ZDB_STAMP_SIZE + 1] = {};
    if (wait) {
        dateForm.SwitchToText();
        call.logDebug(kIndexSource, "Getting base status for \"%s\"\n", name);
        char modified[ZDB_STAMP_SIZE + 1] = {};
        int32_t rc = BaseStamps(name, modified, indexed);
        if (!Ok(rc)) {
            call.logWarning(kIndexSource, rc, "Could not get base status for \"%s\".\n", name);
            wait = false;
        } else {
            call.logInfo(kIndexSource, "Index date is \"%s\"\n", indexed);
            call.logInfo(kIndexSource, "Modification date is \"%s\"\n", modified);
        }
        if (std::strcmp(modified, indexed) <= 0) {
            call.logInfo(kIndexSource, "Indexing of database \"%s\" is not required.\n", name);
            required = false;
        }
        if (!wait) dateForm.Restore();
    }
    if (!required) {
        call.logInfo(kIndexSource, "Indexing aborted - not required.\n");
        return ZDB_DONE;
    }

    call.logInfo(kIndexSource, "Submitting index job for database \"%s\".\n", name);
    int32_t rc = ZdbBatchLoadIndex(2, name, "");
    if (!Ok(rc)) {
        call.reportKernelError(rc, "ZdbBatchLoadIndex");
        call.logError(kIndexSource, rc, "Index job submission failed.\n");
        dateForm.Restore();
        if (report) {
            ReportError(rc, "ZdbBatchLoadIndex", "ZSQLFilter::IndexDatabase");
            return rc;
        }
        return ZDB_DONE;
    }
    if (!wait) return ZDB_DONE;

    WaitForIndexJob(*this, name, indexed);
    dateForm.Restore();
    return ZDB_DONE;
}

int ZSQLKernel::IndexReferencedDatabases(const char* name, bool report) {
    if (name == nullptr) name = "";
    call.logDebug(kReferencedSource, "Entered.\n");
    int32_t rc = ZdbCheckBase(name, ZDB_CHECK_USE);
    if (!Ok(rc)) {
        if (report) {
            reply.SetStatus(rc);
            ReportError(rc, "ZdbPutDefaultValue", kReferencedSource);
        } else {
            call.reportKernelError(rc, "ZdbGetBaseDef");
            call.logWarning(kReferencedSource, rc, "Could not obtain database specification record for %s\n",
                            name);
        }
        return rc;
    }

    ZdbIntegrityRules* rules = nullptr;
    rc = ZdbGetIntegrityRules(&rules);
    if (!Ok(rc) || rules == nullptr) {
        if (Ok(rc)) rc = ZDB_E_NULL;
        if (report) {
            reply.SetStatus(rc);
            ReportError(rc, "ZdbGetIntegrityRules", kReferencedSource);
        } else {
            call.reportKernelError(rc, "ZdbGetIntegrityRules");
            call.logWarning(kReferencedSource, rc, "Could not obtain integrity rules for database %s\n",
                            name);
        }
        return rc;
    }

    int count = rules->count > 0 ? rules->count : 0;
    call.logDebug(kReferencedSource, "There are %d rules registered for %s\n", count, name);
    for (int i = 0; i < count; i++) {
        const ZdbIntegrityRule* rule = ZdbRuleAt(rules, i);
        if (rule->kind == 0) {
            call.logDebug(kReferencedSource, "Rule %d is a source rule - skipping.\n", i + 1);
            continue;
        }
        const char* other = rule->refBase != nullptr ? rule->refBase : "";
        call.logInfo(kReferencedSource, "Indexing database %s...\n", other);
        IndexDatabase(other, true, false);
    }
    ZdbFreeIntegrityRules(rules);
    call.logDebug(kReferencedSource, "Done.\n");
    return ZDB_DONE;
}
