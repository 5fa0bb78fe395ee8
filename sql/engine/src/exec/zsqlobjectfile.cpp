// Server files opened inside SQL_OBJECTDIR (see zsqlobjectfile.h).
#include "zsqlobjectfile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zfxruntime.h"

namespace {

std::atomic<ZSQLObjectWalk> gWalk{ZSQLObjectWalk::Confined};

// A descriptor closed at the end of its scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// openat2 confined below dirfd, without symbolic links; -1 with errno. ENOSYS (and the errors a filter
// may give instead) when the kernel has no openat2.
int OpenConfined(int dirfd, const std::string& path, int flags) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
    }
#else
    (void)dirfd;
    (void)path;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// The same one component at a time: every directory on the way opened with O_NOFOLLOW from the one
// before, ".." only back to a directory opened on the way (never above dirfd), the last component opened
// with flags and O_NOFOLLOW.
int OpenByComponents(int dirfd, const std::string& path, int flags) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    if (parts.empty()) parts.push_back(".");
    std::vector<Fd> way;
    auto top = [&] { return way.empty() ? dirfd : way.back().get(); };
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "..") {
            if (way.empty()) {
                errno = EXDEV;
                return -1;
            }
            way.pop_back();
            continue;
        }
        // A symbolic link on the way is no directory here, and fails the open.
        int fd = openat(top(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        way.emplace_back(fd);
    }
    const char* last = parts.back().c_str();
    if (parts.back() == "..") {
        if (way.empty()) {
            errno = EXDEV;
            return -1;
        }
        way.pop_back();
        last = ".";
    }
    return openat(top(), last, flags | O_CLOEXEC | O_NOFOLLOW);
}

// Opens path below dirfd with flags, the way chosen; -1 with errno.
int OpenBelow(int dirfd, const std::string& path, int flags) {
    if (gWalk.load() == ZSQLObjectWalk::Confined) {
        int fd = OpenConfined(dirfd, path, flags);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return fd;
    }
    return OpenByComponents(dirfd, path, flags);
}

// The configured directory, opened, and its real path: Found, or Unset when no directory is configured,
// NoDirectory when it is no directory that opens. The setting itself is the administrator's and may pass
// through links.
ZSQLObjectFile OpenObjectDirectory(Fd& dir, std::string& setting, std::string& real) {
    std::unique_ptr<char, decltype(&zfxFree)> value(zfxGetSystemVariable(kObjectDirSetting), &zfxFree);
    if (!value || value.get()[0] == '\0') return ZSQLObjectFile::Unset;
    setting = value.get();
    while (setting.size() > 1 && setting.back() == '/')
        setting.pop_back();
    Fd fd(open(setting.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return ZSQLObjectFile::NoDirectory;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(setting.c_str(), nullptr), &std::free);
    if (resolved) real = resolved.get();
    dir = std::move(fd);
    return ZSQLObjectFile::Found;
}

// The part of an absolute name below dir; false when the name does not lie below it.
bool Below(const std::string& dir, const std::string& name, std::string& rest) {
    if (dir.empty()) return false;
    const std::string prefix = dir == "/" ? dir : dir + "/";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    rest = name.substr(prefix.size());
    return true;
}

} // namespace

void ZSQLSetObjectWalk(ZSQLObjectWalk walk) {
    gWalk.store(walk);
}

ZSQLObjectFile ZSQLOpenObjectFile(const char* name, FILE** file) {
    if (file != nullptr) *file = nullptr;
    Fd dir;
    std::string setting, real;
    const ZSQLObjectFile configured = OpenObjectDirectory(dir, setting, real);
    if (configured != ZSQLObjectFile::Found) return configured;
    if (name == nullptr || name[0] == '\0') return ZSQLObjectFile::Refused;

    std::string path = name;
    if (path[0] == '/') {
        std::string rest;
        if (!Below(real, path, rest) && !Below(setting, path, rest)) return ZSQLObjectFile::Refused;
        path = rest;
    }
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.empty()) return ZSQLObjectFile::Refused; // the directory itself

    // The directory the file would be in must be reached inside, without links; only then may the answer
    // be that the file is missing.
    const size_t slash = path.find_last_of('/');
    Fd parent(slash == std::string::npos ? fcntl(dir.get(), F_DUPFD_CLOEXEC, 0)
                                         : OpenBelow(dir.get(), path.substr(0, slash), O_PATH | O_DIRECTORY));
    if (parent.get() < 0) return ZSQLObjectFile::Refused;
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last == "..") return ZSQLObjectFile::Refused;

    // Only to learn whether it is there, the entry is not even opened for reading. O_NONBLOCK keeps a
    // FIFO from stalling the open; regular files never block.
    Fd fd(OpenBelow(parent.get(), last, file != nullptr ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_PATH));
    if (fd.get() < 0) {
        if (errno == ENOENT) return ZSQLObjectFile::Missing;
        if (errno == ELOOP || errno == EXDEV || errno == ENOTDIR) return ZSQLObjectFile::Refused;
        return ZSQLObjectFile::Found; // there, but it cannot be read
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) return ZSQLObjectFile::Found;
    // An O_PATH open of a link gives the link itself.
    if (S_ISLNK(info.st_mode)) return ZSQLObjectFile::Refused;
    if (!S_ISREG(info.st_mode) || file == nullptr) return ZSQLObjectFile::Found;
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    *file = fdopen(fd.get(), "rb");
    if (*file != nullptr) fd.release();
    return ZSQLObjectFile::Found;
}
