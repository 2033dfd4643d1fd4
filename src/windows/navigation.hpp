#pragma once
// What the host decides once a navigation or a new-window request reaches the engine.
#include <functional>
#include <optional>
#include <string>

#include "util/config.hpp"
#include "veld/app.hpp"

namespace tarn {

// Navigations load in place, except a link the user followed to a foreign address that the page
// scripts did not route (a handler of the page's own, an engine event they miss): that one goes to
// the system browser and the window keeps its page.
std::function<bool(const veld::NavigationRequest&)> make_navigation_hook(const veld::App& app,
                                                                         const WindowConfig& window);

// True for "about:blank", with or without query or fragment.
bool is_about_blank(const std::string& url);

std::function<std::optional<veld::Window>(const veld::NewWindowRequest&)> make_new_window_hook(const veld::App& app,
                                                                                               bool new_window);

}  // namespace tarn
