// Kernel result codes and the per-thread record of the last failure. Every refusal of the kernel goes
// through Fail() (directly, or by throwing KernelError inside an entry point), so that ZdbMessage can give
// the code's text from the one message table together with the detail of the failure that just happened
// on this thread.
#pragma once

#include <cstdint>
#include <string>

#include "zdbsrtl64.h"

namespace zk {

// The fixed text of a code, or nullptr for a code the table does not know.
const char* MessageText(int32_t code);

// Records code with an optional detail as the calling thread's last failure and returns code.
int32_t Fail(int32_t code, const std::string& detail = std::string());

// Records a failure another thread recorded (its code and full text, as LastCode and LastText gave them
// there) as the calling thread's last failure and returns code.
int32_t FailAs(int32_t code, const std::string& text);

// The calling thread's last failure: its code and full text ("" when none).
int32_t LastCode();
const std::string& LastText();
void ClearLastError();

// A refusal raised deep inside an entry point; the entry point's guard turns it into Fail(code, detail).
struct KernelError {
    int32_t code;
    std::string detail;
};

[[noreturn]] inline void Throw(int32_t code, std::string detail = std::string()) {
    throw KernelError{code, std::move(detail)};
}

// Entries that the search half of the kernel adds to the message table (defined in its own source).
struct MessageEntry {
    int32_t code;
    const char* text;
};
extern const MessageEntry kSearchMessages[];
extern const int kSearchMessageCount;

} // namespace zk
