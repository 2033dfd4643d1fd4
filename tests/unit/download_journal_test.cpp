// The journal of downloads in progress: what a killed run left behind is removed at the next start
// only while it is still the file that run created, and the journal survives damage and sharing.
#include "util/download_journal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "detail/platform.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

RecordedFile recorded(const fs::path& path) {
    auto facts = veld::file_facts(path);
    EXPECT_TRUE(facts && *facts) << path;
    return facts && *facts ? RecordedFile{(*facts)->identity, (*facts)->born} : RecordedFile{};
}

// The system's file times move on in ticks: a file made within the same tick as `before` would have
// its birth time too.
void wait_for_the_next_birth_time(const fs::path& folder, const RecordedFile& before) {
    for (int i = 0; i < 1000; ++i) {
        write_all(folder / "probe", "");
        auto probe = recorded(folder / "probe");
        fs::remove(folder / "probe");
        if (probe.born != before.born) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A process that has ended: this one's number with another start.
veld::ProcessIdentity ended_process() {
    auto self = veld::this_process();
    return {self.id, self.started + 1};
}

class DownloadJournalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tarn-journal-" + std::to_string(veld::platform::process_id()));
        data_ = root_ / "data";
        downloads_ = root_ / "Downloads";
        fs::remove_all(root_);
        fs::create_directories(downloads_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path journal_file() const { return data_ / kDownloadJournalFile; }

    std::vector<JournalEntry> journal_entries() const {
        if (!fs::exists(journal_file())) return {};
        auto read = read_download_journal(read_all(journal_file()));
        EXPECT_FALSE(read.damaged);
        return read.entries;
    }

    // A file a run created, recorded as that run's.
    JournalEntry left_behind(const std::string& name, const veld::ProcessIdentity& owner) const {
        write_all(downloads_ / name, "partial");
        return JournalEntry{downloads_ / name, recorded(downloads_ / name), std::nullopt, std::nullopt, owner};
    }

    fs::path root_, data_, downloads_;
};

TEST(DownloadJournalText, EntriesReadBackAsWrittenAndDamageIsToldButNeverFatal) {
    auto base = fs::temp_directory_path();
    std::vector<JournalEntry> entries = {
        {base / "plain.bin", {{1, 2}, 0}, std::nullopt, std::nullopt, {3, 4}},
        {base / "\xc3\xbc"
                "ber.pdf",
         {{18446744073709551615ull, 7}, 1797344155362480766ull},
         base / "\xc3\xbc"
                "ber.pdf.part",
         RecordedFile{{8, 9}, 14},
         {10, 11}},
        {base / "seen-not.bin", {{5, 6}, 15}, base / "seen-not.bin.part", std::nullopt, {12, 13}},
    };
    auto read = read_download_journal(download_journal_text(entries));
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.entries, entries);
    EXPECT_EQ(read_download_journal(download_journal_text({})).entries, std::vector<JournalEntry>{});

    std::string good = download_journal_text({entries[0]});
    // As JSON text: a Windows path holds backslashes.
    std::string absolute = nlohmann::json(veld::utf8_from_path(base / "ok.bin")).dump();
    struct Case {
        std::string text;
        std::size_t entries;
    } cases[] = {
        {"", 0},
        {std::string("\x00\xff\xfe binary", 10), 0},
        {"[]", 0},
        {R"({"downloads": 3})", 0},
        {good.substr(0, good.size() / 2), 0},
        // One usable entry among ones that are not.
        {R"({"downloads": [1, {"path": "relative.bin", "device": 1, "inode": 2, "process": 3, "process_started": 4},
            {"path": )" +
             absolute + R"(, "device": -1, "inode": 2, "process": 3, "process_started": 4},
            {"path": )" +
             absolute + R"(, "device": 1, "inode": 2, "process": 3},
            {"path": )" +
             absolute + R"(, "device": 1, "inode": 2, "process": 3, "process_started": 4, "working": 5},
            {"path": )" +
             absolute + R"(, "device": 1, "inode": 2, "process": 3, "process_started": 4}]})",
         1},
    };
    for (const auto& c : cases) {
        auto damaged = read_download_journal(c.text);
        EXPECT_TRUE(damaged.damaged) << c.text;
        EXPECT_EQ(damaged.entries.size(), c.entries) << c.text;
    }
}

TEST_F(DownloadJournalFiles, TheNextStartRemovesOnlyWhatEndedRunsCreatedAndLeftThere) {
    const auto ended = ended_process();
    std::vector<JournalEntry> entries;
    entries.push_back(left_behind("partial.bin", ended));
    // Replaced by another program since: another file renamed over it, and a file made anew after
    // it was removed, which the system may give the number of the one removed.
    entries.push_back(left_behind("replaced.bin", ended));
    write_all(downloads_ / "elsewhere", "someone else's");
    fs::rename(downloads_ / "elsewhere", downloads_ / "replaced.bin");
    entries.push_back(left_behind("made-anew.bin", ended));
    fs::remove(downloads_ / "made-anew.bin");
    wait_for_the_next_birth_time(downloads_, entries.back().file);
    write_all(downloads_ / "made-anew.bin", "someone else's");
    // Already gone.
    entries.push_back(left_behind("gone.bin", ended));
    fs::remove(downloads_ / "gone.bin");
    // A folder made where the file was.
    entries.push_back(left_behind("folder.bin", ended));
    fs::remove(downloads_ / "folder.bin");
    fs::create_directory(downloads_ / "folder.bin");
    // The engine's working files: one seen and still that file, one seen and replaced since, one
    // never seen (the name was free when the download took it).
    auto with_working = [&](const std::string& name, bool seen, bool replaced) {
        auto entry = left_behind(name, ended);
        entry.working = downloads_ / (name + ".part");
        write_all(*entry.working, "engine's work");
        if (seen) entry.working_file = recorded(*entry.working);
        if (replaced) {
            write_all(downloads_ / "elsewhere", "someone else's");
            fs::rename(downloads_ / "elsewhere", *entry.working);
        }
        entries.push_back(entry);
    };
    with_working("working-seen.bin", true, false);
    with_working("working-replaced.bin", true, true);
    with_working("working-unseen.bin", false, false);
    // Before its working file is seen, the engine may put an empty file of its own where the
    // created one was; a file that is not empty is someone else's.
    auto placed_by_engine = [&](const std::string& name, std::string_view content) {
        auto entry = left_behind(name, ended);
        entry.working = downloads_ / (name + ".part");
        write_all(downloads_ / "elsewhere", content);
        fs::rename(downloads_ / "elsewhere", downloads_ / name);
        entries.push_back(entry);
    };
    placed_by_engine("engine-placeholder.bin", "");
    placed_by_engine("engine-replaced.bin", "someone else's");
    // A process that still runs (this one) keeps its entry and its file.
    entries.push_back(left_behind("running.bin", veld::this_process()));
    fs::create_directories(data_);
    write_all(journal_file(), download_journal_text(entries));

    DownloadJournal journal(data_);
    auto lines = journal.clean_up();
    EXPECT_EQ(lines, std::vector<std::string>{});
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(downloads_)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"replaced.bin", "made-anew.bin", "folder.bin", "working-replaced.bin.part",
                                           "engine-replaced.bin", "running.bin"}));
    EXPECT_EQ(read_all(downloads_ / "replaced.bin"), "someone else's");
    EXPECT_EQ(read_all(downloads_ / "made-anew.bin"), "someone else's");
    EXPECT_EQ(journal_entries(), std::vector<JournalEntry>{entries.back()}) << "only the running process's entry stays";
}

