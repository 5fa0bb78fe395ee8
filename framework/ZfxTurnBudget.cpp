// ZfxTurnBudget.cpp - the budget whose refused requests keep their turns.
#include "ZfxTurnBudget.h"

#include <algorithm>

ZfxTurnBudget::Clock::time_point ZfxTurnBudget::Now() const {
    // Every caller shown holds mutex_, which SetNow also takes, so fixedNow_ and now_ are read
    // under the lock.
    return fixedNow_ ? now_ : Clock::now();
}

void ZfxTurnBudget::SetNow(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixedNow_ = true;
    now_ = now;
}

std::deque<ZfxTurnBudget::Waiter>::iterator ZfxTurnBudget::FindLocked(uint64_t who) {
    return std::find_if(line_.begin(), line_.end(), [who](const Waiter& w) { return w.who == who; });
}

void ZfxTurnBudget::LapseLocked(Clock::time_point now) {
    // Only waiters whose request is not running can lapse. With a lapse of 2 s, a holder refused
    // at t = 10 s that has not asked again by t = 12 s is dropped at the next Begin, Take or
    // TurnCome.
    std::erase_if(line_, [&](const Waiter& w) { return !w.running && now - w.since >= lapse_; });
}

void ZfxTurnBudget::Begin(uint64_t who) {
    std::lock_guard<std::mutex> lock(mutex_);
    LapseLocked(Now());
    const auto w = FindLocked(who);
    // A holder that is not in the line is not marked; only waiters get the running flag.
    if (w != line_.end()) w->running = true;
}

bool ZfxTurnBudget::Take(uint64_t who, int64_t holds, int64_t wants) {
    const int64_t more = wants - holds;
    // Keeping or shrinking what a holder has takes nothing and needs no lock.
    if (more <= 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // What could never fit waits for no turn (and keeps no room).
    if (limit_ > 0 && wants > limit_) return false;
    const Clock::time_point now = Now();
    LapseLocked(now);
    const auto w = FindLocked(who);
    // The room the holders waiting before who still need.
    int64_t ahead = 0;
    // When who is not in the line, w is end(), so the sum covers the whole line: a newcomer leaves
    // room for every waiter.
    for (auto it = line_.begin(); it != w; ++it)
        ahead += std::max<int64_t>(0, it->need - it->held);
    // This is more + used + ahead <= limit, written as subtractions so that nothing overflows.
    // With limit 100, used 60, ahead 30 and more 20, ahead 30 > 20 and the request is refused. A
    // limit of 0 grants every request.
    if (limit_ <= 0 || (more <= limit_ && used_ <= limit_ - more && ahead <= limit_ - more - used_)) {
        used_ += more;
        // Raising held lowers the waiter's remaining need (need - held), which is counted against
        // the holders behind it.
        if (w != line_.end()) w->held = wants;
        return true;
    }
    if (w != line_.end()) {
        // need keeps the largest request refused so far.
        w->need = std::max(w->need, wants);
        w->held = holds;
    } else {
        // The new waiter is running, because the refused request still runs; End(refused) later
        // starts its lapse.
        line_.push_back({who, wants, holds, true, now});
    }
    return false;
}

bool ZfxTurnBudget::TurnCome(uint64_t who) {
    std::lock_guard<std::mutex> lock(mutex_);
    LapseLocked(Now());
    const auto w = FindLocked(who);
    if (w == line_.end() || limit_ <= 0) return true;
    int64_t wanted = 0;
    // Unlike Take, the sum includes who's own remaining need. With limit 100, used 50, 30 still
    // needed ahead and 20 by who, 50 <= 50 gives true.
    for (auto it = line_.begin(); it != std::next(w); ++it)
        wanted += std::max<int64_t>(0, it->need - it->held);
    return used_ <= limit_ && wanted <= limit_ - used_;
}

void ZfxTurnBudget::Give(uint64_t who, int64_t bytes) {
    if (bytes <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // used_ is lowered by the full amount; only the waiter's held is clamped at 0.
    used_ -= bytes;
    const auto w = FindLocked(who);
    if (w != line_.end()) w->held = std::max<int64_t>(0, w->held - bytes);
}

void ZfxTurnBudget::End(uint64_t who, bool refused) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto w = FindLocked(who);
    if (w == line_.end()) return;
    if (!refused) {
        // A served request's holder leaves the line at once, freeing the room kept for it.
        line_.erase(w);
        return;
    }
    w->running = false;
    // The lapse counts from this refusal.
    w->since = Now();
}

void ZfxTurnBudget::Leave(uint64_t who) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto w = FindLocked(who);
    if (w != line_.end()) line_.erase(w);
}

int64_t ZfxTurnBudget::Limit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

void ZfxTurnBudget::SetLimit(int64_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A negative limit becomes 0, which means no limit. Lowering the limit takes no bytes back;
    // while used_ is above it, the used_ <= limit checks refuse every growth.
    limit_ = limit > 0 ? limit : 0;
}

int64_t ZfxTurnBudget::InUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

size_t ZfxTurnBudget::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_.size();
}
