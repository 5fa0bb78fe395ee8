// ZfxLook.h - whether a thread that waits for its peer's next message looks for it before it sleeps: the
// pace of its looks, and whether the machine's processors are all taken.
#pragma once

// Whether a text read from /proc/loadavg tells of more runnable threads than processors (its fourth field,
// "runnable/threads"): some thread then waits for a processor. False for a text of another form.
bool ZfxRunnableExceed(const char* loadavg, int processors);
// Whether the machine's processors are all taken now (ZfxRunnableExceed over /proc/loadavg and the
// processors online), read at most once every few milliseconds for the whole process; false when it cannot
// be read. A thread then sleeps in poll for what it waits for instead of looking for it: looking would take
// a processor another thread is waiting for.
bool ZfxProcessorsBusy();

// Whether a thread looks for its peer's next message before it sleeps in poll, from how the peer came
// before. A look that finds the message saves the thread a sleep and a wake-up; one that finds nothing costs
// the processor time it lasted, and the sleep and wake-up still follow. So a look lasts a short window at
// most (the caller's: each side knows how long its peer takes when it is quick). And
// a look that found nothing makes the thread sleep at once for the next 1, 3, 7 ... kMostSkipped messages
// (the count doubling with each look in a row that found nothing) before it looks again: a peer that takes
// longer than a look (a client that works on each row, a server that writes a large block, a person at a
// console) then costs a look in 64 messages at most. A look that finds its message ends the skipping.
class ZfxLookPace {
public:
    static constexpr int kMostSkipped = 63;

    // Whether the wait for the next message looks first (false: it sleeps at once, and one skip is used).
    bool Look() {
        if (skip_ == 0) return true;
        --skip_;
        return false;
    }
    // The look found its message / found nothing within its window.
    void Found() { missed_ = 0; }
    void Missed() {
        if (missed_ < 6) ++missed_;
        skip_ = (1 << missed_) - 1;
    }

private:
    // Zero bytes are a fresh pace: a pace may live in memory that was cleared rather than constructed.
    int missed_ = 0; // looks in a row that found nothing (at most 6: kMostSkipped messages skipped)
    int skip_ = 0;   // messages left that sleep at once
};
