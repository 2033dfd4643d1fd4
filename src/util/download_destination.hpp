#pragma once
// The download folder: the `download_dir` setting read anew for every download, in its four forms
// (empty: the user's Downloads folder; "~"; "~/" and a relative path; an absolute path), created
// when missing.
#include <filesystem>
#include <functional>
#include <string_view>

#include "veld/result.hpp"

namespace tarn {

struct UserFolders {
    std::function<veld::Result<std::filesystem::path>()> downloads;
    std::function<veld::Result<std::filesystem::path>()> home;
};

// Any thread. Creates the folder and its missing parents.
veld::Result<std::filesystem::path> resolve_download_dir(std::string_view download_dir, const UserFolders& folders);

}  // namespace tarn
