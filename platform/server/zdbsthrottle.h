// zdbsthrottle.h - one log line per refused or timed-out connection, without letting a flood of them
// flood the log.
//
// A flood of connections that are refused or time out (clients that connect and send nothing, a full
// server) would otherwise write a line for each, as fast as they come. The throttle lets the first lines
// of each period through and counts the rest; when a later period begins, one line says how many were
// left out.
#ifndef ZDBS_ZDBSTHROTTLE_H
#define ZDBS_ZDBSTHROTTLE_H

#include <chrono>
#include <cstdint>
#include <mutex>

class IZfxLogger;

class ZdbsLogThrottle {
public:
    using Clock = std::chrono::steady_clock;
    // Lines let through per period.
    static constexpr int kLinesPerPeriod = 20;
    static constexpr std::chrono::seconds kPeriod{10};

    explicit ZdbsLogThrottle(IZfxLogger* log) : log_(log) {}
    // Writes one warning line unless the lines of the current period are used up (then counts it).
    void Warning(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Writes the count of lines left out once their period is over (called now and then).
    void Flush();

    // For tests: the clock the throttle reads.
    void SetNow(Clock::time_point now);

private:
    Clock::time_point Now() const;
    void RollLocked(Clock::time_point now);

    IZfxLogger* log_;
    std::mutex mutex_;
    Clock::time_point periodStart_{};
    bool started_ = false;
    int written_ = 0;
    uint64_t skipped_ = 0;
    bool fixedNow_ = false;
    Clock::time_point now_{};
};

#endif
