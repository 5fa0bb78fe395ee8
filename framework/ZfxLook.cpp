// ZfxLook.cpp - the machine's runnable threads against its processors, and the turns of a process's lookers.
#include "ZfxLook.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

// Reads the five fields of /proc/loadavg: three load averages, then "runnable/threads". For
// example, "0.50 0.40 0.30 9/512 1234" with 8 processors gives 9 > 8, so true.
bool ZfxRunnableExceed(const char* loadavg, int processors) {
    double one = 0, five = 0, fifteen = 0;
    long runnable = 0, threads = 0;
    if (!loadavg || processors < 1) return false;
    // All five conversions must match, so a text without the "runnable/threads" field, or with it
    // cut short, returns false.
    if (std::sscanf(loadavg, "%lf %lf %lf %ld/%ld", &one, &five, &fifteen, &runnable, &threads) != 5)
        return false;
    return runnable > processors;
}

namespace {
// How often the process looks at the runnable threads again; meanwhile the last answer holds.
constexpr int64_t kBusyCheckNs = 5'000'000;
// Half of INT64_MIN makes the first call's now - last far larger than kBusyCheckNs, without the
// subtraction overflowing as it would from INT64_MIN.
std::atomic<int64_t> g_busyCheckedNs{INT64_MIN / 2};
std::atomic<bool> g_busy{false};
} // namespace

bool ZfxProcessorsBusy() {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = g_busyCheckedNs.load(std::memory_order_relaxed);
    // Only the thread whose compare-exchange wins reads the file in each window. Threads that lose
    // it, or come within the window, return the last stored answer, which may be up to one window
    // old.
    if (now - last < kBusyCheckNs || !g_busyCheckedNs.compare_exchange_strong(last, now))
        return g_busy.load(std::memory_order_relaxed);
    // Read once for the process; sysconf returns -1 on failure, which clamps to 1.
    static const int processors = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    char text[128] = {};
    bool busy = false;
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Leaves one byte of the buffer for the terminator written below.
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0) {
            text[n] = '\0';
            busy = ZfxRunnableExceed(text, processors);
        }
    }
    // Stored even when the file could not be read, so a failed read counts as not busy until the
    // next check.
    g_busy.store(busy, std::memory_order_relaxed);
    return busy;
}

ZfxLookTurns::Turn ZfxLookTurns::take() {
    int now = taken_.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads now, so the most_ check is repeated against the
    // fresh count and taken_ never passes most_.
    do {
        if (now >= most_) return Turn(nullptr);
    } while (!taken_.compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
    return Turn(this);
}

ZfxLookTurns& ZfxLookTurns::Process() {
    // A function-local static is initialised once, on the first call. The mask is that of the
    // calling thread. For example, 16 CPUs gives 4 turns, 6 gives 1, and 3 gives 0, which is
    // raised to 1.
    static ZfxLookTurns turns([] {
        cpu_set_t set;
        const int cpus = sched_getaffinity(0, sizeof set, &set) == 0
                             ? CPU_COUNT(&set)
                             : int(std::thread::hardware_concurrency());
        return std::max(1, cpus / 4);
    }());
    return turns;
}
