// The sample replies of tests/replies/ are the engine's own: every line of samples.script runs through the
// engine's exports against the in-memory kernel with a frozen clock, and each kept reply must equal its
// sample byte for byte (NAME.xml: the document of an execsql call; NAME.object: the kind and data of an
// sqlgetobject call). The consoles' and the driver's reader tests read these samples, so a change of the
// engine's reply format fails here first and, once the samples are recorded again, on both reading sides.
// ZARN_REPLIES_SAMPLES_RECORD=1 writes the samples of this run into tests/replies/.
#include "filter_support.h"
#include "reply_home.h"
#include "reply_samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace filtertest;

namespace {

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
    ReplyHome home;
    ASSERT_FALSE(home.root.empty());
    ASSERT_EQ(home.Open(), "");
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
}

} // namespace
