// ZfxTurnBudget.h - a budget of bytes shared by many holders, in which a request refused for now keeps its
// turn.
//
// Holders (sessions, threads) take bytes as their requests need them and give them back when done; a take
// that would pass the limit is refused, and its request is answered "try again later". Refused that way,
// the request would otherwise have to be lucky: whoever asks when room has come back gets it, and a large
// request that asks again can be refused for as long as others keep the budget busy. Here a refused
// holder joins a line with what it asked for, and the room it still needs is kept for it against every
// holder behind it: a later request passes only when it leaves room for all the requests that wait before
// it, so a request that waits is served before later ones of its size, however often they ask. A holder
// keeps its turn while one of its requests runs, and for a lapse of time after one was refused; one that
// does not ask again within it (or leaves) loses its turn, so a client that gave up holds no room.
#ifndef ZFX_TURNBUDGET_H
#define ZFX_TURNBUDGET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

class ZfxTurnBudget {
public:
    using Clock = std::chrono::steady_clock;
    // limit: the bytes all holders may hold together (0: no limit); lapse: how long a refused holder keeps
    // its turn without asking again.
    ZfxTurnBudget(int64_t limit, Clock::duration lapse) : limit_(limit), lapse_(lapse) {}
    ZfxTurnBudget(const ZfxTurnBudget&) = delete;
    ZfxTurnBudget& operator=(const ZfxTurnBudget&) = delete;

    // who (non-zero; one request at a time) begins a request: while it runs, its turn does not lapse.
    void Begin(uint64_t who);
    // who, holding holds bytes of the budget, asks to hold wants in all: true when taken; false (nothing
    // more taken) when that would pass the limit or the room kept for the holders waiting before who; who
    // then waits in line for wants (unless wants alone passes the limit: that never fits).
    bool Take(uint64_t who, int64_t holds, int64_t wants);
    // Whether a request of who may run now: who waits for no turn, or its turn has come (the room it
    // waits for is there beside what the holders waiting before it still need). A request that waits may
    // be refused at once, before it does the work whose result would be refused.
    bool TurnCome(uint64_t who);
    // who gives back bytes it holds.
    void Give(uint64_t who, int64_t bytes);
    // who's request ended: served (it leaves the line) or refused for now (it keeps its turn for the lapse).
    void End(uint64_t who, bool refused);
    // who will ask no more (its session ended): it leaves the line.
    void Leave(uint64_t who);

    int64_t Limit() const;
    void SetLimit(int64_t limit);
    int64_t InUse() const;
    // Holders waiting for their turn.
    size_t Waiting() const;
    // For tests: the clock it reads.
    void SetNow(Clock::time_point now);

private:
    struct Waiter {
        uint64_t who;
        int64_t need;            // the bytes it asked to hold in all
        int64_t held;            // the bytes it holds now
        bool running;            // a request of it runs
        Clock::time_point since; // when it was last refused or ended
    };
    Clock::time_point Now() const;
    void LapseLocked(Clock::time_point now);
    std::deque<Waiter>::iterator FindLocked(uint64_t who);

    mutable std::mutex mutex_;
    int64_t limit_;
    const Clock::duration lapse_;
    int64_t used_ = 0;
    std::deque<Waiter> line_;
    bool fixedNow_ = false;
    Clock::time_point now_{};
};

#endif
