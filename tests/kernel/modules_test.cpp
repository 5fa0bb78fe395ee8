// Extension modules: functions found by name in the listed modules or in lib<name>.so, called with the
// caller's arguments; ZdbExport runs an export on the calling thread's session; unsafe module files and
// unknown names are refused.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "kernel_test_util.h"

using namespace zktest;

namespace {

// Without ZARN_LIB the path is relative, so the module tests then depend on being run from the
// source tree's root.
std::string LibDir() {
    const char* dir = std::getenv("ZARN_LIB");
    return dir ? dir : "build/asan/lib";
}

class ModuleTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The module list and directory are read when a function is looked up, not at session
        // start: UnsafeModuleFilesAreNotLoaded changes both in the middle of a test and the next
        // load sees them.
        setenv("ZDBS_ZUD_MODULES", "libzktestmodule.so", 1);
        setenv("ZDBS_ZUD_DIR", LibDir().c_str(), 1);
    }
    void TearDown() override {
        // Both variables are unset before the base TearDown so that tests outside this fixture see
        // no module list.
        unsetenv("ZDBS_ZUD_MODULES");
        unsetenv("ZDBS_ZUD_DIR");
        KernelTest::TearDown();
    }
};

} // namespace

TEST_F(ModuleTest, UnsafeModuleFilesAreNotLoaded) {
    char dir[] = "/tmp/zkmodXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string copy = std::string(dir) + "/libzkcopy.so";
    {
        std::ifstream in(LibDir() + "/libzktestmodule.so", std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // The world-writable mode 0666 is what makes the copied module unsafe; the bytes are identical
    // to the module that loads fine elsewhere.
    chmod(copy.c_str(), 0666);
    setenv("ZDBS_ZUD_DIR", dir, 1);
    setenv("ZDBS_ZUD_MODULES", "libzkcopy.so", 1);
    uint32_t id = 0;
    EXPECT_EQ(ZdbLoadZud("zktest_unsafe", &id), ZDB_E_MODULE_UNSAFE);
    // A refused load leaves the id at 0.
    EXPECT_EQ(id, 0u);
    unlink(copy.c_str());
    rmdir(dir);
}

TEST_F(ModuleTest, FunctionsAreFoundByNameAndCalled) {
    uint32_t echo = 0, again = 0, own = 0;
    ASSERT_EQ(ZdbLoadZud("zktest_echo", &echo), ZDB_DONE) << zk_last_error();
    EXPECT_NE(echo, 0u);
    // Loading an already loaded name returns the id it got the first time, not a new one.
    ASSERT_EQ(ZdbLoadZud("zktest_echo", &again), ZDB_DONE);
    EXPECT_EQ(again, echo);
    char text[] = "hello";
    int32_t reply = 0;
    // zktest_echo upper-cases the text in place, returns its length (5) and puts 42 in the reply.
    EXPECT_EQ(ZdbCallZud(echo, text, &reply), 5);
    EXPECT_STREQ(text, "HELLO");
    EXPECT_EQ(reply, 42);
    // zktestzud is not in ZDBS_ZUD_MODULES, so it is found in lib<name>.so in the module
    // directory.
    ASSERT_EQ(ZdbLoadZud("zktestzud", &own), ZDB_DONE) << zk_last_error(); // from libzktestzud.so
    EXPECT_EQ(ZdbCallZud(own, nullptr, nullptr), 7);
    // Both 0 and an id that was never handed out are rejected as bad handles.
    EXPECT_EQ(ZdbCallZud(0, nullptr, nullptr), ZDB_E_HANDLE);
    EXPECT_EQ(ZdbCallZud(9999, nullptr, nullptr), ZDB_E_HANDLE);
    uint32_t id = 0;
    const struct {
        const char* name;
        int32_t rc;
    } refused[] = {{"no_such_function", ZDB_E_NO_MODULE},
                   {"../etc/passwd", ZDB_E_NAME},
                   {"a/b", ZDB_E_NAME},
                   {"", ZDB_E_NAME},
                   {"with space", ZDB_E_NAME}};
    for (const auto& r : refused)
        EXPECT_EQ(ZdbLoadZud(r.name, &id), r.rc) << r.name;
    EXPECT_EQ(ZdbLoadZud(nullptr, &id), ZDB_E_NULL);
    EXPECT_EQ(ZdbLoadZud("zktest_echo", nullptr), ZDB_E_NULL);
}

TEST_F(ModuleTest, ExportRunsOnTheCallersSession) {
    // The export echoes this session setting back, so "setting:mine" in its output shows it ran on
    // this thread's session.
    ASSERT_EQ(UpdateRCS("ZK_MODULE_SETTING", "mine"), ZDB_DONE);
    FilterData fd{};
    std::strcpy(fd.functionName, "zktest_export");
    char text[] = "SELECT 1";
    fd.text = text;
    fd.textLength = static_cast<int32_t>(std::strlen(text));
    // With these options the export returns its result in fd.data, which the test owns and
    // releases with std::free.
    fd.zdb_options = EXPORT_ALLOC | IEOPT_MEMORY;
    EXPECT_EQ(ZdbExport(&fd), 3);
    ASSERT_NE(fd.data, nullptr);
    EXPECT_EQ(std::string(fd.data, fd.dataLength), "echo:SELECT 1 setting:mine");
    std::free(fd.data);

    FilterData missing{};
    std::strcpy(missing.functionName, "nosuchexport");
    EXPECT_EQ(ZdbExport(&missing), ZDB_E_NO_MODULE);
    EXPECT_EQ(missing.status, ZDB_E_NO_MODULE);
    // A failed export also records its code in status and puts a message naming the function.
    EXPECT_NE(std::string(missing.message).find("nosuchexport"), std::string::npos) << missing.message;
    FilterData unterminated{};
    // A functionName filled to the end with no terminator is refused as a bad name.
    std::memset(unterminated.functionName, 'x', sizeof unterminated.functionName);
    EXPECT_EQ(ZdbExport(&unterminated), ZDB_E_NAME);
    EXPECT_EQ(ZdbExport(nullptr), ZDB_E_NULL);
    // Once the session is stopped, an export fails with ZDB_E_NO_SESSION. The session is then
    // restarted so that TearDown finds the same state SetUp left.
    ZdbStopZarn(0);
    FilterData noSession{};
    std::strcpy(noSession.functionName, "zktest_export");
    EXPECT_EQ(ZdbExport(&noSession), ZDB_E_NO_SESSION);
    EXPECT_EQ(noSession.status, ZDB_E_NO_SESSION);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
}
