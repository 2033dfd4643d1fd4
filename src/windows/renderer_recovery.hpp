#pragma once
// A window whose page's renderer ends loads the page again, or shows an error page when the
// renderer keeps ending.
#include <functional>

#include "veld/app.hpp"

namespace tarn {

// The renderer-ended hook of one window.
std::function<void(const veld::WebView&, veld::RendererEnd)> make_renderer_recovery();

}  // namespace tarn
