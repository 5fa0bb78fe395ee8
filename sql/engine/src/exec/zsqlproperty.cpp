// Session properties: SET PROPERTY and GET PROPERTY, and the session settings behind them. The engine keeps
// no state between calls, so what a client sets for its session lives in the kernel session's settings
// (QueryRCS/UpdateRCS); only loglevel is the current call's own. The reply is a one-element `property`
// document whose name and value are always one of the texts written here.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zfxruntime.h"
#include "zsqlproperty.h"
#include "zsqlnodes.h"

namespace {

constexpr const char kPropertySource[] = "ZSQLFilter::ExecuteProperty";

constexpr int kMaxLogLevel = 5;

// A session setting that holds "1" (on) or "0" (off), with the value that counts when it is unset.
struct SwitchProperty {
    const char* name;
    const char* setting;
    const char* unsetValue;
};

constexpr SwitchProperty kSwitches[] = {
    {"selectblob", "SQL_SELECTBLOB", ""},
    {"selecttext", "SQL_SELECTTEXT", ""},
    {"batchindex", "SQL_BATCHINDEX", "0"},
    {"lazyindex", "SQL_LAZYINDEX", "1"},
};

// The decimal value of a text as the C library reads it; a text that is no number gives 0 and a number
// beyond the int range its nearest end.
int DecimalValue(const char* text) {
    errno = 0;
    long value = std::strtol(text != nullptr ? text : "", nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

void ZSQLProperties::WriteProperty(const CStringBuffer& name, const CStringBuffer& value) {
    CStringBuffer document(256);
    reply.AppendXmlDeclaration(document);
    document.append("<property name=\"", -1);
    document.append(name);
    document.append("\">", -1);
    document.append(value);
    document.append("</property>\r\n", -1);
    reply.SetReplyData(document);
}

void ZSQLProperties::WritePropertyText(const CStringBuffer& name, const char* value) {
    CStringBuffer text(64);
    text.set(value != nullptr ? value : "", -1);
    WriteProperty(name, text);
}

bool ZSQLProperties::ExecuteProperty(ZSQLStmtProperty* statement) {
    CStringBuffer name(64);
    if (statement != nullptr) statement->GetName(name);
    name.toLower();

    auto* set = dynamic_cast<ZSQLStmtSet*>(statement);
    auto* get = dynamic_cast<ZSQLStmtGet*>(statement);
    const SwitchProperty* switchProperty = nullptr;
    for (const SwitchProperty& p : kSwitches) {
        if (zfxStrCaseCompare(name.c_str(), p.name) == 0) switchProperty = &p;
    }
    bool logging = zfxStrCaseCompare(name.c_str(), "logging") == 0;
    bool loglevel = zfxStrCaseCompare(name.c_str(), "loglevel") == 0;

    if (set != nullptr && (logging || loglevel || switchProperty != nullptr)) {
        CStringBuffer value(64);
        set->GetText(value);
        bool on = zfxStrCaseCompare(value.c_str(), "false") != 0;
        if (logging) {
            // Logging is switched as its setting is written: 0 is off, as false is.
            if (strcmp(value.c_str(), "0") == 0) on = false;
            context.setLogging(on);
            WritePropertyText(name, context.isLogging() ? "true" : "false");
        } else if (loglevel) {
            int n = DecimalValue(value.c_str());
            context.setLogLevel(n < 0 ? 0 : (n > kMaxLogLevel ? kMaxLogLevel : n));
            CStringBuffer shown(32);
            shown.setInt(n);
            WriteProperty(name, shown);
        } else {
            UpdateRCS(switchProperty->setting, on ? "1" : "0");
            WritePropertyText(name, on ? "true" : "false");
        }
        return true;
    }
    if (get != nullptr && (logging || loglevel || switchProperty != nullptr)) {
        if (logging) {
            WritePropertyText(name, context.isLogging() ? "true" : "false");
        } else if (loglevel) {
            CStringBuffer shown(32);
            shown.setInt(context.getLogLevel());
            WriteProperty(name, shown);
        } else {
            WritePropertyText(
                name, ZSQLFilter::SettingIsOn(switchProperty->setting, switchProperty->unsetValue) ? "true"
                                                                                                   : "false");
        }
        return true;
    }

    CStringBuffer text(256);
    text.format("Unknown property \"%s\".", name.c_str());
    context.SetStatus(0);
    reply.WriteFault(0, text.c_str(), text.length(), kPropertySource, "execution");
    return false;
}
