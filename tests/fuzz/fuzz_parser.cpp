// Feeds arbitrary bytes to the scanner and the parser, as the filter does with a statement text: the
// bytes up to the first NUL are the statement. Every parse must end with 0, 1 or 2, exactly one message
// after a refusal, and nothing left allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zdbsrtl64.h"
#include "zsqlfilter.h"
#include "zsqlnodes.h"
#include "zsqlparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilterData record{};
    ZSQLFilter filter(&record);
    filter.Parser().LoadSettings();
    filter.Parser().SetupScanner(""); // the statement timestamp

    std::string text(reinterpret_cast<const char*>(data), size);
    void* scanner = nullptr;
    if (zsqllex_init_extra(&filter.Parser(), &scanner) != 0) return 0;
    zsql_scan_string(text.c_str(), scanner);
    ZSQLStatement* statement = nullptr;
    int rc = zsqlparse(&statement, scanner);
    zsqllex_destroy(scanner);

    const CStringBuffer& messages = filter.Parser().GetParseMessages();
    if (rc != 0 && rc != 1 && rc != 2) std::abort();
    if (rc == 0 && (statement == nullptr || messages.length() != 0)) std::abort();
    if (rc != 0 && (statement != nullptr || messages.length() == 0)) std::abort();
    delete statement;
    return 0;
}
