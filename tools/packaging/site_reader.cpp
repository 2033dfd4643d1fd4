/*
 * Reads a site in a fixed order: the page, its manifest if it links one, then the icons. Each step
 * works from the address where the page ended after redirects, not the one requested. What the
 * manifest says goes first, and the page's own title and icon links fill the gaps. Icon candidates
 * are tried from best to worst until one can be drawn, and the pictures found are joined into a
 * single ICO. Problems that leave a usable result become warnings; the others end the reading with
 * an error.
 */
#include "packaging/site_reader.hpp"

#include <algorithm>
#include <span>

#include "commands/download_http.hpp"
#include "packaging/fetch.hpp"
#include "packaging/html_head.hpp"
#include "packaging/icon_choice.hpp"
#include "packaging/icons.hpp"
#include "packaging/names.hpp"
#include "packaging/site_names.hpp"
#include "packaging/web_manifest.hpp"

namespace tarn::packaging {
namespace {

// What of the page is read: its head comes first, and what follows is not needed.
constexpr std::size_t kMaxPage = 1024 * 1024;
constexpr std::size_t kMaxManifest = 256 * 1024;
constexpr std::size_t kMaxIcon = 2 * 1024 * 1024;
// Icons fetched for the best picture (the next one when one is broken), and besides it for sizes
// of their own.
constexpr std::size_t kMaxIconTries = 6;
constexpr std::size_t kMaxExtraIcons = 3;

// The span points into `text`, which has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Holds a reference, so the SiteRequest has to live as long as this object.
struct Fetching {
    const SiteRequest& request;

