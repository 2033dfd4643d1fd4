#pragma once
// File and process helpers for the packaging tool. Programs run from an argument vector, never
// through a shell, so nothing from a site's identity is read as a command.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veld/result.hpp"

namespace tarn::packaging {

veld::Result<std::string> read_file(const std::filesystem::path& path);

// What a file is on disk. A file an install wrote is removed or replaced later only while it still
// is what was written: one the user has put in its place, or changed, is theirs.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // the modification time, in nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (a symbolic link there is not followed); nothing when
// no regular file is there.
std::optional<FileIdentity> regular_file_identity(const std::filesystem::path& path);

// A file written in full beside `path`, under a temporary name, and not yet in place. Renaming it
// keeps its identity, so the identity can be recorded before the file takes its place.
struct StagedFile {
    std::filesystem::path temporary;
    std::filesystem::path path;
    FileIdentity identity;
};

veld::Result<StagedFile> stage_file(const std::filesystem::path& path, std::string_view content, unsigned mode);
// Renames the staged file over its path; on failure the temporary file is removed.
veld::Result<void> put_in_place(const StagedFile& staged);
void discard_staged(const StagedFile& staged);

// Writes through a temporary file beside `path` and renames it over `path`, so a reader sees the
// old content or the new, never a part.
veld::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content, unsigned mode);

// The program's path when a folder of PATH holds an executable of that name.
std::optional<std::filesystem::path> find_in_path(std::string_view name);

struct ProgramOutput {
    int status = 0;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up in PATH) to its end; an error when it cannot be started.
veld::Result<ProgramOutput> run_program(const std::vector<std::string>& argv);

}  // namespace tarn::packaging
