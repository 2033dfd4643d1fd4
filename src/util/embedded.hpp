#pragma once
// Files compiled into the program at build time (page scripts, the permission set file).
#include <optional>
#include <span>
#include <string_view>

namespace tarn {

struct EmbeddedFile {
    std::string_view name;
    std::string_view content;
};

std::span<const EmbeddedFile> embedded_page_scripts();
std::span<const EmbeddedFile> embedded_permission_files();
// The Public Suffix List of the build machine, in the Windows build only (other systems have it).
std::span<const EmbeddedFile> embedded_suffix_list();

std::optional<std::string_view> find_embedded(std::span<const EmbeddedFile> files, std::string_view name);

}  // namespace tarn
