// isqlprompt.h: the login prompts. A field is read key by key: on a terminal the console switches off the
// terminal's line editing, echo and signal keys for the prompt and echoes a visible field itself, so a
// password never shows; the terminal's mode is restored when the field ends, and also when a signal ends,
// stops or interrupts the program meanwhile. Input that is no terminal is read byte by byte as it is.
#ifndef ISQLPROMPT_H
#define ISQLPROMPT_H

#include <cstdio>
#include <string>

// The most characters a prompt field takes; the key after them ends the field and is dropped.
constexpr size_t kIsqlFieldMax = 255;

// Key codes the prompt acts on.
constexpr int kIsqlKeyEnd = -1; // the input has ended
constexpr int kIsqlKeyBackspace = 8;
constexpr int kIsqlKeyDelete = 127; // what the Backspace key sends on Linux terminals
constexpr int kIsqlKeyLineFeed = 10;
constexpr int kIsqlKeyEnter = 13;
constexpr int kIsqlKeyEscape = 27;
constexpr int kIsqlKeyCtrlC = 3;
constexpr int kIsqlKeyCtrlD = 4;
constexpr int kIsqlKeyCtrlZ = 26;

// One key (byte) from fd, or kIsqlKeyEnd when the input has ended or cannot be read.
int readKey(int fd);

// Asks for one field on out: "name [default]> " (or "name> " without a default), reading keys from fd;
// with out null nothing is shown (the keys are piped in, no user sees a prompt).
// hidden: nothing of the field is shown. required: an empty answer (without a default) is refused with
// "The information is required." and asked again. Returns false when the user cancels (Escape, Ctrl-C,
// Ctrl-D, Ctrl-Z or the end of the input); otherwise result holds the answer, the default for an empty one.
// inputEnded, when given, tells whether a false result came from the end of the input.
bool promptField(const char* name, const char* defaultValue, bool hidden, bool required, int fd, FILE* out,
                 std::string& result, bool* inputEnded = nullptr);

#endif // ISQLPROMPT_H
