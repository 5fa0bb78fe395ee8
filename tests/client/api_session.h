// api_session.h - a logged-in session of the remote kernel API against the scripted peer, and the helpers
// the kernel API's tests build their expected requests and replies with.
#ifndef TESTS_CLIENT_API_SESSION_H
#define TESTS_CLIENT_API_SESSION_H

#include "Czdb.h"
#include "scripted_peer.h"
#include "zarnzdb.h"
#include "zscramble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace apitest {

using namespace peer;

// One logged-in session against a peer that plays the given steps after the login and answers the logoff.
struct Api {
    using Step = peer::Step;
    ScriptedPeer peer;
    CERRSTACK* stack = ErrStackCreate("test", "", "", "");
    CommsBlock block{};
    HZDB h = nullptr;

    explicit Api(std::vector<Step> steps, bool logoff = true) : peer(Script(std::move(steps), logoff)) {
        block.errorStack = stack;
        snprintf(block.host, sizeof block.host, "127.0.0.1");
        snprintf(block.service, sizeof block.service, "%s", peer.service().c_str());
        block.readTimeout = block.writeTimeout = 30;
        EXPECT_EQ(ZdbStartZarn(&h, &block, "u", "p", 9, 0), 1);
    }
    ~Api() {
        if (h) ZdbStopZarn(h, 0);
        ErrStackDestroy(stack);
    }
    static std::vector<Step> Script(std::vector<Step> steps, bool logoff) {
        std::vector<Step> all = {Ok(110)};
        all.insert(all.end(), steps.begin(), steps.end());
        if (logoff) all.push_back(Ok(111));
        return all;
    }
    // Ends the session and the peer; the requests after the login, the logoff left out.
    std::vector<Bytes> Sent() {
        if (h) ZdbStopZarn(h, 0);
        h = nullptr;
        peer.Finish();
        std::vector<Bytes> out(peer.received().begin() + 1, peer.received().end());
        if (!out.empty() && out.back() == Request(111, Bytes(1, '\0'))) out.pop_back();
        return out;
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        char buf[512];
        while (ErrStackPop(stack, buf, sizeof buf) > 0)
            out.push_back(buf);
        return out;
    }
};

inline std::vector<Bytes> Hexes(const std::vector<Bytes>& frames) {
    std::vector<Bytes> out;
    for (const auto& f : frames)
        out.push_back(Hex(f));
    return out;
}

} // namespace apitest

#endif
