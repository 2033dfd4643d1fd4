#pragma once
// The bar a window shows while its page is not the site's own (a sign-in page, a page a link or a
// redirect led to): the page's origin, since the window has no address bar, and a way back.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "util/site_scope.hpp"
#include "veld/app.hpp"

namespace tarn {

// What the bars need across page loads. User-interface thread only.
struct SitePages {
    std::optional<SiteScope> scope;                     // taken from the configuration on first use
    std::map<std::string, std::string> last_site_page;  // by window label: where "back" goes
};

// For the page-load hook: shows, changes or hides the window's bar for the page it now loads.
void follow_page_for_site_bar(const veld::WebView& webview, const veld::PageLoadEvent& event,
                              const std::shared_ptr<SitePages>& pages);

}  // namespace tarn
