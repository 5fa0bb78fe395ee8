// zdbsthrottle.h - the server's log under a flood: one line per refused or timed-out connection and one
// summary of refused logins, without letting a flood of either flood the log.
//
// A flood of connections that are refused or time out (clients that connect and send nothing, a full
// server) or of wrong passwords (from one address or from thousands) would otherwise write a line for each,
// as fast as they come. The throttle lets the first lines of each period through and counts the rest, and
// sums the refused logins of all addresses together; when a later period begins, one line says how many
// lines were left out and one line sums up the refused logins. However many clients and addresses take
// part, the log grows by a few lines a period.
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
    static constexpr std::chrono::seconds kPeriod{60};
    // Lines let through per period (a refused-login summary written early counts as one).
    static constexpr int kLinesPerPeriod = 5;
    // User names listed in one summary at most; the rest are counted.
    static constexpr size_t kNamesPerLine = 8;
    // Addresses whose refusals since their last login are followed at once at most; a login from any
    // other address does not say how many refusals came before it.
    static constexpr size_t kAddresses = 4096;

    explicit ZdbsLogThrottle(IZfxLogger* log) : log_(log) {}
    // Writes one warning line unless the lines of the current period are used up (then counts it).
    void Warning(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // A refused login from peer ("address:port") of the user name given (already made safe for a line):
    // counted into the period's summary (never a password).
    void Refused(const std::string& peer, const std::string& user);
    // A login that succeeded from peer: the refusals from its address since its last login (0 when none).
    // The summary of the refusals so far is written at once while the period has lines left, so that a
    // quiet server tells of them when the login comes.
    uint64_t Succeeded(const std::string& peer);
    // Writes the count of lines left out and the summary once their period is over (called now and
    // then); at once when now is true (at a stop).
    void Flush(bool now = false);

    // For tests: the clock the throttle reads.
    void SetNow(Clock::time_point now);

private:
    Clock::time_point Now() const;
    // Starts a new period once the current one is over (or at once when now), writing what it left.
    void RollLocked(Clock::time_point at, bool now);
    void WriteRefusedLocked();

    IZfxLogger* log_;
    std::mutex mutex_;
    Clock::time_point periodStart_{};
    bool started_ = false;
    int written_ = 0;
    uint64_t skipped_ = 0;
    // The refused logins of the period: how many, from how many addresses, the address that sent the most.
    uint64_t refused_ = 0;
    std::map<std::string, uint64_t> refusedFrom_;
    uint64_t refusedFromOthers_ = 0; // from addresses past kAddresses
    std::set<std::string> names_;
    uint64_t moreNames_ = 0;
    // Refusals per address since its last login that succeeded (at most kAddresses addresses).
    std::map<std::string, uint64_t> streaks_;
    bool fixedNow_ = false;
    Clock::time_point now_{};
};

// The address part of a peer text "address:port".
std::string ZdbsPeerAddress(const std::string& peer);

#endif
