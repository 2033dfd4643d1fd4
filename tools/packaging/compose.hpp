#pragma once
// What a packaging run embeds, composed from what was asked for: the configuration (the defaults,
// a partial --config, what the site says, the settings given), the identity (given, or with the
// site's names) and the icon (given as a file or an address, the site's, or the default).
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packaging/settings.hpp"
#include "packaging/site_reader.hpp"
#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

// What the command line asks for.
struct Request {
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    std::optional<tarn::Url> address;
    std::vector<Change> changes;  // settings, in the order given
};

// The configuration to embed: the defaults completed with --config, what the site says, and the
// settings given. A --config that is not JSON is embedded as it stands when nothing is to change
// in it, so that the program says at start what is wrong with it, as it would for any text.
veld::Result<std::string> compose_config(const Request& request, const std::filesystem::path& defaults,
                                         const Site* site);

// The icon to embed: --icon (a file or an address), else the site's, else the default one. A PNG
// or ICO is embedded as it is; any other kind becomes an ICO, the form the program reads itself.
veld::Result<std::string> compose_icon(const Request& request, const std::filesystem::path& defaults, const Site* site,
                                       const std::string& user_agent, const std::string& proxy_url);

// The identity: --identity (or the default one) with the names given or, for a site packed from
// its address, derived from it.
veld::Result<std::string> compose_identity(const Request& request, const std::filesystem::path& defaults,
                                           const Site* site, const std::string& config_text);

}  // namespace tarn::packaging
