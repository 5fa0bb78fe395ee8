// thread_locale.h - runs a test body under a locale of this thread, as an application sets one: the driver
// reads the thread's locale and never sets one itself.
#ifndef TESTS_ODBC_THREAD_LOCALE_H
#define TESTS_ODBC_THREAD_LOCALE_H

#include <clocale>
#include <locale.h>

class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : m_locale(newlocale(LC_ALL_MASK, name, nullptr)) {
        if (m_locale != nullptr) m_previous = uselocale(m_locale);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    ~ThreadLocale() {
        if (m_locale == nullptr) return;
        uselocale(m_previous);
        freelocale(m_locale);
    }
    bool ok() const { return m_locale != nullptr; }

private:
    locale_t m_locale;
    locale_t m_previous = nullptr;
};

// The locale of an application that works in UTF-8.
class Utf8Application : public ThreadLocale {
public:
    Utf8Application() : ThreadLocale("C.UTF-8") {}
};

#endif // TESTS_ODBC_THREAD_LOCALE_H
