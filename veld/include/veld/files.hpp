#pragma once
// Files on every system the shell runs on. Files the program keeps across runs are replaced whole or
// not at all; files it must never write over (downloads) are created only where nothing is, and
// removed only while they are still the file it created. Paths cross this interface as
// std::filesystem::path; text from configurations and pages is UTF-8 and becomes a path here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "veld/result.hpp"

namespace veld {

// The whole of a file of at most `limit` bytes, read no further than that: "it cannot be read", or
// "it is too large" for a longer one (a damaged or foreign file in the program's folders). Any thread.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

// Writes `content` to a new file beside `path`, flushes it to the disk and renames it over `path`:
// a failed or interrupted write leaves the old file as it was, and no temporary file behind. The
// file is its owner's alone, like everything the program keeps. The folder must exist. Any thread.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

// Which file a name held at one time: the device and inode (POSIX), the volume serial number and
// file index (Windows).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file made by create_new_file, open for writing through a C runtime file descriptor.
struct NewFile {
    int descriptor = -1;
    FileIdentity identity;
};

// Who may read a new file: `User` leaves it to the user's usual mode (the user's documents, such as
// downloads); `Owner` keeps it to its owner alone (POSIX 0600; on Windows both take the folder's
// access rules).
enum class NewFileReaders { User, Owner };

// Creates `path` only if nothing is there (a link, even a dangling one, is something) and opens it
// for writing; nothing when the name is taken. On Windows a name the system would store under
// another name (a trailing dot or space) or that names a device (CON, NUL, COM1.txt...) is refused
// with the system's invalid-name text. Other errors are the system's text. Any thread.
Result<std::optional<NewFile>> create_new_file(const std::filesystem::path& path,
                                               NewFileReaders readers = NewFileReaders::User);

// All of `data`, or the system's text.
Result<void> write_to_file(int descriptor, std::string_view data);
// Waits until the written data is on the disk.
Result<void> flush_file_to_disk(int descriptor);
// Releases the descriptor even when it reports an error (a delayed write error shows up here).
Result<void> close_file(int descriptor);

// Removes `path` only while it is still the file `identity` names; nothing there is no error.
Result<void> remove_file_if_same(const std::filesystem::path& path, const FileIdentity& identity);

// Creates `folder` and every folder missing above it, each open to its owner alone (POSIX 0700;
// Windows folders take their parent's access rules, which keep a profile's folders to its user). A
// folder already there is left as it is. Any thread.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Takes away other users' access to `folder` and to everything in it (POSIX: the group and other
// permission bits; a link is left as it is and not followed). Nothing there is no error; the first
// entry that could not be changed is reported after the rest were. Windows: nothing to do. Any
// thread.
Result<void> make_private(const std::filesystem::path& folder);

// Whether anything (file, folder, link, even a dangling one) is at `path`.
bool path_taken(const std::filesystem::path& path);

// What is at a name itself (a link is not followed).
struct FileFacts {
    FileIdentity identity;
    bool regular = false;  // a plain file: not a folder, link or device
    // When the file was made, in nanoseconds since 1970 (0 where the system does not say): a file
    // made later may be given the number of one removed before it, never its birth time too.
    std::uint64_t born = 0;
    std::uint64_t size = 0;
};
// Nothing when nothing is there; other errors are the system's text.
Result<std::optional<FileFacts>> file_facts(const std::filesystem::path& path);

// An exclusive lock on a lock file, which processes that share a folder take in turn; released when
// the lock goes (or its process ends, however it ends).
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();

private:
    friend Result<FileLock> lock_file(const std::filesystem::path& path);
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // a descriptor (POSIX) or a handle (Windows)
};

// Creates the lock file when it is missing and waits for its lock. Any thread; the lock is meant
// for short turns only.
Result<FileLock> lock_file(const std::filesystem::path& path);

// The running program's own file.
Result<std::filesystem::path> executable_path();

// UTF-8 text as a path and back (on Windows the path is wide characters; bytes that are not UTF-8
// become U+FFFD there). On POSIX systems a path is bytes and passes unchanged both ways.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace veld
