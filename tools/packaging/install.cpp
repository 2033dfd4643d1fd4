/*
 * Installs a package into one user's folders and takes it out again, with a text record of every
 * file, folder and cache the install brought about. install_package reads the earlier record,
 * refuses to touch files it cannot recognise as its own, stages the new contents, saves a record
 * covering old and new files, and only then swaps them in and saves the final record.
 * uninstall_package works from that record alone. Both depend on Earlier::still_written to tell an
 * untouched installed file from one that was changed or put there by someone else.
 */
#include "packaging/install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <system_error>

#include "packaging/files.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordHeader = "tarn-install-record 2";
// The first format: files by path only.
constexpr std::string_view kFirstRecordHeader = "tarn-install-record 1";

// Records hold one path per line, so a line break inside a path would split its entry in two.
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
    // A trailing slash leaves an empty last component, which would upset the component-wise
    // comparison in is_within. "/home/u/" becomes "/home/u", while the root itself is kept as it
    // is.
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// `inner` is `outer` or lies below it, compared by whole path components.
bool is_within(const fs::path& inner, const fs::path& outer) {
    // Walks both paths in step, so "/home/ab" is not within "/home/a" although the text begins
    // alike. Both paths should be normalised, as ".." is not resolved here.
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

bool present(const fs::path& path) {
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling link counts as present and is not
    // overwritten unnoticed. A path that cannot be examined also counts as present, because only a
    // definite "not found" answers false.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

bool is_empty_folder(const fs::path& path) {
    std::error_code failure;
    // A link to a folder is not a folder here, so pruning leaves it alone.
    return fs::is_directory(fs::symlink_status(path, failure)) && fs::is_empty(path, failure) && !failure;
}

// A desktop tool keeps a cache per folder; an install keeps it current where the tool exists.
struct CacheTool {
    const char* program;
    std::vector<std::string> options;
    fs::path folder;
    const char* cache;
    // Whether a cache of this content lists nothing; null where that cannot be read off it.
    bool (*lists_nothing)(std::string_view content);
};

// The desktop database's cache is a key file: nothing but group lines when no entry has a type.
bool mime_cache_lists_nothing(std::string_view content) {
    while (!content.empty()) {
        const auto end = content.find('\n');
        const std::string_view line = content.substr(0, end);
        // A line such as "text/html=app.desktop;" is an entry and settles the answer. A file with
        // only "[MIME Cache]" in it, or an empty one, lists nothing.
        if (!line.empty() && line.front() != '[') return false;
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return true;
}

std::vector<CacheTool> cache_tools(const Places& places) {
    return {
        {"update-desktop-database",
         {"-q"},
         places.data_home / "applications",
         "mimeinfo.cache",
         mime_cache_lists_nothing},
        // Without the theme's index the tool writes nothing and says so: a user's hicolor folder
        // usually has none and is then read without a cache.
        {"gtk-update-icon-cache", {"-q"}, places.data_home / "icons" / "hicolor", "icon-theme.cache", nullptr},
    };
}

// Runs each tool that is installed and whose folder exists. With a record, caches that appear
// through this run are added to it; uninstalling passes null, since its record is already gone.
void refresh_caches(const Places& places, InstallRecord* record) {
    for (const CacheTool& tool : cache_tools(places)) {
        if (!fs::is_directory(tool.folder) || !find_in_path(tool.program)) continue;
        const fs::path cache = tool.folder / tool.cache;
        // This has to be read before the tool runs, as afterwards a new cache cannot be told from
        // one that was there before.
        const bool existed = present(cache);
        std::vector<std::string> argv = {tool.program};
        argv.insert(argv.end(), tool.options.begin(), tool.options.end());
        argv.push_back(tool.folder.string());
        (void)run_program(argv);
        // A cache that was there before does not belong to this install and is not recorded, so
        // uninstalling will not remove it. The tool's own result is ignored: a stale cache does
        // not make the install fail.
        if (record && !existed && present(cache) &&
            std::find(record->caches.begin(), record->caches.end(), cache) == record->caches.end()) {
            record->caches.push_back(cache);
        }
    }
}

// Removes the recorded folders that are empty, deepest first; answers those still there.
std::vector<fs::path> prune_folders(const std::vector<fs::path>& folders) {
    std::vector<fs::path> ordered = folders;
    // More components means deeper, and a parent can only become empty once its children are gone:
    // "/home/u/.local/share/x" has to go before "/home/u/.local/share".
    std::sort(ordered.begin(), ordered.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    std::set<fs::path> removed;
    for (const fs::path& folder : ordered) {
        // rmdir refuses a folder that is not empty, so a file that arrives after the check is not
        // lost with it.
        if (is_empty_folder(folder) && rmdir(folder.c_str()) == 0) removed.insert(folder);
        // Folders that someone else has already removed are dropped from the answer too.
        if (!present(folder)) removed.insert(folder);
    }
    std::vector<fs::path> kept;
    // Walks the caller's list rather than the sorted one, so the recorded order is kept.
    for (const fs::path& folder : folders) {
        if (!removed.count(folder)) kept.push_back(folder);
    }
    return kept;
}

bool is_alone_in_its_folder(const fs::path& file) {
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), failure)) {
        if (entry.path().filename() != file.filename()) return false;
    }
    // A folder that cannot be read ends the loop without a finding, so it must not count as
    // holding only this file.
    return !failure;
}

// Caches are rebuilt by their tools, never removed while they may list what other programs put
// there. One that an install brought into being goes only once it lists nothing: alone in its
// folder, or rebuilt without a single entry. The desktop reads a folder without a cache as it did
// before the install.
bool cache_lists_nothing(const Places& places, const fs::path& cache) {
    if (is_alone_in_its_folder(cache)) return true;
    for (const CacheTool& tool : cache_tools(places)) {
        if (tool.lists_nothing && cache == tool.folder / tool.cache) {
            auto content = read_file(cache);
            // A cache that cannot be read counts as still in use and stays.
            return content && tool.lists_nothing(*content);
        }
    }
    // Reached for a cache whose tool offers no test, or which no tool here writes: without being
    // alone in its folder it stays.
    return false;
}

void remove_idle_created_caches(const Places& places, const std::vector<fs::path>& caches) {
    for (const fs::path& cache : caches) {
        // Links are not followed, so only a regular file at the recorded path is removed.
        if (fs::is_regular_file(fs::symlink_status(cache)) && cache_lists_nothing(places, cache)) unlink(cache.c_str());
    }
}

veld::Result<void> remove_file(const fs::path& path) {
    // A file that is already gone counts as removed, so an uninstall that stopped halfway can be
    // run again.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return veld::error("cannot remove " + path.string() + ": " + std::strerror(errno));
    }
    return {};
}

