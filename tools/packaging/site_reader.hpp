#pragma once
// Packing from an address: what the site says about itself, read the way a browser installing it
// as an application does. The page, then its web app manifest for the name, start address, scope
// and icons; without one, the page's title and icon links, else /favicon.ico. Errors are one line
// that names what failed and where.
#include <optional>
#include <string>
#include <vector>

#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct SiteRequest {
    Url address;
    bool want_icon = true;
    std::string user_agent;
    std::string proxy_url;
};

struct Site {
    Url start_url;
    std::optional<std::string> name;
    std::optional<std::string> internal_url_regex;  // from the manifest's scope
    bool fullscreen = false;                        // the manifest's display is "fullscreen"
    std::optional<std::string> icon;                // an ICO of every icon size; none when the site has none
    std::vector<std::string> warnings;
};

veld::Result<Site> read_site(const SiteRequest& request);

// The icon at `url` made into the ICO the program embeds, for an --icon given as an address.
veld::Result<std::string> fetch_icon(const Url& url, const std::string& user_agent, const std::string& proxy_url);

// An icon file of any kind icon_pictures reads, as the ICO of every icon size.
veld::Result<std::string> icon_file_for(const std::string& icon);

}  // namespace tarn::packaging
