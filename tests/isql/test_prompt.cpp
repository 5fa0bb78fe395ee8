// Prompt fields on a real terminal (a pseudo-terminal): a hidden field shows nothing of what is typed,
// Backspace and Delete edit it, and the terminal's mode comes back afterwards, also when a signal ends or
// stops the program in the middle of the prompt.
#include "isqlprompt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A child process that answers one prompt on a pseudo-terminal and reports the answer through a pipe.
class PromptChild {
public:
    PromptChild(const char* name, bool hidden) {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) return;
        tcgetattr(m_slave, &m_before);
        int answer[2];
        if (pipe(answer) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // A process group of its own whose parent (this test) is in the same session: the kernel
            // discards a stop signal sent to an orphaned group, and how the test itself was started
            // (a service, a detached CI job) must not decide whether the child can be stopped.
            setpgid(0, 0);
            close(answer[0]);
            FILE* out = fdopen(dup(m_slave), "w");
            std::string result;
            const bool ok = promptField(name, "", hidden, false, m_slave, out, result);
            const std::string report = (ok ? "ok:" : "cancelled:") + result;
            if (write(answer[1], report.data(), report.size()) < 0) _exit(2);
            _exit(0);
        }
        if (m_pid > 0) setpgid(m_pid, m_pid);
        close(answer[1]);
        m_answer = answer[0];
    }
    ~PromptChild() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_answer >= 0) close(m_answer);
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
    }

    bool started() const { return m_pid > 0; }

    // Reads the terminal's output until it holds text; false when it does not come.
    bool waitForOutput(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_screen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = read(m_master, buf, sizeof buf);
                if (n > 0) m_screen.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
    // Waits until the terminal's echo is on (or off).
    bool waitForEcho(bool on) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (echoOn() != on) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(m_master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    std::string answer() {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(m_answer, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        return text;
    }
    // Waits at most 30 seconds for the child to end (or, with WUNTRACED, to stop); a child that does
    // neither is killed, so a fault shows as a failed expectation instead of a hung test.
    int wait(int options = 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const pid_t got = waitpid(m_pid, &status, options | WNOHANG);
            if (got == m_pid) break;
            if (got < 0 || std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                ADD_FAILURE() << "the prompt's child did not finish in time";
                status = 0;
                m_reaped = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) m_reaped = true;
        return status;
    }
    void signal(int sig) { kill(m_pid, sig); }

    bool echoOn() const {
        termios now{};
        tcgetattr(m_slave, &now);
        return (now.c_lflag & ECHO) != 0;
    }
    // The terminal is exactly as it was before the prompt.
    bool restored() const {
        termios now{};
        tcgetattr(m_slave, &now);
        return now.c_lflag == m_before.c_lflag && now.c_iflag == m_before.c_iflag &&
               now.c_cc[VMIN] == m_before.c_cc[VMIN] && now.c_cc[VTIME] == m_before.c_cc[VTIME];
    }
    const std::string& screen() const { return m_screen; }

private:
    int m_master = -1;
    int m_slave = -1;
    int m_answer = -1;
    pid_t m_pid = -1;
    bool m_reaped = false;
    termios m_before{};
    std::string m_screen;
};

TEST(PromptOnATerminal, HiddenFieldShowsNothingAndEditsWithDelete) {
    PromptChild child("Password", true);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("Password> "));
    EXPECT_FALSE(child.echoOn());
    child.type("s3cr\x7f"
               "et!\x08?\r");
    ASSERT_TRUE(child.waitForOutput("\n"));
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(child.answer(), "ok:s3cet?");
    EXPECT_EQ(child.screen().find("s3c"), std::string::npos) << child.screen();
    EXPECT_TRUE(child.restored());
}

TEST(PromptOnATerminal, VisibleFieldIsEchoedByTheConsole) {
    PromptChild child("Username", false);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("Username> "));
    child.type("scox\x7ftt\r");
    ASSERT_TRUE(child.waitForOutput("tt"));
    child.wait();
    EXPECT_EQ(child.answer(), "ok:scott");
    EXPECT_NE(child.screen().find("scox\b \btt"), std::string::npos);
    EXPECT_TRUE(child.restored());
}

TEST(PromptOnATerminal, ControlKeysCancelAsKeys) {
    for (const char* key : {"\x03", "\x04", "\x1a", "\x1b"}) {
        SCOPED_TRACE(static_cast<int>(key[0]));
        PromptChild child("Password", true);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForOutput("Password> "));
        child.type(std::string("abc") + key);
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status)); // Ctrl-C and Ctrl-Z arrive as keys, not as signals
        EXPECT_EQ(child.answer(), "cancelled:");
        EXPECT_TRUE(child.restored());
    }
}

TEST(PromptOnATerminal, EndingSignalRestoresTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        PromptChild child("Password", true);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForOutput("Password> "));
        ASSERT_FALSE(child.echoOn());
        child.type("half");
        child.signal(sig);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(child.restored());
    }
}

TEST(PromptOnATerminal, StopRestoresAndContinueResumesTheHiddenField) {
    PromptChild child("Password", true);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForOutput("Password> "));
    child.type("ab");
    child.signal(SIGTSTP);
    const int stopped = child.wait(WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    EXPECT_TRUE(child.restored());
    child.signal(SIGCONT);
    ASSERT_TRUE(child.waitForEcho(false));
    child.type("cd\r");
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(child.answer(), "ok:abcd");
    EXPECT_EQ(child.screen().find("cd"), std::string::npos);
    EXPECT_TRUE(child.restored());
}

} // namespace
