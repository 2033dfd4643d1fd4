/*
 * The app overload finds the setting in AppState and hands it to the text overload, which returns
 * the parsed address's text, not the raw input.
 */
#include "commands/http_proxy.hpp"

#include "util/app_state.hpp"
#include "util/url.hpp"

namespace tarn {

std::optional<std::string> request_proxy(std::string_view proxy_url) {
    if (proxy_url.empty()) return std::nullopt;
    auto url = parse_url(proxy_url);
    if (!url) return std::nullopt;
    return url->text;
}

std::optional<std::string> request_proxy(const veld::App& app) {
    auto state = app.state<AppState>();
    if (!state) return std::nullopt;
    return request_proxy(state->config.proxy_url);
}

}  // namespace tarn
