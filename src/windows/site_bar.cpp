/*
 * Runs on page loads and decides whether the window shows its bar. Pages of the site are noted per
 * window label and hide the bar; a foreign web page shows it with that page's origin and a way
 * back. The shared SitePages carries the scope and the noted addresses from one load to the next.
 */
#include "windows/site_bar.hpp"

#include "util/app_state.hpp"
#include "util/url.hpp"
#include "veld/assets.hpp"

namespace tarn {
namespace {

// The configured start address, as the window build loads it.
std::string configured_start(const WindowConfig& window) {
    auto url = parse_url(window.url);
    if (url && (url->scheme == "http" || url->scheme == "https")) return url->text;
    // Anything but an http or https address is taken as the name of a bundled asset.
    return veld::asset_url(window.url);
}

}  // namespace

void follow_page_for_site_bar(const veld::WebView& webview, const veld::PageLoadEvent& event,
                              const std::shared_ptr<SitePages>& pages) {
    auto url = parse_url(event.url);
    if (!url) return;
    veld::Window window = webview.window();
    veld::App app = window.app();
    auto state = app.state<AppState>();
    const WindowConfig* configured = state ? first_window_config(state->config) : nullptr;
    if (!configured) return;
    if (!pages->scope) pages->scope = site_scope(*configured);

    bool web = url->scheme == "http" || url->scheme == "https";
    if (!web || belongs_to_site(*url, *pages->scope)) {
        // about:blank, the program's own pages and the site's: nothing to point out.
        if (web) pages->last_site_page[webview.label()] = url->text;
        (void)window.hide_site_bar();
        return;
    }
    std::string product = app.identity().product_name.value_or(configured->title.value_or("the app"));
    veld::SiteBar bar{url->origin(), "_Back to " + product};
    // The noted address is looked up when the user goes back, not now. After "/inbox" and then a
    // sign-in page on another site, it leads to "/inbox"; if the window has shown no site page
    // yet, it leads to the configured start. The weak references keep the bar from holding its own
    // window alive.
    auto back = [weak = window.weak(), weak_pages = std::weak_ptr<SitePages>(pages),
                 start = configured_start(*configured)] {
        auto target = weak.lock();
        if (!target) return;
        std::string address = start;
        if (auto known = weak_pages.lock()) {
            if (auto found = known->last_site_page.find(target->label()); found != known->last_site_page.end()) {
                address = found->second;
            }
        }
        (void)target->webview().navigate(address);
    };
    (void)window.show_site_bar(std::move(bar), std::move(back));
}

}  // namespace tarn
