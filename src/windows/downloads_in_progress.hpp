#pragma once
// The application's record of its downloads in progress, kept in the data folder (see
// util/download_journal.hpp).
#include <filesystem>
#include <functional>
#include <memory>

#include "util/download_journal.hpp"
#include "veld/app.hpp"

namespace tarn {

// Keeps the journal for this run and, first on the application's file worker, removes what earlier
// runs killed mid-download left behind. Setup, before any window can start a download.
void open_download_journal(const veld::App& app);

// The application's journal; null when it has none (the data folder is unknown). Any thread.
std::shared_ptr<DownloadJournal> download_journal(const veld::App& app);

// Makes `change` to the journal on the application's file worker, after the changes asked for
// before it; a failure is logged. Nothing when there is no journal. User-interface thread.
void change_download_journal(const veld::App& app, std::function<veld::Result<void>(DownloadJournal&)> change);

// A change to the journal that failed: logged, and the download goes on without its record.
void log_journal_failure(const veld::Result<void>& changed);

}  // namespace tarn
