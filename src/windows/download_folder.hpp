#pragma once
// The download folder of the running application, from the configuration registered as its state.
#include <filesystem>

#include "veld/app.hpp"

namespace tarn {

// Any thread. Reads the `download_dir` setting anew and creates the folder when missing.
veld::Result<std::filesystem::path> resolve_download_destination(const veld::App& app);

}  // namespace tarn
