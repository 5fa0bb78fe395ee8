// zdbsthrottle.cpp - the log throttle: refused and timed-out connections, and the refused logins' summary.
#include "zdbsthrottle.h"

#include "ZfxLogger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Tests can pin the time with SetNow; otherwise the clock is read. Every caller shown holds mutex_
// while calling it.
ZdbsLogThrottle::Clock::time_point ZdbsLogThrottle::Now() const {
    return fixedNow_ ? now_ : Clock::now();
}

// Once set, the time stays fixed: nothing shown clears fixedNow_, so periods then roll only when
// SetNow moves the time past kPeriod.
void ZdbsLogThrottle::SetNow(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixedNow_ = true;
    now_ = now;
}

// Writes one line summing up the refusals since the last write, then resets all refusal counts
// (even with no logger). The caller must hold mutex_.
void ZdbsLogThrottle::WriteRefusedLocked() {
    if (!refused_) return;
    std::string names;
    for (const std::string& n : names_)
        names += (names.empty() ? "'" : ", '") + n + "'";
    if (moreNames_) names += " and " + std::to_string(moreNames_) + " more";
    if (log_) {
        const unsigned long long count = refused_;
        if (refusedFrom_.size() == 1 && !refusedFromOthers_) {
            log_->warning("zdbsd", 502, "%llu refused login(s) from %s, user names tried: %s", count,
                          refusedFrom_.begin()->first.c_str(), names.c_str());
        } else {
            // Finds the first address with the highest count. For example, {a:3, b:5, c:5} in map
            // order picks b.
            auto most = refusedFrom_.begin();
            for (auto it = refusedFrom_.begin(); it != refusedFrom_.end(); ++it)
                if (it->second > most->second) most = it;
            const std::string mostText =
                most == refusedFrom_.end()
                    ? std::string()
                    : ", the most (" + std::to_string(most->second) + ") from " + most->first;
            log_->warning("zdbsd", 502, "%llu refused login(s) from %s%zu addresses%s, user names tried: %s",
                          count, refusedFromOthers_ ? "more than " : "", refusedFrom_.size(),
                          mostText.c_str(), names.c_str());
        }
    }
    refused_ = 0;
    refusedFrom_.clear();
    refusedFromOthers_ = 0;
    names_.clear();
    moreNames_ = 0;
}

// The first call only starts the period. After that, a roll happens once kPeriod has passed, or at
// once when now is set.
void ZdbsLogThrottle::RollLocked(Clock::time_point at, bool now) {
    if (!started_) {
        started_ = true;
        periodStart_ = at;
        return;
    }
    if (!now && at - periodStart_ < kPeriod) return;
    if (skipped_ && log_)
        log_->warning("zdbsd", 0, "%llu more refused or timed-out connections were not logged",
                      static_cast<unsigned long long>(skipped_));
    // An address without refusals for a whole period is forgotten; one still refused keeps its streak.
    for (auto it = streaks_.begin(); it != streaks_.end();) {
        // This must run before WriteRefusedLocked, which clears refusedFrom_. Otherwise every
        // streak would be dropped.
        if (refusedFrom_.count(it->first))
            ++it;
        else
            it = streaks_.erase(it);
    }
    WriteRefusedLocked();
    periodStart_ = at;
    written_ = 0;
    skipped_ = 0;
}

void ZdbsLogThrottle::Warning(int code, const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    RollLocked(Now(), false);
    // Past kLinesPerPeriod lines, a warning is only counted. The next roll reports the count.
    if (written_ >= kLinesPerPeriod) {
        ++skipped_;
        return;
    }
    ++written_;
    if (!log_) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    // Text longer than 511 bytes is cut, because vsnprintf always ends the text with a zero.
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    log_->warning("zdbsd", code, "%s", text);
}

// Before the first call that starts a period, nothing is written.
void ZdbsLogThrottle::Flush(bool now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) RollLocked(Now(), now);
}

void ZdbsLogThrottle::Refused(const std::string& peer, const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    RollLocked(Now(), false);
    const std::string address = ZdbsPeerAddress(peer);
    ++refused_;
    // At most kAddresses distinct addresses are counted by name. A new address past that goes into
    // refusedFrom_Others_, and the summary then says "more than".
    if (refusedFrom_.size() < kAddresses || refusedFrom_.count(address))
        ++refusedFrom_[address];
    else
        ++refusedFromOthers_;
    // Streaks outlive periods as long as the address is refused again within each period.
    if (streaks_.size() < kAddresses || streaks_.count(address)) ++streaks_[address];
    // Once kNamesPerLine names are listed, each refusal with an unlisted name adds one to
    // moreNames_.
    if (names_.count(user) == 0) {
        if (names_.size() < kNamesPerLine)
            names_.insert(user);
        else
            ++moreNames_;
    }
}

// Returns how many refusals preceded this success (0 when unknown) and forgets them. It writes the
// pending summary now if the period's line budget allows, which counts as a line.
uint64_t ZdbsLogThrottle::Succeeded(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    RollLocked(Now(), false);
    const auto it = streaks_.find(ZdbsPeerAddress(peer));
    if (it == streaks_.end()) return 0;
    const uint64_t before = it->second;
    streaks_.erase(it);
    if (refused_ && written_ < kLinesPerPeriod) {
        ++written_;
        WriteRefusedLocked();
    }
    return before;
}

std::string ZdbsPeerAddress(const std::string& peer) {
    const size_t colon = peer.rfind(':');
    return colon == std::string::npos ? peer : peer.substr(0, colon);
}