// An earlier install's record, and when it was last written.
struct Earlier {
    InstallRecord record;
    std::int64_t written_ns = 0;

    // Whether `path` is still a file this install wrote, as written.
    bool still_written(const fs::path& path) const {
        // No identity means that there is no regular file at the path, so whatever is there now is
        // not what was installed.
        const auto current = regular_file_identity(path);
        if (!current) return false;
        // A path can be listed twice with different identities, as in the record saved before new
        // files are swapped in, so one match is enough.
        return std::any_of(record.files.begin(), record.files.end(), [&](const RecordedFile& file) {
            if (file.path != path) return false;
            // Lines of the first record format carry no identity. Such a file counts as untouched
            // if it was last modified no later than the record itself was written.
            return file.identity ? *file.identity == *current : current->modified_ns <= written_ns;
        });
    }

    // Looks at the path only. Together with still_written it tells a file that was changed after
    // the install from one that was never part of it.
    bool names(const fs::path& path) const {
        return std::any_of(record.files.begin(), record.files.end(),
                           [&](const RecordedFile& file) { return file.path == path; });
    }
};

veld::Result<std::optional<Earlier>> existing_record(const Places& places, const std::string& identifier) {
    const fs::path path = record_path(places, identifier);
    // Having no record is a normal result and gives an empty optional. A record that exists but
    // cannot be read is an error, because going on would lose track of the files it names.
    if (!present(path)) return std::optional<Earlier>();
    auto text = read_file(path);
    if (!text) return veld::error(text.error());
    auto record = read_record(*text, places);
    if (!record) return veld::error("the install record " + path.string() + " is damaged: " + record.error());
    const auto identity = regular_file_identity(path);
    // If the time of the record cannot be had, 0 is used, so that files without an identity are in
    // practice taken as changed rather than as ours.
    return std::optional<Earlier>(Earlier{std::move(*record), identity ? identity->modified_ns : 0});
}

