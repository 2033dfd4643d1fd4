// The platform layer on POSIX systems (see detail/platform.hpp).
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "detail/platform.hpp"
#include "veld/files.hpp"
#include "veld/locale.hpp"
#include "veld/process.hpp"

namespace veld {
namespace {

std::string errno_text(int number) { return std::generic_category().message(number); }

// Asked before c_str() is used, which would silently cut the name at the NUL and reach another
// file.
bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// Device and inode together name a file whatever path leads to it.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Linux: when the process started (field 22 of /proc/ID/stat, clock ticks after boot); nothing when
// no such process runs, or it has ended and waits to be reaped.
std::optional<std::uint64_t> process_start(std::uint64_t id) {
    std::ifstream file("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses of its own.
    auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    // What follows the name starts with field 3, the state. The loop then skips fields 4 to 21, so
    // the next number read is field 22.
    std::istringstream fields(line.substr(name_end + 1));
    std::string state;
    if (!(fields >> state) || state == "Z" || state == "X") return std::nullopt;
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;
    std::uint64_t started = 0;
    if (!(fields >> started)) return std::nullopt;
    return started;
}

// Lets process_running tell "no such process" from "no /proc to ask".
bool proc_mounted() {
    struct stat info {};
    return ::stat("/proc/self/stat", &info) == 0;
}

}  // namespace

// An empty optional means the name is taken, which a caller can answer with another name; other
// failures are errors. The descriptor passes to the caller, who has to close it.
Result<std::optional<NewFile>> create_new_file(const std::filesystem::path& path, NewFileReaders readers) {
    if (holds_nul(path)) return error("file name contains a NUL character");
    // The umask still takes bits away from either mode.
    const mode_t mode = readers == NewFileReaders::Owner ? 0600 : 0666;
    for (;;) {
        // O_EXCL also refuses a name that is a link, dangling or not, so nothing is written through one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno == EEXIST) return std::nullopt;
            return error(errno_text(errno));
        }
        NewFile created{fd, {}};
        struct stat info {};
        // A failed fstat does not fail the call: the file exists by now, and only its identity
        // stays at the default.
        if (::fstat(fd, &info) == 0) {
            created.identity = identity_of(info);
        }
        return created;
    }
}

// write may take only part of the data, so the loop goes on with the rest until nothing is left.
Result<void> write_to_file(int descriptor, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return error(errno_text(errno));
        }
        // No progress and no error: reported as an I/O error, since trying again could loop
        // forever.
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

// Succeeds without removing anything when the name is gone or belongs to another file by now.
// Neither lstat nor unlink follows a link, so a link is judged and removed as itself.
Result<void> remove_file_if_same(const std::filesystem::path& path, const FileIdentity& identity) {
    if (holds_nul(path)) return {};
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return error(errno_text(errno));
    }
    if (identity_of(info) != identity) return {};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error(errno_text(errno));
    return {};
}

