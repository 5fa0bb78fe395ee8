// The diagnostic records: the table of the driver's fixed messages by id, the standard texts by SQLSTATE,
// the 3.x to 2.x SQLSTATE map, and addOdbcError, which every record goes through. Tables are searched by
// key, never indexed by position, so a row can be added anywhere without shifting another's meaning.
#include "odbc_diag.h"

#include "odbc_log.h"

#include <cstring>
#include <strings.h>

namespace {

// diagText searches this table in order, so each id needs only one row; if an id appeared twice,
// only its first row would ever be returned. Several ids share one SQLSTATE and differ only in
// text, for example the four 07006 rows. A nullptr text stands for the standard text of the row's
// SQLSTATE.
const DiagText kDiagTexts[] = {
    {DiagId::StringTruncated, "01004", "String data, right truncated"},
    {DiagId::OptionValueChanged, "01S02", "Option value changed"},
    {DiagId::CountFieldIncorrect, "07002", "COUNT field incorrect"},
    {DiagId::RestrictedTypeValidation, "07006", nullptr},
    {DiagId::RestrictedTypeViolation, "07006", "Restricted data type attribute violation"},
    {DiagId::ParameterTypeRefused, "07006",
     "Restricted data type attribute validation: a parameter takes an integer of 32 bits, text or NULL "
     "(bytes only as the value of UPDATE ... SET OBJECT); pass a number with a fraction, a date or a time "
     "as text (in Python str(value), e.g. '12.50' or '2024-02-29')"},
    {DiagId::NotSetObjectStatement, "07006",
     "The statement was not an UPDATE SET OBJECT statement and the target type was LONG VARBINARY"},
    {DiagId::InvalidDescriptorIndex, "07009", "Invalid descriptor index"},
    {DiagId::ColumnOutOfRange, "07009", "Column out of range"},
    {DiagId::UnableToConnect, "08001", "Unable to establish connection"},
    {DiagId::ServerNameTooLong, "08001",
     "Unable to establish connection: the server name is longer than 129 "
     "characters"},
    {DiagId::ServiceNameTooLong, "08001",
     "Unable to establish connection: the service name is longer than 33 "
     "characters"},
    {DiagId::InvalidCommTimeout, "08001",
     "Unable to establish connection: CommTimeout must be whole seconds from 1 to 32767"},
    {DiagId::ConnectionInUse, "08002", "Connection name in use"},
    {DiagId::CommunicationLinkFailure, "08S01", "Communication link failure"},
    {DiagId::IndicatorRequired, "22002", "Indicator variable required but not supplied"},
    {DiagId::NumericOutOfRange, "22003", nullptr},
    {DiagId::InvalidCharacterValue, "22018", nullptr},
    {DiagId::FractionalTruncation, "01S07", nullptr},
    {DiagId::DuplicateCursorName, "3C000", nullptr},
    {DiagId::InvalidInformationType, "HY096", nullptr},
    {DiagId::InvalidCursorState, "24000", "Invalid cursor state"},
    {DiagId::InvalidCursorName, "34000", "Invalid cursor name"},
    {DiagId::InvalidConnectionParameters, "HY000", "Invalid Connection Parameters"},
    {DiagId::UnknownError, "HY000", "Unknown error"},
    {DiagId::UntranslatableText, "HY000",
     "The statement text cannot be converted to the character set of the session"},
    {DiagId::GeneralError, "HY000", "General error"},
    {DiagId::MemoryAllocation, "HY001", "Memory allocation error"},
    {DiagId::BufferTypeNotSupported, "HY003", "Not supported"},
    {DiagId::StatementNotPrepared, "HY007", nullptr},
    {DiagId::NullPointer, "HY009", "Invalid use of null pointer"},
    {DiagId::FunctionSequence, "HY010", "Function sequence error"},
    {DiagId::CannotModifyIrd, "HY016", "Cannot modify an implementation row descriptor"},
    {DiagId::AutoDescriptor, "HY017", "Invalid use of an automatically allocated descriptor handle"},
    {DiagId::NonCharacterPieces, "HY019", "Non-character and non-binary data sent in pieces"},
    {DiagId::ConcatenateNull, "HY020", "Attempt to concatenate a null value"},
    {DiagId::InvalidBufferLength, "HY090", "Invalid string or buffer length"},
    {DiagId::InvalidDescriptorField, "HY091", "Invalid descriptor field identifier"},
    {DiagId::InvalidAttribute, "HY092", "Invalid attribute/option identifier"},
    {DiagId::InvalidIdentifier, "HY092", "Invalid identifier"},
    {DiagId::FetchTypeOutOfRange, "HY106", "Fetch type out of range"},
    {DiagId::InvalidCursorPosition, "HY109", "Invalid cursor position"},
    {DiagId::NotImplemented, "HYC00", "Optional feature not implemented"},
    {DiagId::NotSupported, "HYC00", "Not supported"},
    {DiagId::GetObjectStatement, "HYC00",
     "GET OBJECT is not available through the driver: select the LONG VARCHAR or LONG VARBINARY column and "
     "read its value with SQLGetData (the driver fetches a large value by its key itself)"},
    {DiagId::OptionalFeature, "HYC00", "Optional feature"},
    {DiagId::DialogFailed, "IM008", "Dialog failed"},
    {DiagId::TimeoutExpired, "HYT00", "Timeout expired"},
    {DiagId::ConnectionTimeoutExpired, "HYT01", "Connection timeout expired"},
    {DiagId::ValueTruncated, "01004", nullptr},
    {DiagId::InvalidCastValue, "22018", nullptr},
    {DiagId::ValueWithNul, "22018", "A character parameter value holds a NUL character"},
    {DiagId::LiteralWouldChangeStatement, "22018",
     "A parameter value cannot be written into this statement as one literal"},
    {DiagId::NameNotOneLiteral, "HY000", "A name cannot be written into the catalog query as one literal"},
    {DiagId::TooManyMarkers, "07002",
     "COUNT field incorrect: the statement has more than 32767 parameter markers, the most a parameter "
     "number can name"},
};

// The standard text of each SQLSTATE the driver knows one for. SQLSTATEs without a row have none: their
// records carry the prefix alone unless a text is given.
struct StateMessage {
    const char* state;
    const char* text;
};
// Keyed by ODBC 3.x SQLSTATEs only. addOdbcError looks a text up before it maps the state to 2.x,
// so a 2.x state such as S1000 never needs a row here. The search is linear and the first match
// wins.
const StateMessage kStateMessages[] = {
    {"01004", "String data, right-truncated"},
    {"01S02", "Option value changed"},
    {"01S07", "Fractional truncation"},
    {"07002", "COUNT field incorrect"},
    {"07006", "Restricted data type attribute validation"},
    {"07009", "Invalid descriptor index"},
    {"08001", "Client unable to establish connection"},
    {"08S01", "Communication link failure"},
    {"21000", "Cardinality violation"},
    {"22001", "String data, right-truncated"},
    {"22002", "Indicator variable required but not supplied"},
    {"22003", "Numeric value out of range"},
    {"22007", "Invalid datetime format"},
    {"22018", "Invalid character value for cast specification"},
    {"23000", "Integrity constraint violation"},
    {"24000", "Invalid cursor state"},
    {"34000", "Invalid cursor name"},
    {"3C000", "Duplicate cursor name"},
    {"40001", "Serialization failure"},
    {"40003", "Statement completion unknown"},
    {"HY000", "General error"},
    {"HY001", "Memory allocation error"},
    {"HY003", "Invalid application buffer type"},
    {"HY007", "Associated statement is not prepared"},
    {"HY009", "Invalid use of null pointer"},
    {"HY016", "Cannot modify an implementation row descriptor"},
    {"HY017", "Invalid use of an automatically allocated descriptor handle"},
    {"HY019", "Non-character and non-binary data sent in pieces"},
    {"HY020", "Attempt to concatenate a null value"},
    {"HY090", "Invalid string or buffer length"},
    {"HY091", "Invalid descriptor field identifier"},
    {"HY092", "Invalid attribute/option identifier"},
    {"HY096", "Invalid information type"},
    {"HY106", "Fetch type out of range"},
    {"HY109", "Invalid cursor position"},
    {"HYC00", "Optional feature not implemented"},
    {"HYT00", "Timeout expired"},
    {"HYT01", "Connection timeout expired"},
};

// ODBC 3.x SQLSTATEs and what an ODBC 2.x application expects for them. Searched in order, the first match
// wins, so the second rows of 01001, 07009 and HY092 are never reached; they stay to keep the map whole.
struct StatePair {
    // This is the key, compared ignoring case; odbc2 is handed back in its place.
    const char* odbc3;
    const char* odbc2;
};
// The map is not one to one. HY007 and HY010 both become S1010, and HY009, HY024 and HY092 all
// become S1009, so a 2.x state cannot be traced back to a single 3.x one.
const StatePair kOdbc2States[] = {
    {"01001", "01S03"}, {"01001", "01S04"}, {"07005", "24000"}, {"07009", "S1002"}, {"07009", "S1093"},
    {"22007", "22008"}, {"22018", "22005"}, {"42000", "37000"}, {"42S01", "S0001"}, {"42S02", "S0002"},
    {"42S11", "S0011"}, {"42S12", "S0012"}, {"42S21", "S0021"}, {"42S22", "S0022"}, {"42S23", "S0023"},
    {"HY000", "S1000"}, {"HY001", "S1001"}, {"HY003", "S1003"}, {"HY004", "S1004"}, {"HY007", "S1010"},
    {"HY008", "S1008"}, {"HY009", "S1009"}, {"HY010", "S1010"}, {"HY011", "S1011"}, {"HY012", "S1012"},
    {"HY018", "70100"}, {"HY019", "22003"}, {"HY024", "S1009"}, {"HY090", "S1090"}, {"HY091", "S1091"},
    {"HY092", "S1009"}, {"HY092", "S1092"}, {"HY096", "S1096"}, {"HY097", "S1097"}, {"HY098", "S1098"},
    {"HY099", "S1099"}, {"HY100", "S1100"}, {"HY101", "S1101"}, {"HY103", "S1103"}, {"HY104", "S1104"},
    {"HY105", "S1105"}, {"HY106", "S1106"}, {"HY107", "S1107"}, {"HY108", "S1108"}, {"HY109", "S1109"},
    {"HY110", "S1110"}, {"HY111", "S1111"}, {"HYC00", "S1C00"}, {"HYT00", "S1T00"},
};

} // namespace

