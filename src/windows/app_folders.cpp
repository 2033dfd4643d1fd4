/*
 * Works out where the web view's data and caches live under the user's config and cache
 * directories, and keeps those folders private. Locating is separate from creating: the two
 * getters create the folder they return, while the start-up pass uses bare locations, skips those
 * that fail to resolve and just logs a folder it can't close.
 */
#include "windows/app_folders.hpp"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "veld/files.hpp"
#include "windows/file_worker.hpp"

namespace tarn {
namespace {

std::string web_view_folder_name(const veld::App& app) {
    // An absent or empty product name falls back to "tarn", so the result is a subfolder and not
    // the base directory itself.
    const auto& product = app.identity().product_name;
    return product && !product->empty() ? *product : std::string("tarn");
}

veld::Result<std::filesystem::path> web_view_data_location(const veld::App& app) {
    auto base = app.config_dir();
    if (!base) return veld::error("Failed to resolve config dir: " + base.error());
    return *base / web_view_folder_name(app);
}

veld::Result<std::filesystem::path> web_view_cache_location(const veld::App& app) {
    auto base = app.cache_dir();
    if (!base) return base;
    return *base / web_view_folder_name(app);
}

// A failed location passes through unchanged, so callers can chain locating and creating without a
// check in between.
veld::Result<std::filesystem::path> made_private(veld::Result<std::filesystem::path> folder) {
    if (!folder) return folder;
    if (auto made = veld::create_private_folder(*folder); !made) {
        return veld::error("Can't create dir " + folder->string() + ": " + made.error());
    }
    return folder;
}

}  // namespace

veld::Result<std::filesystem::path> web_view_data_folder(const veld::App& app) {
    return made_private(web_view_data_location(app));
}

veld::Result<std::filesystem::path> web_view_cache_folder(const veld::App& app) {
    return made_private(web_view_cache_location(app));
}

void prepare_app_folders(const veld::App& app) {
    std::vector<std::filesystem::path> folders;
    if (auto data = web_view_data_location(app)) folders.push_back(*data);
    if (auto cache = web_view_cache_location(app)) folders.push_back(*cache);
    if (auto kept = app.app_config_dir()) folders.push_back(*kept);
    for (const auto& folder : folders) {
        if (auto closed = veld::make_private(folder); !closed) {
            std::fprintf(stderr, "[Tarn] Could not keep the application's data private: %s\n", closed.error().c_str());
        }
    }
    // Earlier versions kept the engine's caches inside the data folder; they are only caches.
    auto data = web_view_data_location(app);
    // An unresolved cache location can mean that the system keeps caches with the data, so nothing
    // is deleted then.
    if (data && web_view_cache_location(app)) {
        file_worker(app)->spawn([old_caches = *data / "cache"] {
            // With an error code, remove_all reports file system failures here instead of throwing
            // on the worker.
            std::error_code ignored;
            std::filesystem::remove_all(old_caches, ignored);
        });
    }
}

}  // namespace tarn
