// isqlprompt.cpp: key-by-key prompt fields with the terminal's echo off and its mode restored on every exit
// path, signals included (isqlprompt.h).
#include "isqlprompt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal state while a prompt has the terminal in key mode. Signal handlers read it, so it is
// plain data written only while no handler is installed.
struct TerminalState {
    int fd = -1;
    struct termios saved {};
    struct termios keys {};
    volatile sig_atomic_t active = 0;
};
TerminalState g_terminal;

// Signals that end the program by default: the terminal is restored, then the signal takes its course.
const int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                              SIGABRT, SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGXCPU, SIGXFSZ};
// Signals that stop the program, and the one that continues it.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void restoreTerminal() {
    if (g_terminal.active) tcsetattr(g_terminal.fd, TCSANOW, &g_terminal.saved);
}

void onEndingSignal(int sig) {
    // The handler was installed with SA_RESETHAND: re-raising after the restore ends the program the way
    // the signal would have.
    restoreTerminal();
    raise(sig);
}

void onStopSignal(int sig) {
    const int savedErrno = errno;
    restoreTerminal();
    struct sigaction ours {};
    sigaction(sig, nullptr, &ours);
    signal(sig, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig); // stops here until continued
    sigaction(sig, &ours, nullptr);
    if (g_terminal.active) tcsetattr(g_terminal.fd, TCSANOW, &g_terminal.keys);
    errno = savedErrno;
}

void onContinue(int) {
    // Continued after a stop the program could not see (SIGSTOP): back to key mode.
    const int savedErrno = errno;
    if (g_terminal.active) tcsetattr(g_terminal.fd, TCSANOW, &g_terminal.keys);
    errno = savedErrno;
}

// Key mode for the life of a prompt on a terminal; a no-op for input that is no terminal.
class KeyMode {
public:
    explicit KeyMode(int fd) {
        if (!isatty(fd) || tcgetattr(fd, &g_terminal.saved) != 0) return;
        g_terminal.fd = fd;
        g_terminal.keys = g_terminal.saved;
        // Every key arrives at once and unseen; Ctrl-C, Ctrl-Z, Ctrl-S and the like arrive as keys.
        g_terminal.keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
        g_terminal.keys.c_iflag &= static_cast<tcflag_t>(~(IXON));
        g_terminal.keys.c_cc[VMIN] = 1;
        g_terminal.keys.c_cc[VTIME] = 0;

        struct sigaction sa {};
        sigfillset(&sa.sa_mask);
        sa.sa_handler = onEndingSignal;
        sa.sa_flags = SA_RESETHAND;
        for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
            sigaction(kEndingSignals[i], &sa, &m_oldEnding[i]);
        sa.sa_handler = onStopSignal;
        sa.sa_flags = SA_RESTART;
        for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i)
            sigaction(kStopSignals[i], &sa, &m_oldStop[i]);
        sa.sa_handler = onContinue;
        sigaction(SIGCONT, &sa, &m_oldContinue);

        g_terminal.active = 1;
        if (tcsetattr(fd, TCSANOW, &g_terminal.keys) != 0) {
            g_terminal.active = 0;
            restoreHandlers();
            return;
        }
        m_on = true;
    }
    ~KeyMode() {
        if (!m_on) return;
        tcsetattr(g_terminal.fd, TCSADRAIN, &g_terminal.saved);
        g_terminal.active = 0;
        restoreHandlers();
    }
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;

private:
    void restoreHandlers() {
        for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
            sigaction(kEndingSignals[i], &m_oldEnding[i], nullptr);
        for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i)
            sigaction(kStopSignals[i], &m_oldStop[i], nullptr);
        sigaction(SIGCONT, &m_oldContinue, nullptr);
    }

    bool m_on = false;
    struct sigaction m_oldEnding[sizeof kEndingSignals / sizeof kEndingSignals[0]]{};
    struct sigaction m_oldStop[sizeof kStopSignals / sizeof kStopSignals[0]]{};
    struct sigaction m_oldContinue {};
};

void put(FILE* out, const char* text) {
    if (out == nullptr) return;
    fputs(text, out);
    fflush(out);
}

} // namespace

int readKey(int fd) {
    unsigned char c = 0;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return kIsqlKeyEnd;
    }
}

bool promptField(const char* name, const char* defaultValue, bool hidden, bool required, int fd, FILE* out,
                 std::string& result, bool* inputEnded) {
    if (inputEnded != nullptr) *inputEnded = false;
    const bool hasDefault = defaultValue != nullptr && *defaultValue != '\0';
    for (;;) {
        std::string field;
        bool cancelled = false;
        {
            // Key mode before the prompt shows, so nothing typed in answer to it is ever echoed.
            KeyMode keys(fd);
            if (out != nullptr) {
                if (hasDefault)
                    fprintf(out, "%s [%s]> ", name, defaultValue);
                else
                    fprintf(out, "%s> ", name);
                fflush(out);
            }
            for (;;) {
                const int key = readKey(fd);
                if (key == kIsqlKeyEnter || key == kIsqlKeyLineFeed) break;
                if (key == kIsqlKeyEnd || key == kIsqlKeyEscape || key == kIsqlKeyCtrlC ||
                    key == kIsqlKeyCtrlD || key == kIsqlKeyCtrlZ) {
                    cancelled = true;
                    if (key == kIsqlKeyEnd && inputEnded != nullptr) *inputEnded = true;
                    break;
                }
                if (key == kIsqlKeyBackspace || key == kIsqlKeyDelete) {
                    if (!field.empty()) {
                        field.pop_back();
                        if (!hidden) put(out, "\b \b");
                    }
                    continue;
                }
                if (field.size() >= kIsqlFieldMax) break;
                field.push_back(static_cast<char>(key));
                if (!hidden && out != nullptr) {
                    fputc(key, out);
                    fflush(out);
                }
            }
        }
        put(out, "\n");
        if (cancelled) {
            // Nothing typed survives a cancelled field.
            std::fill(field.begin(), field.end(), '\0');
            return false;
        }
        if (field.empty() && hasDefault) field = defaultValue;
        if (field.empty() && required) {
            put(out, "The information is required.\n");
            continue;
        }
        result.swap(field);
        std::fill(field.begin(), field.end(), '\0');
        return true;
    }
}
