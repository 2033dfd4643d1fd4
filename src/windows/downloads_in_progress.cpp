#include "windows/downloads_in_progress.hpp"

#include <cstdio>

namespace tarn {

void open_download_journal(const veld::App& app) {
    auto folder = app.app_config_dir();
    if (!folder) {
        std::fprintf(stderr, "[Tarn] Could not locate the downloads in progress: %s\n", folder.error().c_str());
        return;
    }
    auto journal = std::make_shared<DownloadJournal>(*folder);
    for (const auto& line : journal->clean_up()) std::fprintf(stderr, "%s\n", line.c_str());
    app.manage(std::move(journal));
}

std::shared_ptr<DownloadJournal> download_journal(const veld::App& app) { return app.state<DownloadJournal>(); }

void log_journal_failure(const veld::Result<void>& changed) {
    if (!changed)
        std::fprintf(stderr, "[Tarn] Could not record the downloads in progress: %s\n", changed.error().c_str());
}

}  // namespace tarn