    // The body of a 2xx answer; `what` names the resource in errors ("the manifest").
    veld::Result<Fetched> get(const Url& url, std::size_t max_bytes, const std::string& what,
                              bool keep_start = false) const {
        auto fetched = fetch(url, request.user_agent, request.proxy_url, FetchLimits{max_bytes, keep_start});
        if (!fetched) return veld::error(what.empty() ? fetched.error() : what + ": " + fetched.error());
        // Without this test the body of a 404 page would be parsed as a manifest or an icon. The
        // message names the last address, the one that gave the answer.
        if (fetched->status < 200 || fetched->status > 299) {
            return veld::error((what.empty() ? "" : what + " ") + fetched->addresses.back() + " answers " +
                               http_status_text(fetched->status));
        }
        return fetched;
    }
};

bool is_html(const Fetched& page) {
    if (page.content_type) return *page.content_type == "text/html" || *page.content_type == "application/xhtml+xml";
    // Without a type, what a browser would sniff as HTML: markup first.
    const std::size_t first = page.body.find_first_not_of(" \t\r\n\xef\xbb\xbf");
    // Skips blanks and the bytes of a UTF-8 byte order mark, then wants "<" as the first real
    // character; an empty body is not HTML.
    return first != std::string::npos && page.body[first] == '<';
}

std::vector<IconCandidate> page_icons(const PageHead& head, const Url& base) {
    std::vector<IconCandidate> icons;
    for (const LinkTag& link : head.links) {
        const bool icon = std::find(link.rel.begin(), link.rel.end(), "icon") != link.rel.end();
        const bool touch = std::find_if(link.rel.begin(), link.rel.end(), [](const std::string& rel) {
                               return rel == "apple-touch-icon" || rel == "apple-touch-icon-precomposed";
                           }) != link.rel.end();
        if (!icon && !touch) continue;
        // Relative links are resolved here. Those that end on another scheme, such as data:, are
        // dropped because the icons are fetched over HTTP.
        auto url = resolve_url(base, link.href);
        if (!url || (url->scheme != "http" && url->scheme != "https")) continue;
        IconCandidate candidate;
        candidate.url = url->text;
        candidate.sizes = parse_icon_sizes(link.sizes, candidate.any_size);
        candidate.type = link.type;
        // The touch icon's size is the platform's, 180 pixels, when the page does not say.
        if (touch && candidate.sizes.empty()) candidate.sizes.push_back(180);
        icons.push_back(std::move(candidate));
    }
    return icons;
}

// A successful outcome without an icon means that the site declared none and /favicon.ico could
// not be fetched.
struct IconOutcome {
    std::optional<std::string> icon;
    std::vector<std::string> warnings;
};

// The best candidate that can be drawn, and pictures of their own sizes from the others.
veld::Result<IconOutcome> choose_icon(const Fetching& fetching, const std::vector<IconCandidate>& declared,
                                      const Url& favicon) {
    std::vector<IconCandidate> ranked = rank_icons(declared);
    if (std::none_of(ranked.begin(), ranked.end(), [&](const IconCandidate& c) { return c.url == favicon.text; })) {
        // /favicon.ico goes last, as a final resort, unless the site already lists it. It counts
        // towards kMaxIconTries, so it is not reached when six candidates rank ahead of it.
        ranked.push_back(IconCandidate{favicon.text, {}, false, ""});
    }
    IconOutcome outcome;
    std::optional<std::string> first_failure;
    std::vector<veld::Image> pictures;
    // Points into `ranked`, which must not grow or be reordered once this is set.
    const IconCandidate* chosen = nullptr;
    for (std::size_t i = 0; i < ranked.size() && i < kMaxIconTries && !chosen; ++i) {
        const IconCandidate& candidate = ranked[i];
        auto url = parse_url(candidate.url);
        const bool fallback = candidate.url == favicon.text && declared.empty();
        if (!url) continue;
        auto fetched = fetching.get(*url, kMaxIcon, "the icon");
        // Starts as an error so that a failed fetch also leaves no pictures; its empty text is not
        // shown, since the fetch error is reported in that case.
        veld::Result<std::vector<veld::Image>> read = veld::error("");
        if (fetched) {
            read = icon_pictures(bytes_of(fetched->body));
            if (!read) read = veld::error("the icon " + candidate.url + " cannot be drawn: " + read.error());
        }
        if (fetched && read) {
            pictures = std::move(*read);
            chosen = &candidate;
            break;
        }
        const std::string why = fetched ? read.error() : fetched.error();
        // No icon declared and no /favicon.ico: the site has none, which is not an error.
        if (fallback && !fetched && !first_failure) {
            // Reached when /favicon.ico is the sole candidate and fetching it failed, for example
            // with a 404. One that arrives but cannot be drawn goes on to the error after the loop
            // instead.
            outcome.warnings.push_back("the site has no icon (" + why + "); the default icon is used");
            return outcome;
        }
        // The first failure belongs to the best-ranked icon tried, so that is the one reported if
        // none works.
        if (!first_failure) first_failure = why;
        outcome.warnings.push_back(why + "; the next icon is tried");
    }
    if (!chosen) {
        return veld::error(first_failure.value_or("no icon") + " (no other icon of the site could be drawn)");
    }
    const std::vector<int> sizes(kIconSizes.begin(), kIconSizes.end());
    // The chosen icon already suffices, so a failure from here on costs a warning and not the
    // whole icon. Each extra has to carry a size, because sizes.front() is read below.
    for (const IconCandidate& extra : exact_size_icons(ranked, *chosen, sizes, kMaxExtraIcons)) {
        auto url = parse_url(extra.url);
        if (!url) continue;
        auto fetched = fetching.get(*url, kMaxIcon, "the icon");
        auto read = fetched ? icon_pictures(bytes_of(fetched->body))
                            : veld::Result<std::vector<veld::Image>>(veld::error(fetched.error()));
        // An extra is used if it holds a single picture whose longer side is exactly the declared
        // size: one declared as 48 pixels that turns out to be 64 is left out.
        if (!read || read->size() != 1 || std::max(read->front().width, read->front().height) != extra.sizes.front()) {
            outcome.warnings.push_back("the " + std::to_string(extra.sizes.front()) + " pixel icon " + extra.url +
                                       " is left out: " + (read ? "it is not of that size" : read.error()));
            continue;
        }
        pictures.push_back(std::move(read->front()));
    }
    // `pictures` now holds those of the chosen icon first, then the extras.
    auto drawn = hicolor_from_pictures(pictures);
    if (!drawn) return veld::error("the icon " + chosen->url + ": " + drawn.error());
    const auto ico = ico_from_pngs(*drawn);
    outcome.icon = std::string(ico.begin(), ico.end());
    return outcome;
}

}  // namespace

veld::Result<std::string> icon_file_for(const std::string& icon) {
    auto pictures = icon_pictures(bytes_of(icon));
    if (!pictures) return veld::error(pictures.error());
    auto drawn = hicolor_from_pictures(*pictures);
    if (!drawn) return veld::error(drawn.error());
    const auto ico = ico_from_pngs(*drawn);
    return std::string(ico.begin(), ico.end());
}

veld::Result<std::string> fetch_icon(const Url& url, const std::string& user_agent, const std::string& proxy_url) {
    // A named variable, because Fetching keeps a reference to it. want_icon is not read on this
    // path.
    SiteRequest request{url, true, user_agent, proxy_url};
    auto fetched = Fetching{request}.get(url, kMaxIcon, "--icon");
    if (!fetched) return veld::error(fetched.error());
    auto icon = icon_file_for(fetched->body);
    if (!icon) return veld::error("--icon " + url.text + " cannot be drawn: " + icon.error());
    return icon;
}

veld::Result<Site> read_site(const SiteRequest& request) {
    const Fetching fetching{request};
    // With no resource name given, errors about the page begin with the address or the fetch error
    // itself. This is the one request that sets keep_start, as the head at the beginning is
    // enough.
    auto page = fetching.get(request.address, kMaxPage, "", true);
    if (!page) return veld::error(page.error());
    auto document = parse_url(page->addresses.back());
    if (!document) return veld::error("the address ends at " + page->addresses.back() + ", which cannot be read");
    if (!is_html(*page)) {
        return veld::error(document->text + " is not an HTML page (it is " + page->content_type.value_or("unknown") +
                           ")");
    }
    const PageHead head = read_page_head(page->body);
    Url base = *document;
    if (head.base_href) {
        // A base that cannot be resolved is ignored and the document's address stays. The base
        // applies to the manifest link and the page's icon links, while /favicon.ico and the
        // manifest's own addresses do not use it.
        if (auto resolved = resolve_url(*document, *head.base_href)) base = *resolved;
    }

    Site site;
    site.start_url = *document;
    site.start_url.fragment.reset();
    // `text` is stored apart from the parsed fields, so it has to be rebuilt after the fragment is
    // removed.
    site.start_url.text = site.start_url.serialize();
    std::vector<IconCandidate> declared;

    auto manifest_link = std::find_if(head.links.begin(), head.links.end(), [](const LinkTag& link) {
        return std::find(link.rel.begin(), link.rel.end(), "manifest") != link.rel.end();
    });
    if (manifest_link != head.links.end()) {
        auto manifest_url = resolve_url(base, manifest_link->href);
        if (!manifest_url) {
            return veld::error("the manifest address \"" + printable(manifest_link->href) + "\" of " + document->text +
                               " cannot be read");
        }
        auto fetched = fetching.get(*manifest_url, kMaxManifest, "the manifest");
        // A manifest that is linked but fails to load stops the reading; the page's title and
        // icons are not used in its place.
        if (!fetched) return veld::error(fetched.error());
        auto manifest = read_web_manifest(fetched->body, *manifest_url, *document);
        if (!manifest) return veld::error("the manifest " + manifest_url->text + " " + manifest.error());
        for (auto& warning : manifest->warnings) site.warnings.push_back("the manifest's " + warning);
        // This can come back empty when the manifest's name is unusable, and the title is then
        // tried below.
        if (manifest->name) site.name = product_name_from_site(*manifest->name);
        // Replaces the default set from the document above.
        site.start_url = manifest->start_url;
        site.internal_url_regex = scope_expression(manifest->scope);
        site.fullscreen = manifest->display == "fullscreen";
        declared = std::move(manifest->icons);
    }
    if (!site.name && head.title) site.name = product_name_from_site(*head.title);
    // Page icons count when the manifest lists none or there is no manifest; the two lists are not
    // mixed.
    if (declared.empty()) declared = page_icons(head, base);

    if (request.want_icon) {
        auto favicon = resolve_url(*document, "/favicon.ico");
        if (!favicon) return veld::error("no /favicon.ico address for " + document->text);
        auto icon = choose_icon(fetching, declared, *favicon);
        if (!icon) return veld::error(icon.error());
        site.icon = std::move(icon->icon);
        for (auto& warning : icon->warnings) site.warnings.push_back(std::move(warning));
    }
    return site;
}

}  // namespace tarn::packaging
