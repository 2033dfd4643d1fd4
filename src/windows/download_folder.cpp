/*
 * Hands the configured setting, with lookups for the system's download and home folders, to
 * resolve_download_dir, and reports an error when no configuration is registered.
 */
#include "windows/download_folder.hpp"

#include "util/app_state.hpp"
#include "util/download_destination.hpp"

namespace tarn {

veld::Result<std::filesystem::path> resolve_download_destination(const veld::App& app) {
    auto state = app.state<AppState>();
    if (!state) return veld::error("Missing app download configuration");
    UserFolders folders{[&app] { return app.download_dir(); }, [&app] { return app.home_dir(); }};
    return resolve_download_dir(state->config.download_dir, folders);
}

}  // namespace tarn
