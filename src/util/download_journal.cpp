/*
 * Keeps a JSON record of the files that running downloads have created, so that leftovers of ended
 * processes can be found and deleted later. Each change goes through update, which reads the
 * journal, lets a callback edit the entries in memory and writes the result back under two locks.
 * A download normally passes through reserve, then working_file_started if the engine writes to a
 * second name, then release. clean_up takes the entries whose owning process no longer runs and
 * compares what is on disk with what they recorded before deleting.
 */
#include "util/download_journal.hpp"

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

namespace tarn {
namespace {

using nlohmann::json;

// Nothing for a missing key, a negative number, a fraction or a string. The type is tested first
// because get would turn -1 into a huge unsigned value and would throw on a string.
std::optional<std::uint64_t> number_field(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

std::optional<std::filesystem::path> path_field(const json& object, const char* key) {
    auto found = object.find(key);
    // get_ref throws when the value is not a string, so this test has to come before it.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    auto path = veld::path_from_utf8(found->get_ref<const std::string&>());
    // Only a whole path can name the file that was created; anything else would be read against
    // whatever folder the program happens to run in.
    if (!path.is_absolute() || !path.has_filename()) return std::nullopt;
    return path;
}

// Five fields are required and one missing or mistyped field rejects the entry. A missing "born"
// is accepted as 0, which is_recorded_file treats as an unknown birth time.
std::optional<JournalEntry> read_entry(const json& item) {
    if (!item.is_object()) return std::nullopt;
    auto path = path_field(item, "path");
    auto device = number_field(item, "device");
    auto inode = number_field(item, "inode");
    auto process = number_field(item, "process");
    auto started = number_field(item, "process_started");
    if (!path || !device || !inode || !process || !started) return std::nullopt;
    JournalEntry entry{*path,
                       {{*device, *inode}, number_field(item, "born").value_or(0)},
                       std::nullopt,
                       std::nullopt,
                       {*process, *started}};
    // A working name that is present but unusable rejects the whole entry, while a working name
    // without its device and inode is valid: that is how an entry looks between reserve and
    // working_file_started.
    if (item.contains("working")) {
        entry.working = path_field(item, "working");
        if (!entry.working) return std::nullopt;
        auto working_device = number_field(item, "working_device");
        auto working_inode = number_field(item, "working_inode");
        if (working_device && working_inode) {
            entry.working_file =
                RecordedFile{{*working_device, *working_inode}, number_field(item, "working_born").value_or(0)};
        }
    }
    return entry;
}

// The keys must match those read_entry looks up. Optional parts are left out rather than written
// as null, since read_entry refuses an entry whose "working" is there but is not a path.
json entry_json(const JournalEntry& entry) {
    json item{{"path", veld::utf8_from_path(entry.path)},
              {"device", entry.file.identity.volume},
              {"inode", entry.file.identity.index},
              {"born", entry.file.born},
              {"process", entry.owner.id},
              {"process_started", entry.owner.started}};
    if (entry.working) {
        item["working"] = veld::utf8_from_path(*entry.working);
        if (entry.working_file) {
            item["working_device"] = entry.working_file->identity.volume;
            item["working_inode"] = entry.working_file->identity.index;
            item["working_born"] = entry.working_file->born;
        }
    }
    return item;
}

// Both members can be filled at once: a damaged journal still yields the entries that could be
// read.
struct Loaded {
    std::vector<JournalEntry> entries;
    std::optional<std::string> problem;
};

// Has no failure result of its own: trouble becomes the text in `problem`, and update carries on
// with whatever entries there are. A journal that does not exist is simply an empty one, without a
// problem.
Loaded load(const std::filesystem::path& file) {
    auto facts = veld::file_facts(file);
    if (!facts) return {{}, facts.error()};
    if (!*facts) return {};
    if (!(*facts)->regular) return {{}, "it is not a file"};
    auto text = veld::read_small_file(file, kMaxDownloadJournalBytes);
    if (!text) return {{}, text.error()};
    auto read = read_download_journal(*text);
    Loaded loaded{std::move(read.entries), std::nullopt};
    if (read.damaged) loaded.problem = "it is damaged";
    return loaded;
}

veld::Result<void> save(const std::filesystem::path& file, const std::vector<JournalEntry>& entries) {
    if (!entries.empty()) return veld::replace_file(file, download_journal_text(entries));
    // No download in progress: no journal. Whatever is in its place that is not a file stays.
    auto facts = veld::file_facts(file);
    if (!facts) return veld::error(facts.error());
    if (!*facts || !(*facts)->regular) return {};
    // The identity just looked up goes along, so the removal is tied to the file that was examined
    // and not merely to its name.
    return veld::remove_file_if_same(file, (*facts)->identity);
}

std::string text_of(const std::filesystem::path& path) { return veld::utf8_from_path(path); }

// Identity must match, and birth times are compared only when both are known. With 500 recorded
// and 700 found, the file is a later one that reuses the identity; with 0 on either side, identity
// alone decides.
bool is_recorded_file(const veld::FileFacts& facts, const RecordedFile& recorded) {
    return facts.regular && facts.identity == recorded.identity &&
           (recorded.born == 0 || facts.born == 0 || facts.born == recorded.born);
}

// Before the engine's working file was seen, the engine may have put an empty file of its own in the
// place of the one created: empty, and made since.
bool is_engine_placeholder(const veld::FileFacts& facts, const JournalEntry& entry) {
    // Identity is not compared here, as the placeholder is a different file from the recorded one.
    // A recorded birth time of 0 must be ruled out, because every birth time is at least 0 and any
    // empty file would then pass.
    return entry.working && !entry.working_file && facts.regular && facts.size == 0 && entry.file.born != 0 &&
           facts.born >= entry.file.born;
}

// Removes `path` while it is a regular file and one `ours` accepts.
template <class Ours>
void remove_if_left_behind(const std::filesystem::path& path, Ours ours, std::vector<std::string>& lines) {
    auto facts = veld::file_facts(path);
    // Returns quietly when nothing is there or the file is not ours. A failed lookup does not
    // return here: it falls through and is logged below like a failed removal.
    if (facts && (!*facts || !(*facts)->regular || !ours(**facts))) return;
    auto removed =
        facts ? veld::remove_file_if_same(path, (*facts)->identity) : veld::Result<void>(veld::error(facts.error()));
    if (!removed) lines.push_back("[Tarn] Failed to remove partial download " + text_of(path) + ": " + removed.error());
}

}  // namespace

ReadJournal read_download_journal(std::string_view text) {
    ReadJournal read;
    // With exceptions turned off, bad text gives a discarded value. That is not an object, so the
    // check below reports it as damage.
    auto document = json::parse(text, nullptr, false);
    auto downloads = document.is_object() ? document.find("downloads") : document.end();
    if (!document.is_object() || downloads == document.end() || !downloads->is_array()) {
        read.damaged = true;
        return read;
    }
    for (const auto& item : *downloads) {
        if (auto entry = read_entry(item)) {
            read.entries.push_back(std::move(*entry));
        } else {
            // One bad entry marks the journal as damaged, but the loop goes on so that the good
            // ones survive.
            read.damaged = true;
        }
    }
    return read;
}

std::string download_journal_text(const std::vector<JournalEntry>& entries) {
    json list = json::array();
    for (const auto& entry : entries) list.push_back(entry_json(entry));
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
    // would throw.
    return json{{"downloads", list}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

DownloadJournal::DownloadJournal(std::filesystem::path folder)
    : folder_(std::move(folder)), self_(veld::this_process()) {}

// Runs `change` at most once, and not at all when the folder or the lock cannot be had. The mutex
// is not recursive, so a callback must not call a method that comes back to update. The folder is
// created first because the lock file lives in it, and `lock` stays in scope until save has
// returned.
template <class Change>
veld::Result<void> DownloadJournal::update(Change change) {
    std::lock_guard guard(mutex_);
    if (auto made = veld::create_private_folder(folder_); !made) {
        return veld::error("cannot create " + text_of(folder_) + ": " + made.error());
    }
    // Other processes of the application share the folder: the journal is read, changed and
    // written by one of them at a time.
    auto lock = veld::lock_file(folder_ / kDownloadJournalLockFile);
    if (!lock) return veld::error("cannot lock " + text_of(folder_ / kDownloadJournalLockFile) + ": " + lock.error());
    auto file = folder_ / kDownloadJournalFile;
    Loaded loaded = load(file);
    change(loaded);
    return save(file, loaded.entries);
}

std::vector<std::string> DownloadJournal::clean_up() {
    std::vector<std::string> lines;
    auto updated = update([&](Loaded& loaded) {
        if (loaded.problem) {
            lines.push_back("[Tarn] The record of downloads in progress is replaced: " + *loaded.problem);
        }
        std::erase_if(loaded.entries, [&](const JournalEntry& entry) {
            // Downloads of processes that still run are left alone, files and entry alike.
            if (veld::process_running(entry.owner)) return false;
            remove_if_left_behind(
                entry.path,
                [&](const veld::FileFacts& facts) {
                    return is_recorded_file(facts, entry.file) || is_engine_placeholder(facts, entry);
                },
                lines);
            // The working name was free when the download took its name: what is there is the engine's.
            if (entry.working) {
                remove_if_left_behind(
                    *entry.working,
                    [&](const veld::FileFacts& facts) {
                        // Until a working file has been recorded, any regular file under the
                        // working name is accepted; afterwards only the recorded one is.
                        return !entry.working_file || is_recorded_file(facts, *entry.working_file);
                    },
                    lines);
            }
            // The entry is dropped even if a removal failed; the failure is then told only by the
            // returned lines.
            return true;
        });
    });
    if (!updated) lines.push_back("[Tarn] Could not clean up the downloads in progress: " + updated.error());
    return lines;
}

veld::Result<void> DownloadJournal::reserve(const std::filesystem::path& path, const veld::FileIdentity& identity,
                                            std::optional<std::filesystem::path> working) {
    RecordedFile recorded{identity, 0};
    // The birth time is taken only if `path` still holds the file the caller created. Otherwise it
    // stays 0, unknown, rather than describing some other file.
    if (auto facts = veld::file_facts(path); facts && *facts && (*facts)->identity == identity) {
        recorded.born = (*facts)->born;
    }
    return update([&](Loaded& loaded) {
        // Drops an older entry for this path whoever owns it, since the name now belongs to the
        // new file.
        std::erase_if(loaded.entries, [&](const JournalEntry& entry) { return entry.path == path; });
        loaded.entries.push_back(JournalEntry{path, recorded, std::move(working), std::nullopt, self_});
    });
}

// Succeeds without altering an entry when none matches or the working file is not there yet.
veld::Result<void> DownloadJournal::working_file_started(const std::filesystem::path& path) {
    return update([&](Loaded& loaded) {
        for (auto& entry : loaded.entries) {
            if (entry.path != path || entry.owner != self_ || !entry.working) continue;
            auto working = veld::file_facts(*entry.working);
            if (!working || !*working || !(*working)->regular) continue;
            entry.working_file = RecordedFile{(*working)->identity, (*working)->born};
            // Setting working_file switches off the placeholder rule in is_engine_placeholder. If
            // the engine has swapped the created file for an empty one, that one must be recorded
            // now, or clean_up would no longer recognise it.
            if (auto placed = veld::file_facts(entry.path); placed && *placed && (*placed)->regular) {
                entry.file = RecordedFile{(*placed)->identity, (*placed)->born};
            }
        }
    });
}

// Matching the owner as well keeps another process's entry for the same path. When the last entry
// goes, save removes the journal itself.
veld::Result<void> DownloadJournal::release(const std::filesystem::path& path) {
    return update([&](Loaded& loaded) {
        std::erase_if(loaded.entries,
                      [&](const JournalEntry& entry) { return entry.path == path && entry.owner == self_; });
    });
}

}  // namespace tarn
