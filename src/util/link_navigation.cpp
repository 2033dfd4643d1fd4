/*
 * Decides whether a navigation loads in the window or is handed to the system. The checks form a
 * chain of reasons to load in place, and the first that holds ends it; only a target that passes
 * them all goes outside. The media test is one of these reasons and compares a lower-cased
 * extension with a fixed list.
 */
#include "util/link_navigation.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "util/signin_address.hpp"

namespace tarn {

bool is_previewable_media(const Url& url) {
    static constexpr std::string_view kExtensions[] = {
        "png",  "jpg", "jpeg", "gif", "webp", "svg", "bmp", "tiff", "tif", "avif", "heic", "heif", "mp4",
        "webm", "mov", "m4v",  "mkv", "avi",  "ogv", "mp3", "wav",  "ogg", "flac", "aac",  "m4a",
    };
    // As the page scripts take it: whatever follows the last dot of the whole path.
    auto dot = url.path.rfind('.');
    if (dot == std::string::npos) return false;
    // A path "/a/photo.JPG" gives "jpg", which is listed; "/v1.2/file" gives "2/file", which is
    // not. A path ending in a dot gives an empty extension and no match.
    std::string extension = url.path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

NavigationChoice decide_navigation(const PageNavigation& navigation, const SiteScope& scope,
                                   bool force_internal_navigation) {
    if (force_internal_navigation || !navigation.user_link || navigation.redirect || navigation.named_frame) {
        return NavigationChoice::Load;
    }
    const Url& target = navigation.target;
    bool web = target.scheme == "http" || target.scheme == "https";
    // Everything else (the application's own scheme, about:, data:, blob:) is the engine's to load.
    if (!web && target.scheme != "mailto" && target.scheme != "tel") return NavigationChoice::Load;
    if (belongs_to_site(target, scope)) return NavigationChoice::Load;
    if (navigation.from && is_internal_address(target, *navigation.from, scope)) return NavigationChoice::Load;
    // These two exceptions hold for web addresses only; a mail or telephone address that gets this
    // far is opened externally.
    if (web && (is_signin_address(target) || is_previewable_media(target))) return NavigationChoice::Load;
    return NavigationChoice::OpenExternally;
}

}  // namespace tarn
