#include "util/url.hpp"

#include <glib.h>

#include <memory>

namespace tarn {
namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

std::string_view trim_controls_and_spaces(std::string_view text) {
    auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
    return text;
}

std::string lower(std::string text) {
    for (auto& c : text) c = g_ascii_tolower(c);
    return text;
}

constexpr GUriFlags kParseFlags =
    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_PARSE_RELAXED);

std::expected<Url, std::string> from_guri(GUri* uri) {
    Url url;
    url.scheme = lower(g_uri_get_scheme(uri));
    if (const char* host = g_uri_get_host(uri); host && *host) {
        url.host = lower(host);
        // GLib hands IPv6 literals back without brackets.
        if (url.host.find(':') != std::string::npos && url.host.front() != '[') url.host = "[" + url.host + "]";
    }
    int port = g_uri_get_port(uri);
    if (port >= 0 && port != default_port(url.scheme).value_or(-1)) url.port = port;
    url.path = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) url.query = query;
    if (const char* fragment = g_uri_get_fragment(uri)) url.fragment = fragment;
    bool special = default_port(url.scheme).has_value() || url.scheme == "file";
    if (special && url.path.empty()) url.path = "/";

    std::string text = url.scheme + ":";
    if (g_uri_get_host(uri) != nullptr) {
        text += "//";
        if (const char* user = g_uri_get_userinfo(uri); user && *user) {
            text += user;
            text += "@";
        }
        text += url.host;
        if (url.port) text += ":" + std::to_string(*url.port);
    }
    text += url.path;
    if (url.query) text += "?" + *url.query;
    if (url.fragment) text += "#" + *url.fragment;
    url.text = std::move(text);
    return url;
}

}  // namespace

std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string Url::origin() const {
    if (host.empty()) return "null";
    std::string text = scheme + "://" + host;
    if (port) text += ":" + std::to_string(*port);
    return text;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
    std::string trimmed(trim_controls_and_spaces(text));
    if (trimmed.empty()) return std::unexpected("empty URL");
    GError* raw_error = nullptr;
    UriPtr uri(g_uri_parse(trimmed.c_str(), kParseFlags, &raw_error));
    if (!uri) {
        std::string message = raw_error ? raw_error->message : "invalid URL";
        if (raw_error) g_error_free(raw_error);
        return std::unexpected(message);
    }
    return from_guri(uri.get());
}

std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference) {
    std::string trimmed(trim_controls_and_spaces(reference));
    GError* raw_error = nullptr;
    UriPtr base_uri(g_uri_parse(base.text.c_str(), kParseFlags, &raw_error));
    if (!base_uri) {
        std::string message = raw_error ? raw_error->message : "invalid base URL";
        if (raw_error) g_error_free(raw_error);
        return std::unexpected(message);
    }
    UriPtr uri(g_uri_parse_relative(base_uri.get(), trimmed.c_str(), kParseFlags, &raw_error));
    if (!uri) {
        std::string message = raw_error ? raw_error->message : "invalid URL";
        if (raw_error) g_error_free(raw_error);
        return std::unexpected(message);
    }
    return from_guri(uri.get());
}

}  // namespace tarn
