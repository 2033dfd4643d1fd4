#include "packaging/install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "packaging/files.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordHeader = "tarn-install-record 1";

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

veld::Result<fs::path> checked_place(const fs::path& path, const char* what) {
    if (!path.is_absolute()) return veld::error(std::string(what) + " must be an absolute path");
    if (has_control(path.string())) return veld::error(std::string(what) + " holds a control character");
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// `inner` is `outer` or lies below it, compared by whole path components.
bool is_within(const fs::path& inner, const fs::path& outer) {
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

bool is_empty_folder(const fs::path& path) {
    std::error_code failure;
    return fs::is_directory(fs::symlink_status(path, failure)) && fs::is_empty(path, failure) && !failure;
}

// A desktop tool keeps a cache per folder; an install keeps it current where the tool exists.
struct CacheTool {
    const char* program;
    std::vector<std::string> options;
    fs::path folder;
    const char* cache;
};

std::vector<CacheTool> cache_tools(const Places& places) {
    return {
        {"update-desktop-database", {"-q"}, places.data_home / "applications", "mimeinfo.cache"},
        // Without the theme's index the tool writes nothing and says so: a user's hicolor folder
        // usually has none and is then read without a cache.
        {"gtk-update-icon-cache", {"-q"}, places.data_home / "icons" / "hicolor", "icon-theme.cache"},
    };
}

void refresh_caches(const Places& places, InstallRecord* record) {
    for (const CacheTool& tool : cache_tools(places)) {
        if (!fs::is_directory(tool.folder) || !find_in_path(tool.program)) continue;
        const fs::path cache = tool.folder / tool.cache;
        const bool existed = present(cache);
        std::vector<std::string> argv = {tool.program};
        argv.insert(argv.end(), tool.options.begin(), tool.options.end());
        argv.push_back(tool.folder.string());
        (void)run_program(argv);
        if (record && !existed && present(cache) &&
            std::find(record->caches.begin(), record->caches.end(), cache) == record->caches.end()) {
            record->caches.push_back(cache);
        }
    }
}

// Removes the recorded folders that are empty, deepest first; answers those still there.
std::vector<fs::path> prune_folders(const std::vector<fs::path>& folders) {
    std::vector<fs::path> ordered = folders;
    std::sort(ordered.begin(), ordered.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    std::set<fs::path> removed;
    for (const fs::path& folder : ordered) {
        if (is_empty_folder(folder) && rmdir(folder.c_str()) == 0) removed.insert(folder);
        if (!present(folder)) removed.insert(folder);
    }
    std::vector<fs::path> kept;
    for (const fs::path& folder : folders) {
        if (!removed.count(folder)) kept.push_back(folder);
    }
    return kept;
}

// A cache that an install brought into being goes with it: the desktop reads the entries and
// icons themselves where a folder has no cache, as it did before the install.
void remove_created_caches(const std::vector<fs::path>& caches) {
    for (const fs::path& cache : caches) unlink(cache.c_str());
}

veld::Result<void> remove_file(const fs::path& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return veld::error("cannot remove " + path.string() + ": " + std::strerror(errno));
    }
    return {};
}

veld::Result<std::optional<InstallRecord>> existing_record(const Places& places, const std::string& identifier) {
    const fs::path path = record_path(places, identifier);
    if (!present(path)) return std::optional<InstallRecord>();
    auto text = read_file(path);
    if (!text) return veld::error(text.error());
    auto record = read_record(*text, places);
    if (!record) return veld::error("the install record " + path.string() + " is damaged: " + record.error());
    return std::optional<InstallRecord>(std::move(*record));
}

// Creates `folder` and the parents it lacks, adding what it created to `created`.
veld::Result<void> make_folders(const fs::path& folder, std::vector<fs::path>& created) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !present(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
            return veld::error("cannot create " + it->string() + ": " + std::strerror(errno));
        }
        if (std::find(created.begin(), created.end(), *it) == created.end()) created.push_back(*it);
    }
    if (!fs::is_directory(folder)) return veld::error(folder.string() + " is not a folder");
    return {};
}

veld::Result<void> save_record(const Places& places, const std::string& identifier, const InstallRecord& record) {
    return write_file_atomically(record_path(places, identifier), record_text(record), 0644);
}

}  // namespace

veld::Result<Places> user_places(const char* home, const char* xdg_data_home, const char* xdg_config_home) {
    if (!home || !*home) return veld::error("HOME is not set");
    auto home_path = checked_place(home, "HOME");
    if (!home_path) return veld::error(home_path.error());
    auto xdg = [&](const char* value, const char* name, const fs::path& fallback) -> veld::Result<fs::path> {
        if (!value || !*value || !fs::path(value).is_absolute()) return fallback;
        return checked_place(value, name);
    };
    Places places;
    auto data = xdg(xdg_data_home, "XDG_DATA_HOME", *home_path / ".local" / "share");
    if (!data) return veld::error(data.error());
    auto config = xdg(xdg_config_home, "XDG_CONFIG_HOME", *home_path / ".config");
    if (!config) return veld::error(config.error());
    places.data_home = *data;
    places.config_home = *config;
    places.bin_home = *home_path / ".local" / "bin";
    return places;
}

