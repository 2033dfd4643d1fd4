// The engine half carried inside the program as a shared object and loaded from memory: the app
// stays one file, and only a launch that runs maps the engine's libraries.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "launcher/engine.hpp"

namespace tarn {

// The engine module's bytes, put into the program at build time (cmake/engine_module.cmake).
std::span<const unsigned char> embedded_engine();

namespace {

// Through a stream of the C library, which finishes short writes itself.
bool write_all(int fd, std::span<const unsigned char> bytes) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* stream = copy >= 0 ? fdopen(copy, "wb") : nullptr;
    if (!stream) {
        if (copy >= 0) close(copy);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fclose(stream) == 0 && written;
}

// Newer systems can make memory files non-executable by default; they are told that this one holds
// code. Older ones do not know the flag and refuse it.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

int memory_file() {
    int fd = memfd_create("tarn-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd >= 0 || errno != EINVAL) return fd;
    return memfd_create("tarn-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

int sealed_memory_file(std::span<const unsigned char> bytes) {
    int fd = memory_file();
    if (fd < 0) return -1;
    if (!write_all(fd, bytes)) {
        close(fd);
        return -1;
    }
    // Nothing writes to the code once it is in.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// For a system without memory files, or one that refuses to run code from them: a file without a
// name in a folder of the user's.
int unnamed_file(std::span<const unsigned char> bytes) {
    const char* folders[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
    for (const char* folder : folders) {
        if (!folder || !*folder) continue;
        int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0700);
        if (fd < 0) continue;
        if (write_all(fd, bytes)) return fd;
        close(fd);
    }
    return -1;
}

// The module, loaded from a file that holds its bytes; the file stays open.
void* open_module(std::span<const unsigned char> bytes, std::string& failure) {
    failure = "no file can hold it";
    for (auto* make : {sealed_memory_file, unnamed_file}) {
        int fd = make(bytes);
        if (fd < 0) continue;
        // Named through this process's own entry, which a debugger or a sanitizer's symboliser in
        // another process can open too.
        std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
        // Global like the libraries a program links: the toolkit looks some of its types up by name.
        if (void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL)) return module;
        failure = dlerror();
        close(fd);
    }
    return nullptr;
}

// The copy in the program's file is not needed again: its pages leave this process's memory.
void release(std::span<const unsigned char> bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

int cannot_start(const std::string& why) {
    std::fprintf(stderr, "[Tarn] Fatal error while building Veld application: the engine cannot be loaded: %s\n",
                 why.c_str());
    return 1;
}

}  // namespace

int run_engine(EngineStart start) {
    // One arena of the C allocator for the whole process, set before any other thread allocates:
    // the engine's own allocator serves the web views, the program's threads allocate little, and
    // an arena per thread keeps pages of its own for good.
    mallopt(M_ARENA_MAX, 1);
    const auto bytes = embedded_engine();
    std::string failure;
    void* module = open_module(bytes, failure);
    if (!module) return cannot_start(failure);
    release(bytes);
    auto* entry = reinterpret_cast<int (*)(EngineStart*)>(dlsym(module, "tarn_engine_main"));
    if (!entry) return cannot_start(dlerror());
    return entry(&start);
}

}  // namespace tarn
