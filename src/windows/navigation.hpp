#pragma once
// What the host decides once a navigation or a new-window request reaches the engine.
#include <functional>
#include <optional>
#include <string>

#include "veld/app.hpp"

namespace tarn {

// Every navigation is allowed: the page scripts route links before the engine sees them.
bool navigation_hook(const std::string& url);

// True for "about:blank", with or without query or fragment.
bool is_about_blank(const std::string& url);

std::function<std::optional<veld::Window>(const veld::NewWindowRequest&)> make_new_window_hook(const veld::App& app,
                                                                                               bool new_window);

}  // namespace tarn
