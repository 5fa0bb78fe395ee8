// The installer's file operations over POSIX calls.
#include "zdrvsetup_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Mode 0755 for the placed library; mkostemp creates its file readable and writable by the owner
// only, so stageCopy sets this mode explicitly.
constexpr mode_t kLibraryMode = 0755;
constexpr size_t kCopyBlock = 1 << 16;
// mkostemp replaces these six X's in place, so the staged file lies in target's directory and the
// later rename stays within one file system.
constexpr char kTempSuffix[] = ".XXXXXX";

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now; false (errno set) when close failed.
    bool reset() {
        // m_fd is cleared before close, so the destructor never closes the same descriptor twice;
        // a second reset answers true.
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int m_fd;
};

// Writes all of data; false with errno set on failure.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A short write advances data and writes the rest; an interrupted write is retried.
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the rest of in to out; false with errno set on failure.
bool copyContents(int in, int out) {
    std::string block(kCopyBlock, '\0');
    for (;;) {
        // A read of 0 is end of file and ends the copy; an interrupted read is retried.
        ssize_t n = read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(out, block.data(), static_cast<size_t>(n))) return false;
    }
}

} // namespace

std::string programDirectory() {
    char path[PATH_MAX];
    // realpath resolves the /proc link to the program file with its links resolved; on failure
    // callers get an empty directory.
    if (realpath("/proc/self/exe", path) == nullptr) return {};
    return std::filesystem::path(path).parent_path().string();
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // When absolute fails, the path as given is only normalised, so it may stay relative.
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code errorA, errorB;
    // weakly_canonical also resolves paths whose last parts do not exist yet, so a target not yet
    // copied still compares.
    std::filesystem::path canonicalA = std::filesystem::weakly_canonical(a, errorA);
    std::filesystem::path canonicalB = std::filesystem::weakly_canonical(b, errorB);
    if (errorA || errorB) return absolutePath(a) == absolutePath(b);
    return canonicalA == canonicalB;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string stageCopy(const std::string& source, const std::string& target, std::string& staged) {
    staged.clear();
    Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return strerror(errno);
    struct stat info {};
    if (fstat(in.get(), &info) != 0) return strerror(errno);
    if (!S_ISREG(info.st_mode)) return strerror(EINVAL);

    std::string temp = target + kTempSuffix;
    Fd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return strerror(errno);
    // Closing is part of success: a failing close makes reset false, and the copy counts as done
    // only then.
    bool done = copyContents(in.get(), out.get()) && fchmod(out.get(), kLibraryMode) == 0 &&
                fsync(out.get()) == 0 && out.reset();
    if (!done) {
        // errno is saved first because unlink may change it.
        const int failure = errno;
        unlink(temp.c_str());
        return strerror(failure);
    }
    staged = temp;
    return {};
}

std::string placeStaged(const std::string& staged, const std::string& target) {
    // rename replaces target in one step, so a process that has the old library open keeps its
    // whole file.
    if (rename(staged.c_str(), target.c_str()) == 0) return {};
    const int failure = errno;
    unlink(staged.c_str());
    return strerror(failure);
}

bool deleteFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}
