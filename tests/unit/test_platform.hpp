#pragma once
// What the tests need to know of the system they run on: which rules apply (the Windows column of a
// table), and how to make a link (a dangling link is a name a download must never write through).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

namespace test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// False where the system or the user's rights make no link (Windows without the privilege).
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
    // Some systems answer success and make nothing: only a link that is there counts.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
    DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::error_code failure;
    std::filesystem::create_symlink(target, link, failure);
    return !failure;
#endif
}

// The threads of this process as the system counts them; 0 if it cannot tell.
inline std::size_t process_thread_count() {
    std::size_t count = 0;
#ifdef _WIN32
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
#else
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
#endif
    return count;
}

// The thread count once it has stayed the same for a while (at most a few seconds).
inline std::size_t settled_thread_count() {
    using namespace std::chrono_literals;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    std::size_t count = process_thread_count();
    for (int unchanged = 0; unchanged < 10 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(30ms);
        std::size_t now = process_thread_count();
        unchanged = now == count ? unchanged + 1 : 0;
        count = now;
    }
    return count;
}

}  // namespace test
