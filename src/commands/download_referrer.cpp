/*
 * Works out the Referer in two steps: first_referrer_source accepts or drops the page's claimed
 * address when the download starts, and referrer_for reduces the accepted address to what one
 * target may see. Since the second depends on the target, it has to be asked again for each new
 * address.
 */
#include "commands/download_referrer.hpp"

namespace tarn {
namespace {

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

// An address without a host matches nothing, not even itself.
bool same_origin(const Url& a, const Url& b) {
    return !a.host.empty() && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

std::optional<std::string> first_referrer_source(const std::optional<std::string>& page_url,
                                                 const std::optional<std::string>& current_url) {
    if (!page_url || !current_url) return std::nullopt;
    auto page = parse_url(*page_url);
    auto current = parse_url(*current_url);
    if (!page || !current || !is_web(*current) || !same_origin(*page, *current)) return std::nullopt;
    return page->text;
}

std::optional<std::string> referrer_for(const std::optional<std::string>& source, const Url& target) {
    if (!source) return std::nullopt;
    auto referrer = parse_url(*source);
    if (!referrer || !is_web(*referrer) || referrer->host.empty() || !is_web(target)) return std::nullopt;
    // Built from the parts, which leaves out user name, password and fragment.
    std::string origin = referrer->origin();
    if (same_origin(*referrer, target)) {
        std::string full = origin + referrer->path;
        if (referrer->query) full += "?" + *referrer->query;
        return full;
    }
    // A step down to http cannot have passed the same-origin test above, which compares schemes.
    if (referrer->scheme == "https" && target.scheme == "http") return std::nullopt;
    return origin + "/";
}

}  // namespace tarn
