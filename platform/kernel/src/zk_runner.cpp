// The thread that makes the changes of statements handed over by ZdbRunChanges (ChangeRunner, zk_kernel.h).
#include <pthread.h>

#include "zk_kernel.h"

namespace zk {

ChangeRunner::ChangeRunner() : thread_([this] { serve(); }) {}

ChangeRunner::~ChangeRunner() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

void ChangeRunner::run(const std::function<void()>& work) {
    Work w;
    w.work = &work;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(&w);
    if (queue_.size() == 1 && !running_) ready_.notify_one();
    w.cv.wait(lock, [&] { return w.done; });
}

bool ChangeRunner::busy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !queue_.empty() || std::chrono::steady_clock::now() - lastDone_ < kWarm;
}

uint64_t ChangeRunner::ran() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ran_;
}

void ChangeRunner::serve() {
    pthread_setname_np(pthread_self(), "zk changes");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        // Work is only handed over by a statement of a live session, and a home goes only after its last
        // session: a runner told to stop has nothing left to do.
        if (queue_.empty()) return;
        Work* w = queue_.front();
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        // The work catches what it throws: it is the caller's, which learns of its failure by itself.
        (*w->work)();
        lock.lock();
        running_ = false;
        ++ran_;
        lastDone_ = std::chrono::steady_clock::now();
        w->done = true;
        w->cv.notify_one();
    }
}

ChangeRunner& Home::changeRunner() {
    std::call_once(runnerOnce, [this] { runner = std::make_unique<ChangeRunner>(); });
    return *runner;
}

} // namespace zk
