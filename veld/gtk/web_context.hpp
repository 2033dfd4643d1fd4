#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "glib/handles.hpp"
#include "veld/app.hpp"
#include "veld/assets.hpp"

namespace veld::gtk {

// The scheme of the pages the shell serves from its embedded assets.

// A web context for windows with these options: data folder or an ephemeral store, persistent
// cookies, proxy, certificate policy, and the asset scheme; its web processes in the engine's
// sandbox when `sandboxed`.
glib::Ref<WebKitWebContext> make_web_context(const WindowOptions& options, bool sandboxed,
                                             std::function<void(WebKitURISchemeRequest*)> serve_asset);

// Applies the engine switches of `browser_arguments` that this engine has a counterpart for.
void apply_browser_arguments(WebKitSettings* settings, const std::string& browser_arguments);

// Turns the engine's GL compositing off when `gl_compositing` is false; leaves its own choice otherwise.
void apply_gl_compositing(WebKitSettings* settings, bool gl_compositing);

// The identifiers of the engine features those switches turn on.
std::vector<std::string> engine_features_for(const std::string& browser_arguments);

}  // namespace veld::gtk
