#include "windows/downloads_in_progress.hpp"

#include <cstdio>

#include "windows/file_worker.hpp"

namespace tarn {

void open_download_journal(const veld::App& app) {
    auto folder = app.app_config_dir();
    if (!folder) {
        std::fprintf(stderr, "[Tarn] Could not locate the downloads in progress: %s\n", folder.error().c_str());
        return;
    }
    auto journal = std::make_shared<DownloadJournal>(*folder);
    app.manage(journal);
    // Another process of the application may hold the journal for a while: the clean-up waits for
    // it off the user-interface thread, ahead of every change this run makes there.
    file_worker(app)->spawn([journal] {
        for (const auto& line : journal->clean_up()) std::fprintf(stderr, "%s\n", line.c_str());
    });
}

std::shared_ptr<DownloadJournal> download_journal(const veld::App& app) { return app.state<DownloadJournal>(); }

void change_download_journal(const veld::App& app, std::function<veld::Result<void>(DownloadJournal&)> change) {
    auto journal = download_journal(app);
    if (!journal) return;
    file_worker(app)->spawn([journal, change = std::move(change)] { log_journal_failure(change(*journal)); });
}

void log_journal_failure(const veld::Result<void>& changed) {
    if (!changed)
        std::fprintf(stderr, "[Tarn] Could not record the downloads in progress: %s\n", changed.error().c_str());
}

}  // namespace tarn
