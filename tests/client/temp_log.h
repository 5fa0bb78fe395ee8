// temp_log.h - a logger writing every level into a new temporary file, for the tests of the server loop
// that read back what the server logged, and the reading back.
#ifndef TESTS_CLIENT_TEMP_LOG_H
#define TESTS_CLIENT_TEMP_LOG_H

#include "ZfxLogger.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// Opens log on a new file /tmp/<stem>XXXXXX with every level written; returns the file's path (the caller
// removes the file).
inline std::string OpenTempLog(ZfxFileLogger& log, const char* stem) {
    std::string path = std::string("/tmp/") + stem + "XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    log.setLevel(5);
    log.open(path.c_str(), "w");
    return path;
}

// A file's whole text; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

#endif // TESTS_CLIENT_TEMP_LOG_H
