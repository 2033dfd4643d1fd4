#pragma once
// Downloads the web engine starts itself, and the window's first navigation, which waits for the
// download hook to be in place.
#include <optional>

#include "util/url.hpp"
#include "veld/app.hpp"

namespace tarn {

void setup_native_downloads(const veld::Window& window, const std::optional<Url>& deferred_start);

}  // namespace tarn