// Linear search by id. An id with no row falls back to the GeneralError row (HY000 "General
// error"), so that row must stay in the table. The reference returned points into the static
// table, so it stays valid for the whole program.
const DiagText& diagText(DiagId id) {
    for (const DiagText& t : kDiagTexts)
        if (t.id == id) return t;
    return diagText(DiagId::GeneralError);
}

// A null state finds nothing and never reaches strcasecmp. Any other state is compared ignoring
// case, so "hy000" finds the HY000 row.
int findSqlStateMessage(const char* state) {
    if (state == nullptr) return -1;
    for (size_t i = 0; i < std::size(kStateMessages); ++i)
        if (strcasecmp(kStateMessages[i].state, state) == 0) return static_cast<int>(i);
    return -1;
}

// Gives nullptr, not an empty string, when the state has no row. For example, "HY010" has no row
// here, so addOdbcError leaves such a record's message as the prefix alone.
const char* standardMessage(const char* state) {
    int i = findSqlStateMessage(state);
    return i < 0 ? nullptr : kStateMessages[i].text;
}

// Same search as findSqlStateMessage, but on the odbc3 column; a null state gives -1.
int findOdbc2State(const char* state) {
    if (state == nullptr) return -1;
    for (size_t i = 0; i < std::size(kOdbc2States); ++i)
        if (strcasecmp(kOdbc2States[i].odbc3, state) == 0) return static_cast<int>(i);
    return -1;
}