TEST_F(DownloadJournalFiles, ReservationsOfManyDownloadsAndJournalsAtOnceAreAllKept) {
    // Two journals on one folder stand for two processes of the application (each its own lock
    // turns); the threads, for windows and download threads.
    DownloadJournal first(data_), second(data_);
    constexpr int kEach = 40;
    auto reserve_all = [&](DownloadJournal& journal, const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) {
            auto path = downloads_ / (prefix + std::to_string(i));
            ASSERT_TRUE(journal.reserve(path, {1, static_cast<std::uint64_t>(i)}, path.string() + ".part"));
        }
    };
    std::thread a([&] { reserve_all(first, "a"); }), b([&] { reserve_all(second, "b"); });
    std::thread c([&] { reserve_all(first, "c"); });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(journal_entries().size(), 3u * kEach);

    write_all(downloads_ / "a0.part", "engine's work");
    write_all(downloads_ / "a0", "");  // the engine's own in place of the one created
    ASSERT_TRUE(first.working_file_started(downloads_ / "a0"));
    auto entries = journal_entries();
    auto a0 = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.path == downloads_ / "a0"; });
    ASSERT_NE(a0, entries.end());
    EXPECT_EQ(a0->working_file, recorded(downloads_ / "a0.part"));
    EXPECT_EQ(a0->file, recorded(downloads_ / "a0"));
    EXPECT_EQ(a0->owner, veld::this_process());

    for (const char* prefix : {"a", "b", "c"}) {
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(first.release(downloads_ / (prefix + std::to_string(i))));
    }
    EXPECT_FALSE(fs::exists(journal_file())) << "no download in progress, no journal";
}

TEST_F(DownloadJournalFiles, ADamagedJournalIsReplacedAndNeverStopsTheProgram) {
    fs::create_directories(data_);
    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
        bool replaced;  // by the next reservation; a folder is never removed
    } cases[] = {
        {"binary", [](const fs::path& p) { write_all(p, std::string("\x00\x01\xff{", 4)); }, true},
        {"huge",
         [](const fs::path& p) {
             write_all(p, "{");
             fs::resize_file(p, kMaxDownloadJournalBytes + 10);
         },
         true},
        {"wrong types", [](const fs::path& p) { write_all(p, R"({"downloads": {"path": 1}})"); }, true},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(journal_file());
        DownloadJournal journal(data_);
        auto lines = journal.clean_up();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.front().starts_with("[Tarn] The record of downloads in progress is replaced: "))
            << lines.front();
        auto reserved = journal.reserve(downloads_ / "next.bin", {1, 2});
        EXPECT_EQ(bool(reserved), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(journal_entries().size(), 1u);
            EXPECT_TRUE(journal.release(downloads_ / "next.bin"));
        }
        fs::remove_all(journal_file());
    }
}

TEST(ProcessIdentity, OnlyTheSameProcessStillRunning) {
    auto self = veld::this_process();
    EXPECT_TRUE(veld::process_running(self));
    EXPECT_FALSE(veld::process_running(ended_process()));
    EXPECT_FALSE(veld::process_running({0, self.started}));
#ifndef _WIN32
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        auto identity = veld::this_process();
        (void)!write(ready[1], &identity, sizeof identity);
        pause();
        _exit(0);
    }
    veld::ProcessIdentity other{};
    ASSERT_EQ(read(ready[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
    EXPECT_EQ(other.id, static_cast<std::uint64_t>(child));
    EXPECT_TRUE(veld::process_running(other));
    kill(child, SIGKILL);
    // Killed but not yet reaped: it has ended all the same.
    for (int i = 0; i < 500 && veld::process_running(other); ++i) usleep(10000);
    EXPECT_FALSE(veld::process_running(other));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(veld::process_running(other));
    close(ready[0]);
    close(ready[1]);
#endif
}

}  // namespace
}  // namespace tarn
