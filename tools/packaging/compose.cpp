/*
 * Settles the configuration, icon and identity texts that a package embeds, each by falling from
 * what the user gave to what the site says to the default files. The configuration is merged in
 * layers, with later changes applied over earlier ones. The identity may take its names from the
 * address in the configuration text it is handed, so that text has to be composed before it. Each
 * function returns the first error it meets.
 */
#include "packaging/compose.hpp"

#include <span>

#include "packaging/files.hpp"
#include "packaging/icons.hpp"
#include "packaging/site_package.hpp"
#include "util/config.hpp"
#include "util/strict_json.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

namespace {

// The match is case-sensitive, and text with another beginning is taken as a file path.
bool is_address(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

// The eight signature bytes contain no zero, so the literal is compared in full.
bool is_png(const std::string& data) { return data.starts_with("\x89PNG\r\n\x1a\n"); }

}  // namespace

veld::Result<std::string> compose_config(const Request& request, const fs::path& defaults, const Site* site) {
    const bool from_address = static_cast<bool>(request.address);
    auto defaults_text = read_file(defaults / "tarn.json");
    if (!defaults_text) return veld::error(defaults_text.error());
    auto default_config = tarn::json::parse_strict(*defaults_text);
    if (!default_config) return veld::error(defaults.string() + "/tarn.json cannot be read: " + default_config.error());
    tarn::json::Json partial = tarn::json::Json::object();
    if (request.options.count("config")) {
        auto text = read_file(request.options.at("config"));
        if (!text) return veld::error(text.error());
        auto parsed = tarn::json::parse_strict(*text);
        if (!parsed || !parsed->is_object()) {
            // This covers valid JSON of another kind, such as [1], as well as text that does not
            // parse. An address rules it out, because the site's url then has to be written into
            // an object.
            if (!from_address && request.changes.empty()) return std::move(*text);
            return veld::error("--config " + request.options.at("config") + ": " +
                               (parsed ? "not a JSON object" : parsed.error()));
        }
        partial = std::move(*parsed);
    }
    tarn::json::Json config = completed_config(*default_config, partial);

    std::vector<Change> changes;
    if (site) {
        // Looks in partial, not in the merged config, to tell what the user wrote from what the
        // defaults filled in. The tests run left to right: front() needs a non-empty array. A key
        // set in a later window does not count.
        const auto window_key = [&](const char* key) {
            auto windows = partial.find("windows");
            return windows != partial.end() && windows->is_array() && !windows->empty() &&
                   windows->front().is_object() && windows->front().contains(key);
        };
        const auto site_change = [&](const char* key, tarn::json::Json value) {
            changes.push_back(Change{"the site", find_setting(key), std::nullopt, std::move(value)});
        };
        // The address wins over a url in --config, while the two settings below give way to a
        // value the user wrote there.
        site_change("url", site->start_url.text);
        site_change("url_type", "web");
        if (site->internal_url_regex && !window_key("internal_url_regex")) {
            site_change("internal_url_regex", *site->internal_url_regex);
        }
        if (site->fullscreen && !window_key("fullscreen")) site_change("fullscreen", true);
    }
    // The user's changes come after the site's, so where both set the same key the user's is
    // applied last.
    changes.insert(changes.end(), request.changes.begin(), request.changes.end());
    for (const Change& change : changes) {
        if (auto applied = apply_change(config, change); !applied) return veld::error(applied.error());
    }
    return config.dump(2);
}

veld::Result<std::string> compose_icon(const Request& request, const fs::path& defaults, const Site* site,
                                       const std::string& user_agent, const std::string& proxy_url) {
    // The user agent and proxy matter for an --icon address alone; the other sources are returned
    // without a fetch here.
    if (!request.options.count("icon")) {
        if (site && site->icon) return *site->icon;
        return read_file(defaults / "png" / "lumetra_256.ico");
    }
    const std::string& given = request.options.at("icon");
    if (is_address(given)) {
        auto url = tarn::parse_url(given);
        if (!url) return veld::error("--icon \"" + given + "\" is not an address: " + url.error());
        return fetch_icon(*url, user_agent, proxy_url);
    }
    auto icon = read_file(given);
    if (!icon) return veld::error("--icon: " + icon.error());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon->data());
    // The kind is told from the content, not the file name: PNG bytes in a file called icon.jpg
    // are kept unchanged.
    if (is_png(*icon) || is_ico(std::span<const std::uint8_t>(bytes, icon->size()))) return icon;
    auto converted = icon_file_for(*icon);
    if (!converted) return veld::error("--icon " + given + " cannot be drawn: " + converted.error());
    return converted;
}

veld::Result<std::string> compose_identity(const Request& request, const fs::path& defaults, const Site* site,
                                           const std::string& config_text) {
    const bool given_identity = request.options.count("identity");
    auto text = read_file(given_identity ? fs::path(request.options.at("identity")) : defaults / "veld.conf.json");
    if (!text) return veld::error(text.error());
    Names names;
    if (request.options.count("name")) names.product_name = request.options.at("name");
    if (request.options.count("identifier")) names.identifier = request.options.at("identifier");
    if (request.options.count("program-name")) names.program_name = request.options.at("program-name");
    // A program name alone does not lead here: the default identity then keeps its own product
    // name and identifier. With --identity, nothing is derived and the names given are simply put
    // into that text.
    if (!given_identity && (request.address || names.product_name || names.identifier)) {
        // The names are the site's: derived from the address, or from the configured one.
        std::optional<tarn::Url> address = request.address;
        if (!address) {
            auto config = tarn::read_tarn_config(config_text);
            // An unreadable config, a missing window or a url that does not parse leaves the
            // address empty, and the check below reports them all in the same way.
            const tarn::WindowConfig* window = config ? tarn::first_window_config(*config) : nullptr;
            if (window) {
                if (auto parsed = tarn::parse_url(window->url)) address = *parsed;
            }
        }
        if (!address || address->host.empty()) {
            return veld::error("the configured address has no host to name the app by; give --identity");
        }
        auto completed = complete_names(names, site ? site->name : std::nullopt, *address);
        if (!completed) return veld::error(completed.error());
        names = *completed;
    }
    // With no name to put in, the identity text is returned byte for byte.
    if (!names.product_name && !names.identifier && !names.program_name) return text;
    return identity_with_names(*text, names);
}

}  // namespace tarn::packaging
