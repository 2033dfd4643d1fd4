#include "util/download_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/download_names.hpp"

namespace tarn {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        (void)close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { (void)close(); }

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

veld::Result<void> UniqueFd::close() {
    if (fd_ < 0) return {};
    int fd = release();
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) return veld::error(system_error_text(errno));
    return {};
}

std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

veld::Result<CreatedFile> create_free_file(const std::filesystem::path& wanted,
                                           const std::function<bool(const std::filesystem::path&)>& name_usable) {
    std::filesystem::path candidate = next_free_path(wanted);
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        if (name_usable && !name_usable(candidate)) {
            auto following = following_path(candidate);
            if (!following) break;
            candidate = next_free_path(*following);
            continue;
        }
        const std::string& native = candidate.native();
        if (native.find('\0') != std::string::npos) return veld::error("file name contains a NUL character");
        // O_EXCL also refuses a name that is a link, dangling or not, so nothing is written through one.
        int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            int failure = errno;
            if (failure == EEXIST) {
                candidate = next_free_path(candidate);
                continue;
            }
            if (failure == EINTR) continue;
            return veld::error(system_error_text(failure));
        }
        CreatedFile created{candidate, UniqueFd(fd)};
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
            created.device = info.st_dev;
            created.inode = info.st_ino;
        }
        return created;
    }
    return veld::error("no free download filename");
}

veld::Result<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return veld::error(system_error_text(errno));
        }
        if (written == 0) return veld::error(system_error_text(EIO));
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

veld::Result<void> remove_created_file(const std::filesystem::path& path, dev_t device, ino_t inode) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return veld::error(system_error_text(errno));
    }
    if (info.st_dev != device || info.st_ino != inode) return {};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return veld::error(system_error_text(errno));
    return {};
}

}  // namespace tarn