// Staged files not put in place by the time the install returns are removed.
class StagedFiles {
public:
    StagedFiles() = default;
    // Copying is ruled out because two owners would both discard the same staged files.
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles() {
        // Files before `placed_` are already in place and must stay; only the rest are discarded.
        for (std::size_t i = placed_; i < files_.size(); ++i) discard_staged(files_[i]);
    }
    void add(StagedFile file) { files_.push_back(std::move(file)); }
    const std::vector<StagedFile>& files() const { return files_; }
    veld::Result<void> put_all_in_place() {
        // `placed_` is a member and moves on file by file, so after a failure the destructor knows
        // exactly where the unplaced ones begin.
        for (; placed_ < files_.size(); ++placed_) {
            if (auto placed = put_in_place(files_[placed_]); !placed) {
                ++placed_;  // removed by the failed attempt
                return placed;
            }
        }
        return {};
    }

private:
    std::vector<StagedFile> files_;
    std::size_t placed_ = 0;
};

// Creates `folder` and the parents it lacks, adding what it created to `created`.
veld::Result<void> make_folders(const fs::path& folder, std::vector<fs::path>& created) {
    std::vector<fs::path> missing;
    // Collects the missing folders from the deepest upwards; the loop after it runs backwards so
    // that each parent exists before its child is made.
    for (fs::path at = folder; !present(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another program may have made the folder since the check.
        if (mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
            return veld::error("cannot create " + it->string() + ": " + std::strerror(errno));
        }
        if (std::find(created.begin(), created.end(), *it) == created.end()) created.push_back(*it);
    }
    // Something present that is not a folder passes the loops above without an error and is caught
    // here. A link to a folder is followed and accepted.
    if (!fs::is_directory(folder)) return veld::error(folder.string() + " is not a folder");
    return {};
}

veld::Result<void> save_record(const Places& places, const std::string& identifier, const InstallRecord& record) {
    // The record is replaced as a whole, so a reader does not meet a half-written one.
    return write_file_atomically(record_path(places, identifier), record_text(record), 0644);
}

// Takes the number and the blank after it off the start of `line`.
template <typename Number>
bool take_number(std::string_view& line, Number& number) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    const auto [end, failure] = std::from_chars(line.data(), line.data() + space, number);
    // The number must reach right up to the blank and fit its type: "12a " and a value too large
    // both fail. `line` is only shortened on success.
    if (failure != std::errc() || end != line.data() + space) return false;
    line.remove_prefix(space + 1);
    return true;
}

// "<device> <inode> <size> <modified_ns> " at the start of `line`, taken off it.
veld::Result<FileIdentity> take_identity(std::string_view& line) {
    FileIdentity identity;
    // The order of these calls is the order in which record_text writes the fields; changing one
    // means changing the other.
    if (!take_number(line, identity.device) || !take_number(line, identity.inode) ||
        !take_number(line, identity.size) || !take_number(line, identity.modified_ns)) {
        return veld::error("a file line has no readable identity");
    }
    return identity;
}

}  // namespace

