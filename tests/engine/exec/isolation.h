// A small harness for races between changing statements, each a few lines: sessions (a kernel session of
// their own on a thread of their own), named points where a statement is held (in its search, between its
// search and the write lock, at its first change), and an interleaving: at each stop of the held statement
// the steps given for that stop run, each in its session (or as another process: the server console on
// the same home), and each ends or waits for the write lock before the held statement goes on. Nothing
// depends on timing: a step that must wait for the lock is seen waiting (zk_writers_waiting), never
// guessed at, and the reads of the sessions' statements count as short however long a loaded machine
// takes (ZSQLChangePath::CountReadsAsShort), but those of a statement held in its search, made long.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dml_support.h"
#include "zsqlchange.h"

namespace isolation {

using Table = std::vector<std::vector<std::string>>;

// What a statement answered.
struct Result {
    int status = 0;
    std::string reply;
    bool Ok() const { return status == 1 && reply.find("<Fault") == std::string::npos; }
    // The row count of a data change's reply; -1 for any other reply.
    int Rows() const {
        const Table rows = dmltest::Rows(reply);
        return rows.size() == 1 && rows[0].size() == 1 && Ok() ? std::stoi(rows[0][0]) : -1;
    }
};

inline int32_t RunRequest(void* argument) {
    return dmltest::Exec(*static_cast<filtertest::Request*>(argument));
}

// One statement the way an extension call runs it (one transaction).
inline Result Statement(const std::string& sql) {
    filtertest::Request r(sql);
    Result result;
    result.status = zk_run_statement(RunRequest, &r);
    result.reply = r.Reply();
    return result;
}

// A session of the administrator on a thread of its own; runs one statement at a time.
class Session {
public:
    Session() : thread_([this] { Serve(); }) {}
    ~Session() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts sql (the session's previous statement must have ended; none when empty) and returns at once;
    // before runs on the session's thread first.
    void Start(const std::string& sql, std::function<void()> before = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        sql_ = sql;
        before_ = std::move(before);
        ended_ = false;
        pending_ = true;
        wake_.notify_all();
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }
    // Waits for the statement's end.
    Result Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return ended_; });
        return result_;
    }
    Result Run(const std::string& sql) {
        Start(sql);
        return Wait();
    }

private:
    void Serve() {
        filtertest::Session session;
        EXPECT_TRUE(session.ok) << zk_last_error();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || pending_; });
            if (stop_) return;
            pending_ = false;
            const std::string sql = sql_;
            auto before = std::move(before_);
            lock.unlock();
            if (before) before();
            Result r;
            if (!sql.empty()) {
                r = Statement(sql);
                EXPECT_EQ(zk_live_handles(), 0) << sql;
            }
            lock.lock();
            result_ = r;
            ended_ = true;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool pending_ = false;
    bool ended_ = true;
    std::string sql_;
    std::function<void()> before_;
    Result result_;
    std::thread thread_;
};

