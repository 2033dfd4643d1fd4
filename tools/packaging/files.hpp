#pragma once
// File and process helpers for the packaging tool. Programs run from an argument vector, never
// through a shell, so nothing from a site's identity is read as a command.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veld/result.hpp"

namespace tarn::packaging {

veld::Result<std::string> read_file(const std::filesystem::path& path);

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