veld::Result<Places> user_places(const char* home, const char* xdg_data_home, const char* xdg_config_home) {
    if (!home || !*home) return veld::error("HOME is not set");
    auto home_path = checked_place(home, "HOME");
    if (!home_path) return veld::error(home_path.error());
    auto xdg = [&](const char* value, const char* name, const fs::path& fallback) -> veld::Result<fs::path> {
        // An XDG variable that is unset, empty or relative is ignored in favour of the default
        // below HOME; only an absolute one is checked and can cause an error.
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
    // The program folder has no variable of its own and is always taken from HOME, even when the
    // data folder lies elsewhere.
    places.bin_home = *home_path / ".local" / "bin";
    return places;
}

std::string record_text(const InstallRecord& record) {
    std::string text = std::string(kRecordHeader) + "\n";
    for (const auto& path : record.folders) text += "folder " + path.string() + "\n";
    for (const auto& file : record.files) {
        text += "file ";
        // A file with an identity gives a line like "file 8 131 5120 900 /home/u/.local/bin/app";
        // without one the path follows directly. Paths are absolute, so the reader can tell the
        // two apart by whether the first character is a slash.
        if (const auto& id = file.identity) {
            text += std::to_string(id->device) + " " + std::to_string(id->inode) + " " + std::to_string(id->size) +
                    " " + std::to_string(id->modified_ns) + " ";
        }
        text += file.path.string() + "\n";
    }
    for (const auto& path : record.caches) text += "cache " + path.string() + "\n";
    return text;
}

veld::Result<InstallRecord> read_record(std::string_view text, const Places& places) {
    // Uninstalling removes what the record names, so every path is held against these folders
    // before it is accepted.
    const std::vector<fs::path> roots = {places.data_home, places.config_home, places.bin_home};
    InstallRecord record;
    bool header = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Each line is written with its line break, so a last line without one means the text was
        // cut off, and its path may be incomplete.
        if (end == std::string_view::npos) return veld::error("the last line is cut short");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!header) {
            if (line != kRecordHeader && line != kFirstRecordHeader) return veld::error("it is not an install record");
            header = true;
            continue;
        }
        // Only the first blank separates the kind from the rest, so paths may hold blanks
        // themselves.
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return veld::error("a line has no path");
        const std::string_view kind = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        std::optional<FileIdentity> identity;
        if (kind == "file" && !rest.empty() && rest.front() != '/') {
            auto read = take_identity(rest);
            if (!read) return veld::error(read.error());
            identity = *read;
        }
        const fs::path path{std::string(rest)};
        // A path with ".." could seem to lie inside a folder by its components and yet lead out of
        // it, so only paths already in normal form are taken.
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
            // Stricter than for folders: a file or cache must lie below one of the roots and
            // cannot be a root or a parent of one.
            if (!inside) return veld::error(path.string() + " is outside the user's folders");
            if (kind == "file") {
                record.files.push_back({path, identity});
            } else {
                record.caches.push_back(path);
            }
        } else {
            return veld::error("unknown line kind \"" + std::string(kind) + "\"");
        }
    }
    // Text without a single line never reaches the header check in the loop.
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
    // Without an earlier record this is empty, so nothing is owned and any file already at a
    // target path stops the install.
    const Earlier before = earlier->value_or(Earlier{});
    std::set<fs::path> owned;
    for (const RecordedFile& file : before.record.files) {
        // Only files found unchanged are owned, and only owned files may be replaced or removed
        // further down.
        if (before.still_written(file.path)) owned.insert(file.path);
    }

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
    // The entry is built from the full path of the installed program, so it does not depend on the
    // user's search path.
    const EntryFields entry = package.entry(program);
    targets.push_back({places.data_home / "applications" / entry_file_name(package), desktop_entry_text(entry), 0644});
    if (options.autostart) {
        targets.push_back(
            {places.config_home / "autostart" / entry_file_name(package), autostart_entry_text(entry), 0644});
    }

    // Never overwrite what another install or the user put there, nor what they changed since.
    for (const Target& target : targets) {
        // All targets are checked before any folder or file is made, so a refusal here leaves
        // everything as it was.
        if (!present(target.path) || owned.count(target.path)) continue;
        if (before.names(target.path)) {
            return veld::error(target.path.string() + " has changed since it was installed for " + package.identifier +
                               "; move it away first");
        }
        return veld::error(target.path.string() + " exists and was not installed for " + package.identifier +
                           "; move it away first");
    }

    // Folders and caches made by the earlier install are carried over, since they already exist
    // now and would otherwise no longer be known as ours when uninstalling.
    InstallRecord record;
    for (const fs::path& folder : before.record.folders) {
        if (present(folder)) record.folders.push_back(folder);
    }
    for (const fs::path& cache : before.record.caches) {
        if (present(cache)) record.caches.push_back(cache);
    }
    const fs::path record_file = record_path(places, package.identifier);
    // The record's own folder is recorded as well, so that uninstalling can remove it.
    if (auto made = make_folders(record_file.parent_path(), record.folders); !made) return veld::error(made.error());
    for (const Target& target : targets) {
        if (auto made = make_folders(target.path.parent_path(), record.folders); !made) {
            return veld::error(made.error());
        }
    }
    StagedFiles staged;
    // All contents are written out before any installed file is touched. If one fails, the earlier
    // files are still in place and StagedFiles discards what was staged.
    for (const Target& target : targets) {
        auto written = stage_file(target.path, target.content, target.mode);
        if (!written) return veld::error(written.error());
        staged.add(std::move(*written));
    }
    // Record first what is about to be in place, beside what is there now, so that an interrupted
    // install can still be undone.
    for (const RecordedFile& file : before.record.files) {
        if (owned.count(file.path)) record.files.push_back(file);
    }
    // A file about to be replaced is now listed twice, with its old and its new identity.
    // Whichever of the two an interruption leaves behind, still_written will recognise it.
    for (const StagedFile& file : staged.files()) record.files.push_back({file.path, file.identity});
    if (auto saved = save_record(places, package.identifier, record); !saved) return veld::error(saved.error());

    std::set<fs::path> wanted;
    for (const Target& target : targets) wanted.insert(target.path);
    // Removes what the earlier install had and this one does not, such as the autostart entry when
    // that option is now off. A file changed since then is not in `owned`, so it stays and is no
    // longer recorded.
    for (const fs::path& old : owned) {
        if (wanted.count(old)) continue;
        if (auto removed = remove_file(old); !removed) return veld::error(removed.error());
    }
    if (auto placed = staged.put_all_in_place(); !placed) return veld::error(placed.error());
    // The old identities are obsolete once every file is in place. The ones taken at staging are
    // recorded for the final paths, so putting a file in place has to preserve its device, inode,
    // size and modification time.
    record.files.clear();
    for (const StagedFile& file : staged.files()) record.files.push_back({file.path, file.identity});
    // Runs before the last save so that caches created just now are in the record.
    refresh_caches(places, &record);
    // A folder can be empty by now, for instance the autostart folder after its only entry was
    // removed. It is deleted and leaves the record.
    record.folders = prune_folders(record.folders);
    if (auto saved = save_record(places, package.identifier, record); !saved) return veld::error(saved.error());
    return record;
}

