#pragma once
// The folders the program keeps the user's data in: the web view's data folder, its cache folder and
// the per-application configuration folder. They are their user's alone.
#include <filesystem>

#include "veld/app.hpp"

namespace tarn {

// The web view data folder shared by every window, made if missing.
veld::Result<std::filesystem::path> web_view_data_folder(const veld::App& app);

// The folder for the web view's caches, beside the user's other caches, made if missing; an error
// where the system keeps caches with the data.
veld::Result<std::filesystem::path> web_view_cache_folder(const veld::App& app);

// Once at start, before any window: takes away other users' access to the program's folders and
// what is in them, which earlier runs (or earlier versions) may have left open, and drops the caches
// earlier versions kept inside the data folder.
void prepare_app_folders(const veld::App& app);

}  // namespace tarn