// Hands back the caller's own pointer when the map has no row. For example, "HY016" stays "HY016",
// while "HY092" gives "S1009", the first of its two rows. A null state comes back null.
const char* odbc2State(const char* state) {
    int i = findOdbc2State(state);
    return i < 0 ? state : kOdbc2States[i].odbc2;
}

void addOdbcError(uint32_t odbcVersion, OdbcDiagArea& area, const char* state, std::string_view text,
                  SQLLEN row, SQLINTEGER column) {
    // A missing state is recorded as HY000, which also selects the standard text "General error"
    // below.
    if (state == nullptr) state = "HY000";
    // The standard text is taken while state is still the 3.x one, because the message table is
    // keyed by 3.x states. Mapping first would turn HY000 into S1000, which has no row. A text
    // that is passed in is kept as given, even where it differs from the standard one.
    if (text.empty()) {
        const char* standard = standardMessage(state);
        if (standard != nullptr) text = standard;
    }
    // Below SQL_OV_ODBC3 only the SQLSTATE changes and the text chosen above stays. For example,
    // HY000 is stored as S1000 with "General error".
    if (odbcVersion < SQL_OV_ODBC3) state = odbc2State(state);

    OdbcDiagRecord record;
    // "%.5s" copies at most five characters, so the six-byte field always ends in a NUL; a shorter
    // state is stored as it is.
    snprintf(record.sqlState, sizeof record.sqlState, "%.5s", state);
    // sizeof counts the prefix's NUL, so the reservation is one byte more than the message needs
    // and neither append reallocates.
    record.message.reserve(sizeof kDriverMessagePrefix + text.size());
    record.message.append(kDriverMessagePrefix).append(text);
    record.rowNumber = row;
    record.columnNumber = column;
    odbcLog("addOdbcError", "Adding error %s with message %s", record.sqlState, record.message.c_str());
    // The record is moved into the area, which takes its own lock; addOdbcError itself holds none.
    area.add(std::move(record));
}

