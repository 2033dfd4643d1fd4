#pragma once
// Files the program keeps across runs are replaced whole or not at all.
#include <filesystem>
#include <string_view>

#include "veld/result.hpp"

namespace veld {

// Writes `content` to a new file beside `path`, flushes it to the disk and renames it over `path`:
// a failed or interrupted write leaves the old file as it was, and no temporary file behind.
// The folder must exist. Any thread.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace veld
