// ZfxLook.h - whether a thread that waits for a message it knows is coming looks for it a moment before it
// sleeps: the pace of its looks, the turns of a process's lookers, and whether the machine's processors are
// all taken.
//
// A look keeps a processor busy while the peer works; it saves the waiting thread a sleep and a wake-up,
// which are dear on a virtual machine, and it saves the peer's send the wake-up of a sleeper. So it pays
// only while processors are idle, and only for a message that is due soon.
#pragma once

#include <atomic>

// Whether a text read from /proc/loadavg tells of more runnable threads than processors (its fourth field,
// "runnable/threads"): some thread then waits for a processor. False for a text of another form.
bool ZfxRunnableExceed(const char* loadavg, int processors);
// Whether the machine's processors are all taken now (ZfxRunnableExceed over /proc/loadavg and the
// processors online), read at most once every few milliseconds for the whole process; false when it cannot
// be read. A waiting thread then sleeps at once: looking would take a processor another thread waits for.
bool ZfxProcessorsBusy();

// Whether a wait looks for its message before it sleeps, from how the peer came before. A look that finds
// nothing costs the processor time it lasted, and the sleep and wake-up still follow. So a look that found
// nothing makes the next 1, 3, 7 ... kMostSkipped waits sleep at once (the count doubling with each look in
// a row that found nothing) before one looks again: a peer that takes longer than a look (a server that
// writes a large block, a long search) then costs a look in 64 waits at most. A look that finds its
// message ends the skipping.
class ZfxLookPace {
public:
    static constexpr int kMostSkipped = 63;

    // Whether the wait looks first (false: it sleeps at once, and one skip is used).
    bool Look() {
        if (skip_ == 0) return true;
        --skip_;
        return false;
    }
    // The look found its message / found nothing.
    void Found() { missed_ = 0; }
    void Missed() {
        if (missed_ < 6) ++missed_;
        skip_ = (1 << missed_) - 1;
    }

private:
    // Zero bytes are a fresh pace: a pace may live in memory that was cleared rather than constructed.
    int missed_ = 0; // looks in a row that found nothing (at most 6: kMostSkipped waits skipped)
    int skip_ = 0;   // waits left that sleep at once
};

// How many threads of a process may look at once; a thread that finds the turns taken sleeps at once.
// Many lookers would take the processors their peers need to answer them (eight at once were served a
// fifth slower than with no looking at all).
class ZfxLookTurns {
public:
    explicit ZfxLookTurns(int most) : most_(most) {}
    // The process's turns: a quarter of the processors it may run on, at least one.
    static ZfxLookTurns& Process();

    // A turn to look, or none (held() false) when `most` are taken; it is given back when it goes.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : turns_(other.turns_) { other.turns_ = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (turns_) turns_->taken_.fetch_sub(1, std::memory_order_relaxed);
        }
        bool held() const { return turns_ != nullptr; }

    private:
        friend class ZfxLookTurns;
        explicit Turn(ZfxLookTurns* turns) : turns_(turns) {}
        ZfxLookTurns* turns_;
    };
    Turn take();
    int taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    const int most_;
    std::atomic<int> taken_{0};
};