std::string record_text(const InstallRecord& record) {
    std::string text = std::string(kRecordHeader) + "\n";
    for (const auto& path : record.folders) text += "folder " + path.string() + "\n";
    for (const auto& path : record.files) text += "file " + path.string() + "\n";
    for (const auto& path : record.caches) text += "cache " + path.string() + "\n";
    return text;
}

veld::Result<InstallRecord> read_record(std::string_view text, const Places& places) {
    const std::vector<fs::path> roots = {places.data_home, places.config_home, places.bin_home};
    InstallRecord record;
    bool header = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return veld::error("the last line is cut short");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!header) {
            if (line != kRecordHeader) return veld::error("it is not an install record");
            header = true;
            continue;
        }
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return veld::error("a line has no path");
        const std::string_view kind = line.substr(0, space);
        const fs::path path(std::string(line.substr(space + 1)));
        if (!path.is_absolute() || path.lexically_normal() != path) {
            return veld::error("\"" + path.string() + "\" is not a plain absolute path");
        }
        // Files lie inside one of the user's folders; a created folder may also be one of them or
        // a parent of one (~/.local for ~/.local/bin).
        const bool inside = std::any_of(roots.begin(), roots.end(),
                                        [&](const fs::path& root) { return is_within(path, root) && path != root; });
        const bool around =
            std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return is_within(root, path); });
        if (kind == "folder") {
            if (!inside && !around) return veld::error(path.string() + " is outside the user's folders");
            record.folders.push_back(path);
        } else if (kind == "file" || kind == "cache") {
            if (!inside) return veld::error(path.string() + " is outside the user's folders");
            (kind == "file" ? record.files : record.caches).push_back(path);
        } else {
            return veld::error("unknown line kind \"" + std::string(kind) + "\"");
        }
    }
    if (!header) return veld::error("it is empty");
    return record;
}

fs::path record_path(const Places& places, const std::string& identifier) {
    return places.data_home / identifier / "install-record";
}

veld::Result<InstallRecord> install_package(const Package& package, const Places& places,
                                            const InstallOptions& options) {
    auto earlier = existing_record(places, package.identifier);
    if (!earlier) return veld::error(earlier.error());
    InstallRecord before = earlier->value_or(InstallRecord{});
    const std::set<fs::path> owned(before.files.begin(), before.files.end());

    struct Target {
        fs::path path;
        std::string content;
        unsigned mode;
    };
    const fs::path program = places.bin_home / package.file_name;
    std::vector<Target> targets;
    targets.push_back({program, package.program, 0755});
    for (const auto& [size, png] : package.icons) {
        targets.push_back({places.data_home / icon_path(package, size), std::string(png.begin(), png.end()), 0644});
    }
    const EntryFields entry = package.entry(program);
    targets.push_back({places.data_home / "applications" / entry_file_name(package), desktop_entry_text(entry), 0644});
    if (options.autostart) {
        targets.push_back(
            {places.config_home / "autostart" / entry_file_name(package), autostart_entry_text(entry), 0644});
    }

    // Never overwrite what another install or the user put there.
    for (const Target& target : targets) {
        if (present(target.path) && !owned.count(target.path)) {
            return veld::error(target.path.string() + " exists and was not installed for " + package.identifier +
                               "; move it away first");
        }
    }

    InstallRecord record;
    for (const fs::path& folder : before.folders) {
        if (present(folder)) record.folders.push_back(folder);
    }
    for (const fs::path& cache : before.caches) {
        if (present(cache)) record.caches.push_back(cache);
    }
    const fs::path record_file = record_path(places, package.identifier);
    if (auto made = make_folders(record_file.parent_path(), record.folders); !made) return veld::error(made.error());
    for (const Target& target : targets) {
        if (auto made = make_folders(target.path.parent_path(), record.folders); !made) {
            return veld::error(made.error());
        }
    }
    // Record first what is about to be written, so that an interrupted install can still be undone.
    record.files = before.files;
    for (const Target& target : targets) {
        if (!owned.count(target.path)) record.files.push_back(target.path);
    }
    if (auto saved = save_record(places, package.identifier, record); !saved) return veld::error(saved.error());

    std::set<fs::path> wanted;
    for (const Target& target : targets) wanted.insert(target.path);
    for (const fs::path& old : before.files) {
        if (wanted.count(old)) continue;
        if (auto removed = remove_file(old); !removed) return veld::error(removed.error());
    }
    for (const Target& target : targets) {
        if (auto written = write_file_atomically(target.path, target.content, target.mode); !written) {
            return veld::error(written.error());
        }
    }
    record.files.clear();
    for (const Target& target : targets) record.files.push_back(target.path);
    refresh_caches(places, &record);
    record.folders = prune_folders(record.folders);
    if (auto saved = save_record(places, package.identifier, record); !saved) return veld::error(saved.error());
    return record;
}

veld::Result<InstallRecord> uninstall_package(const std::string& identifier, const Places& places) {
    auto earlier = existing_record(places, identifier);
    if (!earlier) return veld::error(earlier.error());
    if (!*earlier) return veld::error(identifier + " is not installed for this user");
    const InstallRecord record = std::move(**earlier);
    for (const fs::path& file : record.files) {
        if (auto removed = remove_file(file); !removed) return veld::error(removed.error());
    }
    if (auto removed = remove_file(record_path(places, identifier)); !removed) return veld::error(removed.error());
    refresh_caches(places, nullptr);
    remove_created_caches(record.caches);
    prune_folders(record.folders);
    return record;
}

}  // namespace tarn::packaging
