// isqllineedit.h: lines typed at the console's statement prompt, read through a line editor (libedit).
// The terminal's own line discipline holds only a few kilobytes of one line and drops the rest, so a long
// statement typed or pasted at the prompt would lose its end; the editor reads the line whole, whatever
// its length, and brings the editing keys and the history of earlier lines. Only keyboard input on a
// terminal goes through it: scripts and pipes are read as plain lines.
#ifndef ISQLLINEEDIT_H
#define ISQLLINEEDIT_H

#include <cstdio>
#include <string>

class ISQLLineEditor {
public:
    // An editor on the terminal of in and out.
    ISQLLineEditor(FILE* in, FILE* out, FILE* err);
    ~ISQLLineEditor();
    ISQLLineEditor(const ISQLLineEditor&) = delete;
    ISQLLineEditor& operator=(const ISQLLineEditor&) = delete;

    // Whether both streams are terminals, where an editor serves.
    static bool suits(FILE* in, FILE* out);

    // Shows prompt and reads one line, without its line end, into line; false at the end of the input.
    // A line that is not empty joins the history.
    bool readLine(const std::string& prompt, std::string& line);

private:
    static char* promptOf(struct editline* el);

    struct editline* m_el = nullptr;
    struct history* m_history = nullptr;
    std::string m_prompt;
};

#endif // ISQLLINEEDIT_H