veld::Result<Uninstalled> uninstall_package(const std::string& identifier, const Places& places) {
    auto earlier = existing_record(places, identifier);
    if (!earlier) return veld::error(earlier.error());
    if (!*earlier) return veld::error(identifier + " is not installed for this user");
    const Earlier& before = **earlier;
    Uninstalled result;
    std::set<fs::path> seen;
    for (const RecordedFile& file : before.record.files) {
        // A path listed twice is handled once. A file that is already gone appears neither as
        // removed nor as kept.
        if (!seen.insert(file.path).second || !present(file.path)) continue;
        if (!before.still_written(file.path)) {
            // A changed file is left to the user and reported. Its record goes all the same, so a
            // later install will treat it as a foreign file and refuse to overwrite it.
            result.kept.push_back(file.path);
            continue;
        }
        // An error here returns while the record still exists, so the uninstall can be repeated.
        if (auto removed = remove_file(file.path); !removed) return veld::error(removed.error());
        result.removed.push_back(file.path);
    }
    // The record goes after the files it lists but before the pruning, because its own folder can
    // only be removed once it is empty.
    if (auto removed = remove_file(record_path(places, identifier)); !removed) return veld::error(removed.error());
    refresh_caches(places, nullptr);
    // Pruning runs twice around the removal of caches. The first pass clears empty subfolders,
    // which would otherwise keep a cache from being alone in its folder; the second takes the
    // folders that held nothing but such a cache.
    prune_folders(before.record.folders);
    remove_idle_created_caches(places, before.record.caches);
    prune_folders(before.record.folders);
    return result;
}

}  // namespace tarn::packaging
