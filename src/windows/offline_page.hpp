#pragma once
// A page that fails to load for a network reason is replaced by the program's "Can't reach" page,
// which loads it again by itself.
#include <functional>

#include "veld/app.hpp"

namespace tarn {

// The network-failure hook of one window.
std::function<bool(const veld::WebView&, const veld::NetworkFailure&)> make_offline_page();

}  // namespace tarn
