// isqllineedit.cpp: the statement prompt's line editor over libedit (isqllineedit.h).
#include "isqllineedit.h"

#include <histedit.h>
#include <unistd.h>

namespace {

// Earlier lines the history keeps.
constexpr int kHistoryLines = 500;
// The program name libedit reads its settings under.
const char* const kEditorName = "zarnisql";

} // namespace

ISQLLineEditor::ISQLLineEditor(FILE* in, FILE* out, FILE* err) {
    m_el = el_init(kEditorName, in, out, err);
    if (m_el == nullptr) return;
    el_set(m_el, EL_CLIENTDATA, this);
    el_set(m_el, EL_PROMPT, &ISQLLineEditor::promptOf);
    el_set(m_el, EL_EDITOR, "emacs");
    // The terminal's mode is restored when a signal ends the console while a line is being edited.
    el_set(m_el, EL_SIGNAL, 1);
    m_history = history_init();
    if (m_history != nullptr) {
        HistEvent event;
        history(m_history, &event, H_SETSIZE, kHistoryLines);
        history(m_history, &event, H_SETUNIQUE, 1);
        el_set(m_el, EL_HIST, history, m_history);
    }
}

ISQLLineEditor::~ISQLLineEditor() {
    if (m_el != nullptr) el_end(m_el);
    if (m_history != nullptr) history_end(m_history);
}

bool ISQLLineEditor::suits(FILE* in, FILE* out) {
    return isatty(fileno(in)) == 1 && isatty(fileno(out)) == 1;
}

char* ISQLLineEditor::promptOf(EditLine* el) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return data != nullptr ? static_cast<ISQLLineEditor*>(data)->m_prompt.data() : const_cast<char*>("");
}

bool ISQLLineEditor::readLine(const std::string& prompt, std::string& line) {
    line.clear();
    if (m_el == nullptr) return false;
    m_prompt = prompt;
    // The terminal takes the editor's mode before the prompt shows: keys typed once the prompt is there
    // are then echoed by the editor alone, never by the terminal as well.
    el_set(m_el, EL_PREP_TERM, 1);
    int count = 0;
    const char* text = el_gets(m_el, &count);
    if (text == nullptr || count <= 0) return false;
    line.assign(text, static_cast<size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (m_history != nullptr && !line.empty()) {
        HistEvent event;
        history(m_history, &event, H_ENTER, line.c_str());
    }
    return true;
}