// Runs statements in another process: the server console on the home in dir. Its output.
inline std::string ConsoleProcess(const std::string& dir, const std::vector<std::string>& statements) {
    std::string script;
    for (const std::string& sql : statements)
        script += sql + ";\n";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string home = "ZDBS_HOME=" + dir;
    std::vector<std::string> envText = {home, "PATH=/usr/bin:/bin"};
    if (const char* registry = getenv("ZARN_REGISTRY"))
        envText.push_back(std::string("ZARN_REGISTRY=") + registry);
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string user = filtertest::kAdmin, password = filtertest::kPassword;
    std::string program = ZARN_CONSOLE, nologo = "-nologo", u = "-u", p = "-p", i = "-i";
    char* argv[] = {program.data(), nologo.data(),   u.data(), user.data(),
                    p.data(),       password.data(), i.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return "spawn failed";
    }
    if (write(in[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) script.clear();
    close(in[1]);
    std::string output;
    char block[4096];
    ssize_t n;
    while ((n = read(out[0], block, sizeof block)) > 0)
        output.append(block, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return output;
}

// Where a statement is held.
enum class Point {
    InSearch,   // in each search it reads (the first progress call of the search): the search also lasts
                // at least kLongSearch then, so that it counts as long
    BeforeLock, // after its search, about to take the write lock (each time: zk_hold_before_changes)
    FirstChange // holding the lock, about to make its first change (once)
};
constexpr auto kLongSearch = std::chrono::milliseconds(60);

// A step run while the held statement stands still: a statement of a session, or statements of another
// process (the server console; they must end).
struct Step {
    Step(Session* session, std::string sql) : session(session), sql(std::move(sql)) {}
    // A session step seen at a later event of its own too before the next step runs: once seen waiting,
    // it is seen when seen() holds (where the kernel's thread of changes took it, say).
    Step(Session* session, std::string sql, std::function<bool()> seen)
        : session(session), sql(std::move(sql)), seen(std::move(seen)) {}
    // Statements of another process.
    explicit Step(std::vector<std::string> process) : process(std::move(process)) {}
    Session* session = nullptr;
    std::string sql;
    std::function<bool()> seen;
    std::vector<std::string> process;
};

// What happened to the held statement and to the steps.
struct Outcome {
    Result held;
    int stops = 0; // times the held statement was stopped
    int locks = 0; // times it asked for the write lock (searched and re-checked)
    // Every session step's result for the stops reached: those that ended at their stop in order, then
    // those that waited for the lock, in order.
    std::vector<Result> steps;
    std::vector<std::string> processes; // every process step's output
    bool stepsEndedOrWaited = true;     // each step ended, or waited for the lock, while the statement stood
    int waited = 0;                     // steps that waited for the lock while the statement stood
};

// Runs sql in session held, stopped at point; at its k-th stop the steps of stops[k] run in turn. Stops
// past the last given pass through.
class Interleaving {
public:
    Interleaving(std::string dir) : dir_(std::move(dir)) {}

    Outcome Run(Session& held, Point point, const std::string& sql, std::vector<std::vector<Step>> stops) {
        stops_ = std::move(stops);
        point_ = point;
        outcome_ = Outcome{};
        heldSession_ = 0;
        searchSeen_ = -1;
        zk_hold_before_changes(BeforeChanges, this);
        if (point == Point::FirstChange) zk_hold_first_change(FirstChange, this);
        held.Start(sql, [this, point] {
            heldSession_ = zk_session_number();
            ZSQLChangePath::CountReadsAsShort(point != Point::InSearch);
            if (point == Point::InSearch) ZdbSetProgressHook(InSearch, this, 1);
        });
        outcome_.held = held.Wait();
        if (point == Point::InSearch) {
            held.Start("", [] { ZdbSetProgressHook(nullptr, nullptr, 0); });
            held.Wait();
        }
        zk_hold_before_changes(nullptr, nullptr);
        zk_hold_first_change(nullptr, nullptr);
        for (Session* s : started_)
            outcome_.steps.push_back(s->Wait());
        started_.clear();
        return outcome_;
    }

private:
    // Runs the steps of the next stop, if any.
    void Stop() {
        if (outcome_.stops >= static_cast<int>(stops_.size())) return;
        const auto began = std::chrono::steady_clock::now();
        for (Step& step : stops_[outcome_.stops]) {
            if (step.session == nullptr) {
                outcome_.processes.push_back(ConsoleProcess(dir_, step.process));
                continue;
            }
            // Writers waiting before it: the steps before it that wait still.
            const int before = zk_writers_waiting();
            step.session->Start(step.sql, [] { ZSQLChangePath::CountReadsAsShort(true); });
            started_.push_back(step.session);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!step.session->Ended() && zk_writers_waiting() <= before &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (!step.session->Ended() && zk_writers_waiting() <= before) outcome_.stepsEndedOrWaited = false;
            while (step.seen && !step.session->Ended() && !step.seen() &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (step.seen && !step.session->Ended() && !step.seen()) outcome_.stepsEndedOrWaited = false;
            // A step that waits for the lock ends later, after the held statement; the next steps run
            // meanwhile.
            if (!step.session->Ended()) {
                outcome_.waited++;
                continue;
            }
            outcome_.steps.push_back(step.session->Wait());
            started_.pop_back();
        }
        outcome_.stops++;
        if (point_ == Point::InSearch) std::this_thread::sleep_until(began + kLongSearch);
    }

    static void BeforeChanges(void* argument) {
        auto* self = static_cast<Interleaving*>(argument);
        if (zk_session_number() != self->heldSession_) return;
        self->outcome_.locks++;
        if (self->point_ == Point::BeforeLock) self->Stop();
    }
    static void FirstChange(void* argument) {
        auto* self = static_cast<Interleaving*>(argument);
        // The held statement's changes may be made on the kernel's thread of changes, bound to its session.
        if (zk_session_number() != self->heldSession_) return;
        self->Stop();
    }
    // The first progress call of each search: the searches are told apart by the lock requests between.
    static int32_t InSearch(void* argument) {
        auto* self = static_cast<Interleaving*>(argument);
        if (self->searchSeen_ == self->outcome_.locks) return 1;
        self->searchSeen_ = self->outcome_.locks;
        self->Stop();
        return 1;
    }

    std::string dir_;
    std::vector<std::vector<Step>> stops_;
    Point point_ = Point::BeforeLock;
    Outcome outcome_;
    std::atomic<uint64_t> heldSession_{0};
    int searchSeen_ = -1;
    std::vector<Session*> started_;
};

} // namespace isolation
