// Extension modules: shared libraries whose exported functions the kernel calls by name, above all the
// SQL engine's exports. A name is looked up among the exports of the modules listed in ZDBS_ZUD_MODULES
// (default libzqlcore.so), then as the function of the same name in lib<name>.so; modules are loaded
// only from the module directory ZDBS_ZUD_DIR (default: the directory of this library) and only when no
// other user can change the file or its directory. Loaded modules stay loaded for the process.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "zk_kernel.h"

namespace zk {
namespace {

using ZudFunction = int32_t (*)(void*, void*);

struct Module {
    std::string path;
    void* handle;
};
struct Function {
    std::string name;
    ZudFunction fn;
};

std::mutex gModMutex;
std::vector<Module> gModules;
std::vector<Function> gFunctions; // id = index + 1

std::string OwnDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ZdbLoadZud), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) return path.substr(0, slash);
    }
    return ".";
}

void CheckFunctionName(const std::string& name) {
    if (name.empty()) Throw(ZDB_E_NAME, "extension function name is empty");
    if (name.size() > 63) Throw(ZDB_E_NAME_LONG, "extension function name");
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            Throw(ZDB_E_NAME, "extension function name \"" + name + "\"");
}

bool SafeFile(const std::string& path, const struct stat& st) {
    (void)path;
    bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    return S_ISREG(st.st_mode) && owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The loaded module of file in dir, loading it when needed; nullptr when the file does not exist.
void* LoadModule(const std::string& dir, const std::string& file) {
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        Throw(ZDB_E_NAME, "module file name \"" + file + "\"");
    std::string path = dir + "/" + file;
    for (const auto& m : gModules)
        if (m.path == path) return m.handle;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return nullptr;
    struct stat dst {};
    if (stat(dir.c_str(), &dst) != 0 || (dst.st_mode & S_IWOTH) != 0 || !SafeFile(path, st))
        Throw(ZDB_E_MODULE_UNSAFE, path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        Throw(ZDB_E_MODULE_LOAD, err ? err : path);
    }
    gModules.push_back({path, handle});
    return handle;
}

uint32_t Register(const std::string& name, void* symbol) {
    gFunctions.push_back({name, reinterpret_cast<ZudFunction>(symbol)});
    return static_cast<uint32_t>(gFunctions.size());
}

uint32_t Resolve(const std::string& name) {
    CheckFunctionName(name);
    std::lock_guard<std::mutex> lock(gModMutex);
    for (size_t i = 0; i < gFunctions.size(); ++i)
        if (gFunctions[i].name == name) return static_cast<uint32_t>(i + 1);
    auto home = CurrentHome();
    std::string dir = SystemSetting("ZDBS_ZUD_DIR", home.get());
    if (dir.empty()) dir = OwnDirectory();
    std::string list = SystemSetting("ZDBS_ZUD_MODULES", home.get());
    if (list.empty()) list = "libzqlcore.so";
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t semi = list.find(';', pos);
        std::string file = list.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        pos = semi == std::string::npos ? list.size() + 1 : semi + 1;
        while (!file.empty() && file.back() == ' ')
            file.pop_back();
        while (!file.empty() && file.front() == ' ')
            file.erase(0, 1);
        if (file.empty()) continue;
        if (void* handle = LoadModule(dir, file))
            if (void* symbol = dlsym(handle, name.c_str())) return Register(name, symbol);
    }
    if (void* handle = LoadModule(dir, "lib" + name + ".so"))
        if (void* symbol = dlsym(handle, name.c_str())) return Register(name, symbol);
    Throw(ZDB_E_NO_MODULE, "\"" + name + "\" in " + dir);
}

ZudFunction FunctionOf(uint32_t id) {
    std::lock_guard<std::mutex> lock(gModMutex);
    if (id == 0 || id > gFunctions.size()) Throw(ZDB_E_HANDLE, "extension function " + std::to_string(id));
    return gFunctions[id - 1].fn;
}

// The functions this thread has called by name, found again without the registry's lock (an extension
// call is made for every statement; functions stay registered for the life of the process).
thread_local std::vector<Function> tCalled;

ZudFunction FunctionNamed(std::string_view name) {
    for (const Function& f : tCalled)
        if (f.name == name) return f.fn;
    ZudFunction fn = FunctionOf(Resolve(std::string(name)));
    tCalled.push_back({std::string(name), fn});
    return fn;
}

} // namespace

StatementScope::StatementScope(Session& s) {
    if (s.db->inScope()) return;
    if (s.home && s.home->memory) lock_ = std::unique_lock<std::recursive_mutex>(s.home->sharedLock);
    db_ = s.db;
    session_ = &s;
    s.readChanges.clear();
    s.recheck.reset();
    s.recorded = ChangeList{};
    s.listRefused = false;
    s.trackReads = true;
    db_->beginScope();
}

StatementScope::~StatementScope() {
    if (session_) {
        session_->trackReads = false;
        session_->recorded = ChangeList{};
    }
    if (db_) {
        try {
            db_->endScope(false);
        } catch (...) {
        }
    }
}

int32_t StatementScope::end(bool ok) {
    Db* db = db_;
    db_ = nullptr;
    if (session_) session_->trackReads = false;
    if (!db) return ZDB_DONE;
    return Guarded([&]() -> int32_t {
        db->endScope(ok);
        return ZDB_DONE;
    });
}

} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbLoadZud(const char* name, uint32_t* id) {
    return Guarded([&]() -> int32_t {
        if (!name || !id) Throw(ZDB_E_NULL);
        std::string n(name, strnlen(name, 64));
        *id = Resolve(n);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCallZud(uint32_t id, void* request, int32_t* reply) {
    ZudFunction fn = nullptr;
    int32_t rc = Guarded([&]() -> int32_t {
        fn = FunctionOf(id);
        return ZDB_DONE;
    });
    if (!fn) return rc;
    return fn(request, reply);
}

extern "C" ZDB_API int32_t ZdbExport(FilterData* fd) {
    ZudFunction fn = nullptr;
    int32_t rc = Guarded([&]() -> int32_t {
        if (!fd) Throw(ZDB_E_NULL, "request record");
        CurrentSession();
        size_t n = strnlen(fd->functionName, sizeof fd->functionName);
        if (n == sizeof fd->functionName) Throw(ZDB_E_NAME, "function name is not terminated");
        fn = FunctionNamed(std::string_view(fd->functionName, n));
        return ZDB_DONE;
    });
    if (!fn) {
        if (fd) {
            fd->status = rc;
            std::memset(fd->message, 0, sizeof fd->message);
            std::strncpy(fd->message, LastText().c_str(), sizeof fd->message - 1);
        }
        return rc;
    }
    // The extension runs outside any kernel lock: it calls back into the kernel on this thread's session,
    // inside one transaction for the whole call. A failure of its commit replaces the call's answer.
    Session* session = CurrentSessionOrNull();
    if (!session) return fn(fd, nullptr);
    StatementScope scope(*session);
    char* given = fd->data;
    const int32_t result = fn(fd, nullptr);
    const int32_t committed = scope.end((result & 1) != 0);
    if (committed & 1) return result;
    if (fd->data != given) {
        std::free(fd->data);
        fd->data = nullptr;
        fd->dataLength = 0;
    }
    fd->status = committed;
    std::memset(fd->message, 0, sizeof fd->message);
    std::strncpy(fd->message, LastText().c_str(), sizeof fd->message - 1);
    return committed;
}
