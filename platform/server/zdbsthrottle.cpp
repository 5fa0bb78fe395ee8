// zdbsthrottle.cpp - the log throttle for refused and timed-out connections.
#include "zdbsthrottle.h"

#include "ZfxLogger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

ZdbsLogThrottle::Clock::time_point ZdbsLogThrottle::Now() const {
    return fixedNow_ ? now_ : Clock::now();
}

void ZdbsLogThrottle::SetNow(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixedNow_ = true;
    now_ = now;
}

void ZdbsLogThrottle::RollLocked(Clock::time_point now) {
    if (started_ && now - periodStart_ < kPeriod) return;
    if (skipped_ && log_)
        log_->warning("zdbsd", 0, "%llu more refused or timed-out connections were not logged",
                      static_cast<unsigned long long>(skipped_));
    started_ = true;
    periodStart_ = now;
    written_ = 0;
    skipped_ = 0;
}

void ZdbsLogThrottle::Warning(int code, const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(mutex_);
    RollLocked(Now());
    if (written_ >= kLinesPerPeriod) {
        ++skipped_;
        return;
    }
    ++written_;
    if (!log_) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    log_->warning("zdbsd", code, "%s", text);
}

void ZdbsLogThrottle::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) RollLocked(Now());
}

std::string ZdbsPeerAddress(const std::string& peer) {
    const size_t colon = peer.rfind(':');
    return colon == std::string::npos ? peer : peer.substr(0, colon);
}

ZdbsLoginLog::Clock::time_point ZdbsLoginLog::Now() const {
    return fixedNow_ ? now_ : Clock::now();
}

void ZdbsLoginLog::SetNow(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixedNow_ = true;
    now_ = now;
}

void ZdbsLoginLog::Refused(const std::string& peer, const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
        started_ = true;
        periodStart_ = Now();
    }
    std::string address = ZdbsPeerAddress(peer);
    if (addresses_.size() >= kAddresses && !addresses_.count(address)) address = "other addresses";
    Address& a = addresses_[address];
    ++a.count;
    ++a.streak;
    if (a.names.count(user) == 0) {
        if (a.names.size() < kNamesPerLine)
            a.names.insert(user);
        else
            ++a.moreNames;
    }
}

void ZdbsLoginLog::WriteLocked(const std::string& address, Address& a) {
    if (!a.count) return;
    std::string names;
    for (const std::string& n : a.names)
        names += (names.empty() ? "'" : ", '") + n + "'";
    if (a.moreNames) names += " and " + std::to_string(a.moreNames) + " more";
    if (log_)
        log_->warning("zdbsd", 502, "%llu refused login(s) from %s, user names tried: %s",
                      static_cast<unsigned long long>(a.count), address.c_str(), names.c_str());
    a.count = 0;
    a.names.clear();
    a.moreNames = 0;
}

uint64_t ZdbsLoginLog::Succeeded(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = addresses_.find(ZdbsPeerAddress(peer));
    if (it == addresses_.end()) return 0;
    WriteLocked(it->first, it->second);
    const uint64_t before = it->second.streak;
    addresses_.erase(it);
    return before;
}

void ZdbsLoginLog::Flush(bool now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    const Clock::time_point at = Now();
    if (!now && at - periodStart_ < kPeriod) return;
    periodStart_ = at;
    // An address quiet for a whole period is forgotten; one still refused is kept for its streak.
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        if (it->second.count == 0 && !now) {
            it = addresses_.erase(it);
            continue;
        }
        WriteLocked(it->first, it->second);
        ++it;
    }
}
