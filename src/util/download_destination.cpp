#include "util/download_destination.hpp"

#include <system_error>

#include "veld/files.hpp"

namespace tarn {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A rest that would leave the home folder from its first character: a root, a network or device
// prefix, or a drive such as "C:" (the setting may have been written for another system).
bool escapes_home(std::string_view rest) {
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) return true;
    return rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':';
}

}  // namespace

veld::Result<std::filesystem::path> resolve_download_dir(std::string_view download_dir, const UserFolders& folders) {
    std::filesystem::path folder;
    if (download_dir.empty()) {
        auto downloads = folders.downloads();
        if (!downloads) return veld::error(downloads.error());
        folder = *downloads;
    } else {
        if (download_dir == "~" || download_dir.starts_with("~/")) {
            auto home = folders.home();
            if (!home) return veld::error(home.error());
            std::string rest(download_dir.substr(download_dir == "~" ? 1 : 2));
            if (escapes_home(rest)) {
                return veld::error("Download directory after ~/ must be relative to the home directory");
            }
            // Backslashes separate folders in a setting written the other system's way.
            for (auto& c : rest) {
                if (c == '\\') c = '/';
            }
            folder = rest.empty() ? *home : *home / veld::path_from_utf8(rest);
        } else {
            folder = veld::path_from_utf8(download_dir);
        }
        if (!folder.is_absolute() || download_dir.find('\0') != std::string_view::npos) {
            return veld::error("Download directory must be an absolute path or ~/path");
        }
    }
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        return veld::error("Cannot create download directory " + veld::utf8_from_path(folder) + ": " +
                           failure.message());
    }
    return folder;
}

}  // namespace tarn
