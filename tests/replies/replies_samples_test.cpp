// The sample replies of tests/replies/ are the engine's own: every line of samples.script runs through the
// engine's exports against the in-memory kernel with a frozen clock, and each kept reply must equal its
// sample byte for byte (NAME.xml: the document of an execsql call; NAME.object: the kind and data of an
// sqlgetobject call). The consoles' and the driver's reader tests read these samples, so a change of the
// engine's reply format fails here first and, once the samples are recorded again, on both reading sides.
// ZARN_REPLIES_SAMPLES_RECORD=1 writes the samples of this run into tests/replies/.
#include "filter_support.h"
#include "reply_samples.h"
#include "zfxruntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
int32_t execsql(FilterData* record, void* unused);
int32_t sqlgetobject(FilterData* record, void* unused);
}

using namespace filtertest;

namespace {

// 2015-03-07 10:20:30 UTC, as the engine's other reply tests.
constexpr int64_t kFrozenClock = 1425723630000LL;
constexpr const char* kFixtures[] = {"t1.fixture", "p1.fixture", "books.fixture"};

// One call's reply as its sample keeps it: the document, or for an object its kind line and data.
std::string Call(const replysamples::ScriptLine& line) {
    Request r(line.text);
    // An object comes as the consoles and the driver ask for it: its bytes (one row per block).
    r.record.blockSize = line.call == "get" ? 1 : 0;
    r.record.block = 1;
    const bool object = line.call == "get";
    (object ? sqlgetobject : execsql)(&r.record, nullptr);
    if (!object) return r.Reply();
    return replysamples::ObjectSample(r.Text(), r.Reply());
}

TEST(ReplySamples, AreTheEnginesReplies) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-reply-samples-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern;
    MakeSettingsRoot(root);
    ASSERT_EQ(zk_open_memory_home(kAdmin, kPassword) & 1, 1) << zk_last_error();
    zk_freeze_clock(kFrozenClock);
    for (const char* fixture : kFixtures)
        ASSERT_EQ(zk_load_fixture((std::string(ZARN_FIXTURES) + "/" + fixture).c_str()) & 1, 1) << fixture;
    ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1, 1);

    const bool record = std::getenv("ZARN_REPLIES_SAMPLES_RECORD") != nullptr;
    int kept = 0;
    for (const replysamples::ScriptLine& line : replysamples::Script()) {
        const std::string reply = Call(line);
        if (line.name == "-") continue;
        ++kept;
        const std::string file = line.name + (line.call == "get" ? ".object" : ".xml");
        if (record) replysamples::Write(file, reply);
        EXPECT_EQ(reply, replysamples::Read(file)) << file << " is no longer what the engine writes";
    }
    EXPECT_GT(kept, 0);

    ZdbStopZarn(1);
    zk_reset();
    unsetenv("ZARN_REGISTRY");
    zfxReleaseSystemVariables();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace
