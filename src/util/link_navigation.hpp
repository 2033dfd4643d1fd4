#pragma once
// The host's backstop for links the page scripts did not route: a link the user followed in the
// window to a foreign address goes to the system browser instead of replacing the application.
#include <optional>

#include "util/site_scope.hpp"
#include "util/url.hpp"

namespace tarn {

struct PageNavigation {
    Url target;
    std::optional<Url> from;   // the page being left, when it has an address
    bool user_link = false;    // the user clicked a link or pressed a key on it
    bool redirect = false;     // a server's answer sent the load here
    bool named_frame = false;  // the link names a frame of the page's own (target="preview")
};

enum class NavigationChoice { Load, OpenExternally };

// Loads in place unless the user followed a link (not a redirect: sign-in flows bounce through
// other sites) to a web, mail or telephone address that is neither internal to the site or to the
// page being left, nor a sign-in address, while navigation is not forced internal. The links the
// page scripts leave alone on purpose load too: one into a named frame of the page's layout, and a
// picture, film or sound (opened in the window as a preview).
NavigationChoice decide_navigation(const PageNavigation& navigation, const SiteScope& scope,
                                   bool force_internal_navigation);

// The address names a picture, film or sound file by its extension (the page scripts' list).
bool is_previewable_media(const Url& url);

}  // namespace tarn
