#pragma once
// Naming rules shared by every way a file reaches the download folder: a safe file name from what
// the page or the server suggested, and the first name of the "report-1.pdf" sequence that is free.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// The last non-blank piece of `suggested` between "/" and "\", without control characters,
// bidirectional controls and leading dots, trimmed of white space; "download" when there is none or
// it is ".", ".." or holds a ":". Never empty, never a path, never a hidden file.
std::string make_file_name(std::string_view suggested);

// `path` itself when nothing is there (a dangling link counts as something), else the first free
// name after it: report.pdf, report-1.pdf, report-2.pdf. Only looks, reserves nothing. At the end of
// the sequence (a stem ending in "-4294967295") it answers `path` unchanged.
std::filesystem::path next_free_path(const std::filesystem::path& path);

// The name after `path` in that sequence whether or not it is taken; nothing at the end.
std::optional<std::filesystem::path> following_path(const std::filesystem::path& path);

// Whether anything (file, folder, link, even a dangling one) is at `path`.
bool path_is_taken(const std::filesystem::path& path);

bool is_utf8(std::string_view text);
// Whether the path's text is UTF-8 (on Windows, where paths are wide text, it always is).
bool path_is_utf8(const std::filesystem::path& path);

}  // namespace tarn
