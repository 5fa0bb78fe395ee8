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
#include <map>
#include <mutex>
#include <set>
#include <string>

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

// Refused logins, written as one line per peer address and period instead of one line each: how many,
// and which user names were tried (never a password). A login that succeeds after refusals from its
// address says how many came before it.
class ZdbsLoginLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPeriod{10};
    // User names listed in one line at most; the rest are counted.
    static constexpr size_t kNamesPerLine = 8;
    // Addresses followed at once at most; refusals from further ones are counted under "other addresses".
    static constexpr size_t kAddresses = 4096;

    explicit ZdbsLoginLog(IZfxLogger* log) : log_(log) {}
    // A refused login from peer ("address:port") of the user name given (already made safe for a line).
    void Refused(const std::string& peer, const std::string& user);
    // A login that succeeded from peer: the refusals from its address before it, logged now if any
    // (0 when none).
    uint64_t Succeeded(const std::string& peer);
    // Writes the lines of the period once it is over; all of them when now is true (at a stop).
    void Flush(bool now = false);

    // For tests: the clock it reads.
    void SetNow(Clock::time_point now);

private:
    struct Address {
        uint64_t count = 0;  // refusals not yet written
        uint64_t streak = 0; // refusals since the last login that succeeded
        std::set<std::string> names;
        uint64_t moreNames = 0;
    };
    Clock::time_point Now() const;
    void WriteLocked(const std::string& address, Address& a);

    IZfxLogger* log_;
    std::mutex mutex_;
    std::map<std::string, Address> addresses_;
    Clock::time_point periodStart_{};
    bool started_ = false;
    bool fixedNow_ = false;
    Clock::time_point now_{};
};

// The address part of a peer text "address:port".
std::string ZdbsPeerAddress(const std::string& peer);

#endif
