// Self-registration: DllRegisterServer and DllUnregisterServer against the real installer library, with
// every odbcinst.ini in a temporary ODBCSYSINI. The installer library remembers the first ODBCSYSINI it
// sees for the life of the process, so each run happens in a child process of its own.
#include "odbc_register.h"

#include "../framework/tempdir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

class Registration : public ::testing::Test {
protected:
    // Runs body in a child whose ODBCSYSINI and ODBCINI point into the temporary directory; gives what
    // body returned (as an exit status), or -1.
    int inChild(const std::function<HRESULT()>& body) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("ODBCSYSINI", dir.path().c_str(), 1);
            setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
            HRESULT r = body();
            _exit(r == kS_OK ? 0 : r == kE_FAIL ? 1 : r == kE_UNEXPECTED ? 2 : 3);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    std::string ini() const { return TempDir::read(dir.file("odbcinst.ini")); }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    static std::string self() {
        char path[PATH_MAX];
        return realpath("/proc/self/exe", path) ? path : "";
    }
    TempDir dir;
};

TEST_F(Registration, RegistersByAbsolutePathOnce) {
    EXPECT_EQ(inChild(DllRegisterServer), 0);
    std::string text = ini();
    EXPECT_EQ(count(text, "[Pelmor ZARNsql driver]"), 1) << text;
    EXPECT_NE(text.find("Driver=" + self() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Setup=" + self() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DriverODBCVer=03.51"), std::string::npos) << text;
    EXPECT_NE(text.find("ConnectFunctions=YYN"), std::string::npos) << text;
    EXPECT_NE(text.find("UsageCount=1"), std::string::npos) << text;

    // Registering again removes the earlier registration first: still one, used once.
    EXPECT_EQ(inChild(DllRegisterServer), 0);
    text = ini();
    EXPECT_EQ(count(text, "[Pelmor ZARNsql driver]"), 1) << text;
    EXPECT_NE(text.find("UsageCount=1"), std::string::npos) << text;

    EXPECT_EQ(inChild(DllUnregisterServer), 0);
    EXPECT_EQ(ini().find("[Pelmor ZARNsql driver]"), std::string::npos) << ini();
}

TEST_F(Registration, UnregisteringWithoutARegistrationFails) {
    EXPECT_EQ(inChild(DllUnregisterServer), 1);
}

TEST_F(Registration, TheOldNameGoesToo) {
    dir.write("odbcinst.ini", "[Pelmorvex ZARNsql driver]\nDriver=/old/zarnodbc64.so\nUsageCount=2\n");
    EXPECT_EQ(inChild(DllRegisterServer), 0);
    std::string text = ini();
    EXPECT_EQ(text.find("Pelmorvex"), std::string::npos) << text;
    EXPECT_EQ(count(text, "[Pelmor ZARNsql driver]"), 1) << text;
}

TEST(DriverAttributes, ListShape) {
    const std::string list = driverAttributeList("/lib/x/libzarnodbc64.so");
    std::string want;
    for (const char* entry :
         {"Pelmor ZARNsql driver", "Driver=/lib/x/libzarnodbc64.so", "Setup=/lib/x/libzarnodbc64.so",
          "SQLLevel=0", "FileUsage=0", "DriverODBCVer=03.51", "ConnectFunctions=YYN", "APILevel=0"}) {
        want += entry;
        want.push_back('\0');
    }
    want.push_back('\0');
    EXPECT_EQ(list, want);
}

} // namespace
