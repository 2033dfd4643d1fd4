#include "detail/access.hpp"

#include <algorithm>

#include "veld/url.hpp"
#include "veld/url_pattern.hpp"

namespace veld::detail {
namespace {

// Services whose permissions the shell names under "core:".
constexpr std::string_view kCoreServices[] = {"app",       "event", "image",   "menu",  "path",
                                              "resources", "tray",  "webview", "window"};

bool is_name(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string dashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether the set applies to this page: a page the shell serves itself for sets that cover local
// pages, or a remote URL matching one of the set's patterns.
bool applies_to_page(const Capability& capability, const Url& url, bool local) {
    if (local) return capability.local;
    for (const auto& text : capability.remote_urls) {
        auto pattern = UrlPattern::parse(text);
        if (pattern && pattern->matches(url)) return true;
    }
    return false;
}

}  // namespace

std::string permission_for_command(std::string_view command, bool allow) {
    std::string_view kind = allow ? "allow-" : "deny-";
    if (command.starts_with("plugin:")) {
        std::string_view rest = command.substr(7);
        std::size_t bar = rest.find('|');
        if (bar == std::string_view::npos) return "";
        std::string_view service = rest.substr(0, bar);
        std::string_view name = rest.substr(bar + 1);
        if (!is_name(service) || !is_name(name)) return "";
        bool core = std::find(std::begin(kCoreServices), std::end(kCoreServices), service) != std::end(kCoreServices);
        return (core ? "core:" : "") + std::string(service) + ":" + std::string(kind) + dashed(name);
    }
    if (!is_name(command)) return "";
    return std::string(kind) + dashed(command);
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point: linear enough for labels, no recursion.
    std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool command_allowed(const std::vector<Capability>& capabilities, const AccessRequest& request,
                     std::string_view local_origin) {
    std::string allow = permission_for_command(request.command, true);
    if (allow.empty()) return false;
    std::string deny = permission_for_command(request.command, false);
    // An opaque origin (sandboxed frames, data: documents) is nobody's page.
    if (request.origin.empty() || request.origin == "null") return false;
    auto url = Url::parse(request.url);
    if (!url) return false;
    // The engine's origin for the frame must be the origin of the URL it reports: anything else
    // (about:blank or srcdoc documents inheriting an origin) is not a page of a set. Nor is a blob:
    // document, whose origin is that of the page that made it: sets name pages by their own URLs.
    if (url->scheme == "blob" || url->origin() != request.origin) return false;
    bool local = url->origin() == local_origin;

    bool granted = false;
    for (const auto& capability : capabilities) {
        bool label_ok = std::any_of(capability.webviews.begin(), capability.webviews.end(),
                                    [&](const std::string& pattern) { return label_matches(pattern, request.label); });
        if (!label_ok || !applies_to_page(capability, *url, local)) continue;
        if (contains(capability.permissions, deny)) return false;
        if (contains(capability.permissions, allow)) granted = true;
    }
    return granted;
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace veld::detail
