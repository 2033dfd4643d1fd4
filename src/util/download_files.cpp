/*
 * Creates download files under names not yet taken and manages their descriptors. Creation returns
 * an owning descriptor with the file's identity, which later lets removal check that the path
 * still means the same file.
 */
#include "util/download_files.hpp"

#include <system_error>

#include "util/download_names.hpp"
#include "veld/files.hpp"

namespace tarn {

// The descriptor held so far is closed first. Without the self-check, assigning an object to
// itself would close its own file.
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

// Ownership is given up before the close, so a failed close is not repeated by the destructor, and
// closing twice succeeds.
veld::Result<void> UniqueFd::close() {
    if (fd_ < 0) return {};
    return veld::close_file(release());
}

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

veld::Result<CreatedFile> create_free_file(const std::filesystem::path& wanted,
                                           const std::function<bool(const std::filesystem::path&)>& name_usable) {
    std::filesystem::path candidate = next_free_path(wanted);
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        // A refused name uses up one attempt too, so a predicate that rejects everything cannot
        // loop forever.
        if (name_usable && !name_usable(candidate)) {
            auto following = following_path(candidate);
            if (!following) break;
            candidate = next_free_path(*following);
            continue;
        }
        auto created = veld::create_new_file(candidate);
        if (!created) return veld::error(created.error());
        // No error but no file means the name was taken after it was looked up, so the search
        // continues from there.
        if (!*created) {
            candidate = next_free_path(candidate);
            continue;
        }
        return CreatedFile{candidate, UniqueFd((*created)->descriptor), (*created)->identity.volume,
                           (*created)->identity.index};
    }
    return veld::error("no free download filename");
}

veld::Result<void> write_all(int fd, const char* data, std::size_t size) {
    return veld::write_to_file(fd, std::string_view(data, size));
}

veld::Result<void> remove_created_file(const std::filesystem::path& path, std::uint64_t device, std::uint64_t inode) {
    return veld::remove_file_if_same(path, {device, inode});
}

}  // namespace tarn