// Walks up to the nearest existing folder and then creates downwards. For /a/b/c with only /a
// present, `missing` holds c, then b, and is made in reverse. Folders that exist already keep
// their permissions.
Result<void> create_private_folder(const std::filesystem::path& folder) {
    if (holds_nul(folder)) return error("folder name contains a NUL character");
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        // Follows links, so a link to a folder serves as a parent.
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return error(errno_text(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return error(errno_text(errno));
        missing.push_back(at);
        // The root is its own parent; without this the walk would not end. A relative path ends
        // with an empty parent instead.
        if (at == at.parent_path()) break;
    }
    for (auto folder_to_make = missing.rbegin(); folder_to_make != missing.rend(); ++folder_to_make) {
        // EEXIST is fine: another process may have made the folder since the walk, or the path
        // ended in a slash and names the same folder twice.
        if (::mkdir(folder_to_make->c_str(), 0700) != 0 && errno != EEXIST) return error(errno_text(errno));
    }
    return {};
}

// Takes group and other permissions from the folder and everything below it. A failed chmod does
// not stop the walk; the first failure is reported at the end. A folder that does not exist counts
// as success.
Result<void> make_private(const std::filesystem::path& folder) {
    if (holds_nul(folder)) return error("folder name contains a NUL character");
    std::string first_failure;
    // A link is skipped: its own bits mean nothing, and its target may be anybody's.
    auto close_to_others = [&](const std::filesystem::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return;
        // Keeps the owner's bits and the special ones: 0755 becomes 0700 and 0644 becomes 0600.
        if (::chmod(path.c_str(), info.st_mode & 07700) != 0 && first_failure.empty()) {
            first_failure = path.string() + ": " + errno_text(errno);
        }
    };
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return errno == ENOENT ? Result<void>{} : error(errno_text(errno));
    if (!S_ISDIR(info.st_mode)) return error(folder.string() + ": " + errno_text(ENOTDIR));
    // The top folder goes first, which shuts others out before the walk through its contents
    // begins.
    close_to_others(folder);
    std::error_code walking;
    // By default the iterator does not descend into linked folders, so the walk stays inside this
    // tree.
    std::filesystem::recursive_directory_iterator entry(folder, walking), end;
    for (; !walking && entry != end; entry.increment(walking)) close_to_others(entry->path());
    if (walking && first_failure.empty()) first_failure = folder.string() + ": " + walking.message();
    if (!first_failure.empty()) return error(first_failure);
    return {};
}

bool path_taken(const std::filesystem::path& path) {
    // The system would read such a name only up to the NUL; nothing can be at the name itself.
    if (holds_nul(path)) return false;
    struct stat info {};
    // lstat sees a dangling link as taken, too. Any failure, not just a missing entry, reads as
    // not taken.
    return ::lstat(path.c_str(), &info) == 0;
}

// Describes the entry itself, not a link's target. An empty optional means nothing is there, which
// includes a path that runs through something other than a folder.
Result<std::optional<FileFacts>> file_facts(const std::filesystem::path& path) {
    if (holds_nul(path)) return std::nullopt;
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME,
                &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        if (errno != ENOSYS) return error(errno_text(errno));
        // A system without statx: no birth time.
        struct stat old {};
        if (::lstat(path.c_str(), &old) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
            return error(errno_text(errno));
        }
        return FileFacts{identity_of(old), S_ISREG(old.st_mode), 0, static_cast<std::uint64_t>(old.st_size)};
    }
    FileFacts facts;
    // Rebuilt with makedev so that it compares equal to an identity taken from st_dev.
    facts.identity = {static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor)), info.stx_ino};
    facts.regular = S_ISREG(info.stx_mode);
    facts.size = info.stx_size;
    // Not every file system records a birth time; the returned mask says whether the field was
    // filled.
    if (info.stx_mask & STATX_BTIME) {
        // In nanoseconds since 1970: 1 s and 5 ns give 1000000005.
        facts.born = static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
    }
    return facts;
}

// Closing the old descriptor gives up its lock before the other one is taken over. `other` is left
// with kNone, so its destructor closes nothing.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

// Waits until the lock is free and holds it as long as the returned object lives. The lock file is
// created when missing and is not removed afterwards. A link as the last part of the path is an
// error.
Result<FileLock> lock_file(const std::filesystem::path& path) {
    if (holds_nul(path)) return error("file name contains a NUL character");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return error(errno_text(errno));
    FileLock lock;
    // Stored before the wait, so that the error return below closes the descriptor through the
    // destructor.
    lock.handle_ = fd;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return error(errno_text(errno));
    }
    return lock;
}

// The start time is 0 when /proc cannot tell it.
ProcessIdentity this_process() {
    auto id = static_cast<std::uint64_t>(::getpid());
    return {id, process_start(id).value_or(0)};
}

bool process_running(const ProcessIdentity& process) {
    // 0 or a number that turns negative as pid_t would make kill address process groups instead of
    // one process.
    if (process.id == 0 || process.id > static_cast<std::uint64_t>(INT_MAX)) return false;
    // Numbers are reused, so a process with the same id but another start time is not the one
    // meant.
    if (auto started = process_start(process.id)) return *started == process.started;
    if (proc_mounted()) return false;
    // Without /proc only the number can be asked about.
    return ::kill(static_cast<pid_t>(process.id), 0) == 0 || errno == EPERM;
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
        // "de:fr" gives "de". A list that starts with ':' gives nothing, and the next variable is
        // tried.
        if (std::string_view(name) == "LANGUAGE") text = text.substr(0, text.find(':'));
        if (!text.empty()) return std::string(text);
    }
    return "C";
}

namespace platform {

Result<std::filesystem::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to name, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A return of 0 with `found` null means the user has no entry. pw_dir points into `buffer`, so
    // the path is built before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return std::filesystem::path(found->pw_dir);
    }
    return error("the home folder is unknown");
}

// Joins the names only; whether the folder exists is not checked.
Result<std::filesystem::path> downloads_folder() {
    auto home = home_folder();
    if (!home) return home;
    return *home / "Downloads";
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace platform
}  // namespace veld
