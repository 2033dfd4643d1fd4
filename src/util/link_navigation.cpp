#include "util/link_navigation.hpp"

#include "util/signin_address.hpp"

namespace tarn {

NavigationChoice decide_navigation(const PageNavigation& navigation, const SiteScope& scope,
                                   bool force_internal_navigation) {
    if (force_internal_navigation || !navigation.user_link || navigation.redirect) return NavigationChoice::Load;
    const Url& target = navigation.target;
    bool web = target.scheme == "http" || target.scheme == "https";
    // Everything else (the application's own scheme, about:, data:, blob:) is the engine's to load.
    if (!web && target.scheme != "mailto" && target.scheme != "tel") return NavigationChoice::Load;
    if (belongs_to_site(target, scope)) return NavigationChoice::Load;
    if (navigation.from && is_internal_address(target, *navigation.from, scope)) return NavigationChoice::Load;
    if (web && is_signin_address(target)) return NavigationChoice::Load;
    return NavigationChoice::OpenExternally;
}

}  // namespace tarn
