#pragma once
// The downloads in progress, recorded in the data folder: a program that is killed mid-download
// leaves its files behind, and the next start removes those that are still what it created.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veld/files.hpp"
#include "veld/process.hpp"
#include "veld/result.hpp"

namespace tarn {

inline constexpr const char* kDownloadJournalFile = "downloads-in-progress.json";
inline constexpr const char* kDownloadJournalLockFile = "downloads-in-progress.lock";
// Larger files are not journals of ours: they read as damaged.
inline constexpr std::size_t kMaxDownloadJournalBytes = std::size_t{1} << 20;

// Which file a name held: its identity, and its birth time where the system keeps one (0 if not),
// since a file made later may be given the identity of one removed before.
struct RecordedFile {
    veld::FileIdentity identity;
    std::uint64_t born = 0;
    bool operator==(const RecordedFile&) const = default;
};

struct JournalEntry {
    std::filesystem::path path;
    // The file the download created under that name; for the engine's downloads, the file there
    // once its working file was seen (the engine may put an empty file of its own in the place of
    // the one created).
    RecordedFile file;
    // The name the web engine writes to before it renames its work to `path`, and the file there
    // once it has been seen.
    std::optional<std::filesystem::path> working;
    std::optional<RecordedFile> working_file;
    veld::ProcessIdentity owner;
    bool operator==(const JournalEntry&) const = default;
};

struct ReadJournal {
    std::vector<JournalEntry> entries;
    bool damaged = false;  // the text, or an entry of it, was not a journal's
};

// Entries that cannot be used are left out (and the read counts as damaged).
ReadJournal read_download_journal(std::string_view text);
std::string download_journal_text(const std::vector<JournalEntry>& entries);

// One data folder's journal, shared by every window and download thread of the process, and by the
// other processes of the application through the lock file. Any thread.
class DownloadJournal {
public:
    explicit DownloadJournal(std::filesystem::path folder);

    // Removes what the downloads of processes that have ended (killed) left behind, where it is still the
    // file they created (only regular files), and forgets their entries. Returns lines to log.
    std::vector<std::string> clean_up();

    // `identity` is the file the download created at `path` (still open, so still there).
    veld::Result<void> reserve(const std::filesystem::path& path, const veld::FileIdentity& identity,
                               std::optional<std::filesystem::path> working = std::nullopt);
    // The engine has begun its working file: what is there now, under both names, is the download's.
    veld::Result<void> working_file_started(const std::filesystem::path& path);
    // The download is over: its file was kept or removed.
    veld::Result<void> release(const std::filesystem::path& path);

    const std::filesystem::path& folder() const { return folder_; }

private:
    template <class Change>
    veld::Result<void> update(Change change);

    std::filesystem::path folder_;
    veld::ProcessIdentity self_;
    std::mutex mutex_;
};

}  // namespace tarn
