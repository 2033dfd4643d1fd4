#include "windows/offline_page.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "util/download_messages.hpp"
#include "util/error_pages.hpp"
#include "util/recovery_rules.hpp"
#include "util/url.hpp"

namespace tarn {

std::function<bool(const veld::WebView&, const veld::NetworkFailure&)> make_offline_page() {
    auto retries = std::make_shared<NetworkRetries>();
    return [retries](const veld::WebView& webview, const veld::NetworkFailure& failure) {
        auto url = parse_url(failure.url);
        if (!url || url->host.empty()) return false;
        auto delay = retries->delay_after_failure(failure.url, Clock::now());
        std::fprintf(stderr, "[Tarn] Can't reach %s (%s); trying again in %llds\n", url->host.c_str(),
                     failure.message.c_str(), static_cast<long long>(delay.count()));
        bool chinese = messages_in_chinese(std::nullopt, [](const char* name) { return std::getenv(name); });
        // The page stands in for the address that failed: the address stays, and so does what the
        // window remembers as its last address.
        auto shown = webview.show_page_for(offline_page(url->host, delay, chinese), failure.url);
        if (!shown) std::fprintf(stderr, "[Tarn] Failed to show the offline page: %s\n", shown.error().c_str());
        return static_cast<bool>(shown);
    };
}

}  // namespace tarn
