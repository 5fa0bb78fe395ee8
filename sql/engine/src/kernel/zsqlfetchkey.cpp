// Building fetch keys and finding the table a large value's column belongs to.
#include "zsqlfetchkey.h"

#include <cstdlib>

#include "zarnfieldinfo.h"
#include "zsqlcolumns.h"
#include "zsqllimits.h"

namespace {

// Gives the value of one hexadecimal digit of either case, or -1, so a caller can tell a non-digit
// from any digit value 0 to 15.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number read as the C library reads "%d": leading blanks, a sign, digits; 0 when there are no
// digits. Out-of-range values saturate.
int DecimalValue(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (value < -0x7FFFFFFFLL - 1) return -0x7FFFFFFF - 1;
    return static_cast<int>(value);
}

} // namespace

void MakeFetchKey(CStringBuffer& out, const char* tableName, int record, int part, int field) {
    static const char kDigits[] = "0123456789abcdef";
    out.clear();
    if (tableName != nullptr) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(tableName); *p != '\0'; p++) {
            // The high nibble comes first, so byte 'T' (0x54) gives "54"; a NULL table name makes
            // the key start with its dash.
            char pair[2] = {kDigits[*p >> 4], kDigits[*p & 0x0F]};
            out.append(pair, 2);
        }
    }
    out.append("-", 1);
    out.appendInt(record);
    out.append("-", 1);
    out.appendInt(part);
    out.append("-", 1);
    out.appendInt(field);
}

void GetColumnTableName(CStringBuffer& out, const ZSQLColumnRef* columnRef, const ZARNFieldInfo* fieldInfo) {
    // An empty name on columnRef counts as none, so fieldInfo's name is taken instead.
    if (columnRef != nullptr && columnRef->GetTableNamePtr()[0] != '\0')
        out.set(columnRef->GetTableNamePtr(), -1);
    else if (fieldInfo != nullptr)
        out.set(fieldInfo->getTableName(), -1);
    else
        out.clear();
}

ZSQLFetchKeyFault ParseFetchKey(const char* key, size_t length, ZSQLFetchKey& out) {
    // Reset first, so after a fault out holds defaults except for what was read before it.
    out = ZSQLFetchKey();
    const std::string k(key != nullptr ? key : "", key != nullptr ? length : 0);
    size_t dash1 = k.find('-');
    if (dash1 == std::string::npos) return ZSQLFetchKeyFault::Invalid;
    for (size_t i = 0; i < dash1; i += 2) {
        int hi = HexDigit(k[i]);
        // -2 marks a missing second digit (an odd count), apart from -1 for a bad one: "543"
        // decodes to 'T' and then byte 3.
        int lo = i + 1 < dash1 ? HexDigit(k[i + 1]) : -2;
        if (hi < 0 || lo == -1) return ZSQLFetchKeyFault::Invalid;
        out.table.push_back(static_cast<char>(lo == -2 ? hi : hi * 16 + lo));
    }
    // Checked on the decoded bytes: "00" decodes to a NUL byte and is refused.
    if (out.table.size() > static_cast<size_t>(zsqllimits::kMaxTableName) ||
        out.table.find('\0') != std::string::npos)
        return ZSQLFetchKeyFault::Invalid;

    size_t dash2 = k.find('-', dash1 + 1);
    if (dash2 == std::string::npos) return ZSQLFetchKeyFault::Invalid;
    // Each '-' ends a field, so the rid and part texts cannot carry a minus sign; an empty rid
    // reads as 0 and gives RecordId.
    out.rid = DecimalValue(k.substr(dash1 + 1, dash2 - dash1 - 1));
    if (out.rid < 1) return ZSQLFetchKeyFault::RecordId;

    size_t dash3 = k.find('-', dash2 + 1);
    if (dash3 == std::string::npos) return ZSQLFetchKeyFault::Invalid;
    out.part = DecimalValue(k.substr(dash2 + 1, dash3 - dash2 - 1));
    // The field is the rest of the key, read up to its first non-digit, so "3-9" gives 3; part and
    // field get no range check.
    out.field = DecimalValue(k.substr(dash3 + 1));
    return ZSQLFetchKeyFault::None;
}