// Changes only the newest record, so it belongs right after the addOdbcError call whose record it
// amends.
void setDiagRowColumn(OdbcDiagArea& area, SQLLEN row, SQLINTEGER column) {
    area.setLastRowColumn(row, column);
}

void clearDiagnostics(OdbcDiagArea& area) {
    area.clear();
}

// ---- OdbcDiagArea ---------------------------------------------------------------------------------------

void OdbcDiagArea::add(OdbcDiagRecord record) {
    // Readers take the same lock, so they see the vector either before or after the push, never
    // halfway.
    std::lock_guard<std::mutex> hold(m_mutex);
    m_records.push_back(std::move(record));
    m_any.store(true, std::memory_order_release);
}

void OdbcDiagArea::clear() {
    // A record is seen by no one before the lock its add held is released, after the flag was set.
    if (!m_any.load(std::memory_order_acquire)) return;
    // Declared before the lock guard, so it is destroyed after the guard unlocks. The old records'
    // strings are freed outside the lock, and other threads wait only for the swap.
    std::vector<OdbcDiagRecord> gone;
    std::lock_guard<std::mutex> hold(m_mutex);
    gone.swap(m_records);
    // Reset while the lock is held, so an add waiting on the lock stores true again after this and
    // its record is not missed by the next clear.
    m_any.store(false, std::memory_order_release);
}

int OdbcDiagArea::count() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    // The size is read under the lock. The cast to int assumes fewer records than INT_MAX.
    return static_cast<int>(m_records.size());
}

bool OdbcDiagArea::get(int n, OdbcDiagRecord& out) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Numbers run from 1. With two records, n = 2 reads index 1, while n = 0 or n = 3 gives false
    // and leaves out untouched.
    if (n < 1 || static_cast<size_t>(n) > m_records.size()) return false;
    // A copy, so the caller keeps a whole record even if another thread clears the area right
    // after.
    out = m_records[static_cast<size_t>(n) - 1];
    return true;
}

void OdbcDiagArea::setRowFrom(int first, SQLLEN row) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // A first of 1 or less starts at the oldest record. For example, first = 3 over five records
    // sets indices 2 to 4, and a first past the end changes nothing.
    for (size_t i = first > 1 ? static_cast<size_t>(first - 1) : 0; i < m_records.size(); ++i)
        m_records[i].rowNumber = row;
}

void OdbcDiagArea::setLastRowColumn(SQLLEN row, SQLINTEGER column) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // An empty area is left as it is, so this can follow a call that posted no record.
    if (m_records.empty()) return;
    m_records.back().rowNumber = row;
    m_records.back().columnNumber = column;
}
