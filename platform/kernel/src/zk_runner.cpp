// The thread that makes the lists of changes handed over by ZdbApplyChanges (ChangeRunner, zk_kernel.h).
#include <pthread.h>

#include <atomic>

#include "zk_guard.h"
#include "zk_kernel.h"
#include "zk_testhooks.h"

namespace zk {

thread_local bool tOnChangesThread = false;

namespace {
std::atomic<int64_t> gCallsOnChangesThread{0};
} // namespace

void CountCallOnChangesThread() {
    gCallsOnChangesThread.fetch_add(1, std::memory_order_relaxed);
}

ChangeRunner::ChangeRunner(Db& writers, GroupSync& sync)
    : writers_(writers), sync_(sync), thread_([this] { serve(); }) {
    sync_.onSynced([this](uint64_t upTo) { synced(upTo); });
}

ChangeRunner::~ChangeRunner() {
    sync_.onSynced(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

ChangeRunner::Outcome ChangeRunner::run(const std::function<bool()>& work) {
    Work w;
    w.work = &work;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&w);
    if (queue_.size() == 1 && !running_) ready_.notify_one();
    w.cv.wait(lock, [&] { return w.done; });
    return std::move(w.outcome);
}

bool ChangeRunner::busy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !queue_.empty() || std::chrono::steady_clock::now() - lastDone_ < kWarm;
}

uint64_t ChangeRunner::ran() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
}

uint64_t ChangeRunner::taken(size_t& queued) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued = queue_.size();
    return taken_;
}

void ChangeRunner::serve() {
    pthread_setname_np(pthread_self(), "zk changes");
    tOnChangesThread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Work is only handed over by a statement of a live session, and a home goes only after its last
        // session: a runner told to stop has nothing left to do.
        if (queue_.empty()) return;
        const size_t taken = std::min(queue_.size(), kMostInBatch);
        std::vector<Work*> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
        running_ = true;
        taken_ += taken;
        lock.unlock();
        size_t next = 0;
        while (next < batch.size()) {
            // A batch that SQLite ended after a failure takes no more: the rest make one of their own.
            const size_t first = next;
            writers_.beginBatch();
            do {
                // The work catches what it throws: it is the caller's, which learns of its failure by
                // itself.
                batch[next]->inBatch = (*batch[next]->work)();
                ++next;
            } while (next < batch.size() && !writers_.batchLost());
            Outcome outcome;
            outcome.code = Guarded([&]() -> int32_t {
                outcome.ticket = writers_.endBatch();
                return ZDB_DONE;
            });
            if (!(outcome.code & 1)) outcome.text = LastText();
            // Those whose commit is the batch's wait on for its sync, which begins at once, so that their
            // threads wake once, with their commit on the disk.
            const bool waitForSync = (outcome.code & 1) && outcome.ticket != 0 && sync_.syncSoon();
            lock.lock();
            for (size_t i = first; i < next; ++i) {
                batch[i]->outcome = outcome;
                if (waitForSync && batch[i]->inBatch) {
                    unsynced_.push_back(batch[i]);
                } else {
                    batch[i]->done = true;
                    batch[i]->cv.notify_one();
                }
            }
            ran_ += next - first;
            lock.unlock();
            // A sync that ended before they were listed woke none of them.
            if (waitForSync) {
                // Nor did a failure of it: they learn of it from their own wait.
                const uint64_t now = sync_.failed() ? ~uint64_t{0} : sync_.synced();
                if (now >= outcome.ticket) synced(now);
            }
        }
        lock.lock();
        running_ = false;
        lastDone_ = std::chrono::steady_clock::now();
    }
}

void ChangeRunner::synced(uint64_t upTo) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(unsynced_, [&](Work* w) {
        if (w->outcome.ticket > upTo) return false;
        w->done = true;
        w->cv.notify_one();
        return true;
    });
}

} // namespace zk

extern "C" ZDB_API int64_t zk_calls_on_changes_thread(void) {
    return zk::gCallsOnChangesThread.load(std::memory_order_relaxed);
}
