#pragma once
// Installing a packaged site for the current user: the program in ~/.local/bin, its entry and
// icons in the data home, optionally an entry in the autostart folder. A record of what was
// written, file by file with its identity, lets uninstall remove exactly that while it is still
// there as written, and lets a second install replace the first.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packaging/files.hpp"
#include "packaging/package.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct Places {
    std::filesystem::path data_home;    // $XDG_DATA_HOME or ~/.local/share
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME or ~/.config
    std::filesystem::path bin_home;     // ~/.local/bin
};

// The user's folders from HOME and the XDG variables (null when unset). A relative XDG value is
// ignored, as the base directory rules say.
veld::Result<Places> user_places(const char* home, const char* xdg_data_home, const char* xdg_config_home);

// A file an install wrote, and what it was then. A file that is no longer that (the user put
// another in its place, or changed it) is theirs: it is neither replaced nor removed.
struct RecordedFile {
    std::filesystem::path path;
    // None in records of the first format, which named files only; such a file counts as the one
    // written while it is a regular file not changed after the record was.
    std::optional<FileIdentity> identity;
    bool operator==(const RecordedFile&) const = default;
};

// What an install wrote: files (a path twice while an install replaces it, with the old identity
// and the new), the folders it had to create (parents first) and the caches the desktop's tools
// created for the first time.
struct InstallRecord {
    std::vector<RecordedFile> files;
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> caches;
};

std::string record_text(const InstallRecord& record);
// Reads a record back, of either format; every path must lie inside one of the places, so a
// damaged or foreign record cannot make uninstall remove anything else.
veld::Result<InstallRecord> read_record(std::string_view text, const Places& places);

// Where the record of `identifier` is kept.
std::filesystem::path record_path(const Places& places, const std::string& identifier);

struct InstallOptions {
    bool autostart = false;
};

// Installs, replacing an earlier install of the same identifier; answers what was written.
veld::Result<InstallRecord> install_package(const Package& package, const Places& places,
                                            const InstallOptions& options);

struct Uninstalled {
    std::vector<std::filesystem::path> removed;
    std::vector<std::filesystem::path> kept;  // changed since they were installed: left in place
};

// Removes what the install of `identifier` wrote and is still as written, and rebuilds the
// desktop's caches; an error when it was not installed.
veld::Result<Uninstalled> uninstall_package(const std::string& identifier, const Places& places);

}  // namespace tarn::packaging
