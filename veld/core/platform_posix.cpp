// The platform layer on POSIX systems (see detail/platform.hpp).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "detail/platform.hpp"
#include "veld/files.hpp"
#include "veld/locale.hpp"

namespace veld {
namespace {

std::string errno_text(int number) { return std::generic_category().message(number); }

bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

}  // namespace

Result<std::optional<NewFile>> create_new_file(const std::filesystem::path& path) {
    if (holds_nul(path)) return error("file name contains a NUL character");
    for (;;) {
        // O_EXCL also refuses a name that is a link, dangling or not, so nothing is written through one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno == EEXIST) return std::nullopt;
            return error(errno_text(errno));
        }
        NewFile created{fd, {}};
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
            created.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
        }
        return created;
    }
}

Result<void> write_to_file(int descriptor, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return error(errno_text(errno));
        }
        if (written == 0) return error(errno_text(EIO));
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> flush_file_to_disk(int descriptor) {
    if (::fsync(descriptor) != 0) return error(errno_text(errno));
    return {};
}

Result<void> close_file(int descriptor) {
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(descriptor) != 0 && errno != EINTR) return error(errno_text(errno));
    return {};
}

Result<void> remove_file_if_same(const std::filesystem::path& path, const FileIdentity& identity) {
    if (holds_nul(path)) return {};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return error(errno_text(errno));
    }
    if (FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)} != identity) {
        return {};
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error(errno_text(errno));
    return {};
}

bool path_taken(const std::filesystem::path& path) {
    // The system would read such a name only up to the NUL; nothing can be at the name itself.
    if (holds_nul(path)) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Result<std::filesystem::path> executable_path() {
    std::error_code failure;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return error(failure.message());
    return path;
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string utf8_from_path(const std::filesystem::path& path) { return path.native(); }

// The language the desktop's message catalogues use: the first set of these, LANGUAGE being a list.
std::string user_interface_locale() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view text(value);
        if (std::string_view(name) == "LANGUAGE") text = text.substr(0, text.find(':'));
        if (!text.empty()) return std::string(text);
    }
    return "C";
}

namespace platform {

Result<std::filesystem::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return std::filesystem::path(found->pw_dir);
    }
    return error("the home folder is unknown");
}

Result<std::filesystem::path> downloads_folder() {
    auto home = home_folder();
    if (!home) return home;
    return *home / "Downloads";
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace platform
}  // namespace veld
