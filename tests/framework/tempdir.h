// A private temporary directory for one test, removed with everything in it when the test ends.
#ifndef ZARN_TESTS_FRAMEWORK_TEMPDIR_H
#define ZARN_TESTS_FRAMEWORK_TEMPDIR_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class TempDir {
public:
    // Builds the mkdtemp pattern under $TMPDIR, or under /tmp when TMPDIR is unset or empty.
    // mkdtemp replaces the six X's in place, so the pattern needs the writable buffer from data().
    // If mkdtemp fails, m_path stays empty; the test fixtures check for that in SetUp, and the
    // destructor then skips removal.
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zfxtest.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    // FTW_DEPTH visits a directory's contents before the directory, so remove() deletes the files
    // first and then the emptied directories. FTW_PHYS removes symbolic links themselves instead
    // of walking into their targets. 16 is the most descriptors nftw may hold open.
    ~TempDir() {
        if (!m_path.empty())
            nftw(
                m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    // Copying is disabled so that two objects can never both remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    // Writes text into name (directories on the way are created).
    std::string write(const std::string& name, const std::string& text) const {
        std::string full = file(name);
        // The search starts one past the root's length so the root is not made again. Each later
        // slash ends a directory to create with mode 0700, so "inc/dir.conf/inner.conf" creates
        // inc and then inc/dir.conf. mkdir errors, such as an existing directory, are ignored.
        for (size_t slash = full.find('/', m_path.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0700);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(full, std::ios::binary | std::ios::trunc) << text;
        return full;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // F_OK tests only that the path exists, not any permission.
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

private:
    std::string m_path;
};

// Sets or unsets an environment variable for one scope and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // The old value is copied into m_old before setenv or unsetenv runs, because those calls
        // may invalidate the pointer that getenv returned.
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name, m_old;
    // Tells an unset variable apart from one set to an empty string, so the destructor can restore
    // either state.
    bool m_had = false;
};

#endif
