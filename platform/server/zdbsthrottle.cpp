// zdbsthrottle.cpp - the log throttle for refused and timed-out connections.
#include "zdbsthrottle.h"

#include "ZfxLogger.h"

#include <cstdarg>
#include <cstdio>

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
