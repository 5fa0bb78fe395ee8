// Helpers of the engine's filter tests: a kernel session on the in-memory home for each test, and request
// records with a writable text buffer, as the database server hands them to the exports.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zdbsrtl64.h"
#include "zk_testhooks.h"

// The five entry points of libzqlcore, as the database server calls them.
extern "C" {
int32_t execsql(FilterData* record, void* unused);
int32_t sqlgetencoding(FilterData* record, void* unused);
int32_t sqlgetobject(FilterData* record, void* unused);
int32_t sqlsetobject(FilterData* record, void* unused);
int32_t sqlgettabledesc(FilterData* record, void* unused);
}

namespace filtertest {

constexpr const char kAdmin[] = "admin";
constexpr const char kPassword[] = "filter-test-secret";
constexpr const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

// Makes root a settings home for the engine: directories for logs, objects and the system settings file
// (zfxGetSystemVariable), found through a registry file of the test's own; SQL_OBJECTDIR is left unset,
// so the environment can set it per test.
inline void MakeSettingsRoot(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "home" / "conf");
    std::filesystem::create_directories(root / "objects");
    std::filesystem::create_directories(root / "logs");
    setenv("ZDBS_LOG", (root / "logs").string().c_str(), 1);
    std::ofstream(root / "home" / "conf" / "zdbs.conf") << "# settings of the test\nZDBS_TEST=1\n";
    std::ofstream(root / "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\nZDBS_HOME=" << (root / "home").string()
        << "\n";
    setenv("ZARN_REGISTRY", (root / "registry.ini").string().c_str(), 1);
    unsetenv("SQL_OBJECTDIR");
}

// Opens the in-memory home once per test program. The engine's log files (written while a test switches
// logging on) go to a directory of the test's own, removed at the end.
class KernelHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-filter-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        logDir = pattern;
        setenv("ZDBS_LOG", logDir.c_str(), 1);
        ASSERT_EQ(zk_open_memory_home(kAdmin, kPassword) & 1, 1) << zk_last_error();
    }
    void TearDown() override {
        zk_reset();
        std::error_code ignored;
        std::filesystem::remove_all(logDir, ignored);
    }

private:
    std::string logDir;
};

// A fresh kernel session on the calling thread: every test starts with unset session settings.
class Session {
public:
    Session() { ok = (ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1) == 1; }
    ~Session() {
        if (ok) ZdbStopZarn(1);
    }
    bool ok = false;
};

// One request record. The text lives in a buffer of its own (the engine may write the reply kind over
// it); withNul decides whether the counted length includes the terminating NUL.
class Request {
public:
    explicit Request(const std::string& text, uint32_t options = 36, bool withNul = true)
        : buffer(text.begin(), text.end()) {
        buffer.push_back('\0');
        std::memset(&record, 0, sizeof record);
        record.text = buffer.data();
        record.textLength = static_cast<int32_t>(text.size() + (withNul ? 1 : 0));
        record.zdb_options = options;
    }
    ~Request() { std::free(record.data); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    std::string Reply() const {
        return record.data != nullptr ? std::string(record.data, static_cast<size_t>(record.dataLength)) : "";
    }
    std::string Message() const { return std::string(record.message); }
    std::string Text() const { return std::string(record.text, strnlen(record.text, buffer.size())); }

    FilterData record;
    std::vector<char> buffer;
};

inline std::string FaultDocument(int code, const std::string& source, const std::string& context,
                                 const std::string& text) {
    return std::string(kDeclaration) + "<Fault faultCode=\"" + std::to_string(code) +
           "\"\r\n      faultSource=\"" + source + "\"\r\n      faultContext=\"" + context + "\">" + text +
           "</Fault>";
}

inline std::string SuccessDocument(const std::string& text) {
    if (text.empty()) return std::string(kDeclaration) + "<Success/>\r\n";
    return std::string(kDeclaration) + "<Success>" + text + "</Success>\r\n";
}

inline std::string PropertyDocument(const std::string& name, const std::string& value) {
    return std::string(kDeclaration) + "<property name=\"" + name + "\">" + value + "</property>\r\n";
}

} // namespace filtertest
