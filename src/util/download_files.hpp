#pragma once
// Claiming a name in the download folder: a new file is created exclusively, so that no download
// ever writes over a file that was there before it, however many run at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "veld/result.hpp"

namespace tarn {

// An open file descriptor (a C runtime one on Windows), closed when the handle goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports what the system said (a delayed write error shows up here).
    veld::Result<void> close();

private:
    int fd_ = -1;
};

struct CreatedFile {
    std::filesystem::path path;
    UniqueFd file;
    // Identity of the file created, so that it can later be told apart from another file that
    // took the same name (Windows: the volume serial number and the file index).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

inline constexpr int kMaxCreateAttempts = 100;

// Creates the first free name of the sequence that starts at `wanted` (see next_free_path),
// exclusively, for writing; when another writer takes a name first, the next one is tried, up to
// 100 names. `name_usable` may turn a free name down (it then counts as taken). Errors are the
// system's text, or "no free download filename".
veld::Result<CreatedFile> create_free_file(const std::filesystem::path& wanted,
                                           const std::function<bool(const std::filesystem::path&)>& name_usable = {});

// Writes all of `data`; the error is the system's text.
veld::Result<void> write_all(int fd, const char* data, std::size_t size);

// Removes `path` only while it is still the file that was created there.
veld::Result<void> remove_created_file(const std::filesystem::path& path, std::uint64_t device, std::uint64_t inode);

std::string system_error_text(int error_number);

}  // namespace tarn
