// Resolution of server file names against SQL_OBJECTDIR (see zsqlobjectfile.h).
#include "zsqlobjectfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "zfxruntime.h"

namespace {

// realpath into a std::string; false when the path cannot be resolved.
bool RealPath(const std::string& path, std::string& out) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) return false;
    out.assign(real.get());
    return true;
}

// path equals dir or lies below it (both real paths).
bool Within(const std::string& dir, const std::string& path, bool allowEqual) {
    if (path == dir) return allowEqual;
    if (dir == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// The real path of the configured directory; false when none is configured or it is no directory.
bool ObjectDirectory(std::string& dir) {
    std::unique_ptr<char, decltype(&zfxFree)> setting(zfxGetSystemVariable(kObjectDirSetting), &zfxFree);
    if (!setting || setting.get()[0] == '\0') return false;
    if (!RealPath(setting.get(), dir)) return false;
    struct stat info;
    return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

ZSQLObjectFile ZSQLResolveObjectFile(const char* name, std::string& resolved) {
    std::string dir;
    if (name == nullptr || name[0] == '\0' || !ObjectDirectory(dir)) return ZSQLObjectFile::Refused;

    std::string candidate = name[0] == '/' ? std::string(name) : dir + "/" + name;
    std::string real;
    if (RealPath(candidate, real)) {
        if (!Within(dir, real, false)) return ZSQLObjectFile::Refused;
        resolved = real;
        return ZSQLObjectFile::Found;
    }
    // The file itself cannot be resolved. Saying "missing" is allowed only when the directory it would be
    // in is the object directory or lies below it; anything else gets the refusal an existing file gets.
    size_t slash = candidate.find_last_of('/');
    std::string parent = slash == 0 ? std::string("/") : candidate.substr(0, slash);
    std::string realParent;
    if (slash != std::string::npos && RealPath(parent, realParent) && Within(dir, realParent, true))
        return ZSQLObjectFile::Missing;
    return ZSQLObjectFile::Refused;
}

FILE* ZSQLOpenObjectFile(const std::string& resolved) {
    int fd = open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Regular files never block; the flag only kept a FIFO swapped in from stalling the open.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}
