#pragma once
// A site's web app manifest, read for packaging: the members a desktop application can use, each
// processed as a browser installing the site would (addresses resolved against the manifest,
// start and scope kept on the page's origin, members of the wrong type ignored).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packaging/icon_choice.hpp"
#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

inline constexpr std::size_t kMaxManifestIcons = 32;

struct WebManifest {
    std::optional<std::string> name;     // name, else short_name; blanks collapsed
    Url start_url;                       // the page's address when start_url is missing or foreign
    Url scope;                           // start_url's folder when scope is missing or does not hold it
    std::vector<IconCandidate> icons;    // of purpose "any", addresses resolved
    std::optional<std::string> display;  // "fullscreen", "standalone", "minimal-ui" or "browser"
    std::optional<std::string> theme_color;
    std::optional<std::string> background_color;
    std::vector<std::string> warnings;  // members ignored, and why
};

// Reads the manifest text fetched from `manifest_url` for the page at `document_url`. Fails only
// when the text is not a JSON object.
veld::Result<WebManifest> read_web_manifest(std::string_view text, const Url& manifest_url, const Url& document_url);

// Whether `url` lies inside `scope`: same origin, and its path starts with the scope's path.
bool within_scope(const Url& url, const Url& scope);

// The internal-address rule for a scope, as a JavaScript regular expression tested against whole
// addresses; nothing when the scope is the whole origin, which the program's own rule (the site's
// host and its sibling hosts) already keeps inside.
std::optional<std::string> scope_expression(const Url& scope);

}  // namespace tarn::packaging
