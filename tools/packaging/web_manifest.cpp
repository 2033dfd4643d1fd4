/*
 * Turns manifest text into a WebManifest and, once the text has parsed as a JSON object, falls
 * back or leaves a member out instead of failing. start_url is settled first, because the default
 * scope is its folder and a declared scope must hold it. Icons and the display strings then follow
 * independently. Members pass through text_member, so a missing, mistyped, overlong or blank one
 * looks the same to the reader; only rejected start_url and scope values leave a warning.
 */
#include "packaging/web_manifest.hpp"

#include <nlohmann/json.hpp>

namespace tarn::packaging {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxText = 1024;

// Collapses runs of blanks and trims both ends: " My \n App " becomes "My App". The limit counts
// the raw bytes, before any blanks are removed.
std::optional<std::string> text_member(const Json& manifest, const char* key) {
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string()) return std::nullopt;
    const std::string& value = it->get_ref<const std::string&>();
    if (value.size() > kMaxText) return std::nullopt;
    std::string out;
    bool blank = false;
    for (char c : value) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // A blank is only remembered, and only once text has been written. The space goes out
            // with the next character, so leading and trailing blanks never reach the result.
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A purpose list that holds "any" (or says nothing): the picture as it is meant to be shown.
// "maskable" pictures carry a safe-zone margin for a mask, "monochrome" ones are a shape only.
bool shows_as_it_is(const Json& icon) {
    // "maskable any" passes and "maskable" alone does not. An empty or all-space list holds no
    // word and passes like a missing member.
    auto purpose = icon.find("purpose");
    if (purpose == icon.end() || !purpose->is_string()) return true;
    const std::string words = lowered(purpose->get<std::string>());
    std::size_t at = 0;
    bool any_word = false;
    while (at < words.size()) {
        // For the last word find gives npos, which min turns into the text's size, so the next
        // start lies past the end and the loop stops.
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        if (word == "any") return true;
        any_word = any_word || !word.empty();
        at = end + 1;
    }
    return !any_word;
}

// "/app/index.html" gives "/app/", and "/app/" stays as it is.
std::string folder_of(const Url& url) {
    const std::size_t slash = url.path.rfind('/');
    return slash == std::string::npos ? "/" : url.path.substr(0, slash + 1);
}

std::string escaped_for_expression(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.*+?()[]{}|").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// A plain text prefix: the scope "/app" holds "/apple" too, while "/app/" does not.
bool within_scope(const Url& url, const Url& scope) {
    return url.origin() == scope.origin() && url.path.starts_with(scope.path);
}

// Anchored at the start only, so every address that continues the scope matches. Escaping keeps a
// "." in the host from matching any character.
std::optional<std::string> scope_expression(const Url& scope) {
    if (scope.path.empty() || scope.path == "/") return std::nullopt;
    return "^" + escaped_for_expression(scope.origin() + scope.path);
}

veld::Result<WebManifest> read_web_manifest(std::string_view text, const Url& manifest_url, const Url& document_url) {
    // The false argument turns exceptions off; bad text comes back as a discarded value instead.
    Json manifest = Json::parse(text, nullptr, false);
    if (manifest.is_discarded()) return veld::error("is not JSON");
    if (!manifest.is_object()) return veld::error("is not a JSON object");

    WebManifest read;
    read.name = text_member(manifest, "name");
    if (!read.name) read.name = text_member(manifest, "short_name");

    read.start_url = document_url;
    read.start_url.fragment.reset();
    read.start_url.text = read.start_url.serialize();
    if (auto start = text_member(manifest, "start_url")) {
        auto resolved = resolve_url(manifest_url, *start);
        if (!resolved) {
            read.warnings.push_back("start_url \"" + *start + "\" is not an address; the page's address is used");
        } else if (resolved->origin() != document_url.origin()) {
            read.warnings.push_back("start_url " + resolved->text +
                                    " is on another origin; the page's address is used");
        } else {
            read.start_url = *resolved;
        }
    }

    // Built from the final start_url, whether declared or the page's own.
    auto default_scope = resolve_url(read.start_url, folder_of(read.start_url));
    read.scope = default_scope ? *default_scope : read.start_url;
    if (auto scope = text_member(manifest, "scope")) {
        auto resolved = resolve_url(manifest_url, *scope);
        if (resolved) {
            resolved->query.reset();
            resolved->fragment.reset();
            resolved->text = resolved->serialize();
        }
        if (!resolved) {
            // start_url is on the page's origin by now, so this test also refuses a scope on a
            // foreign origin.
            read.warnings.push_back("scope \"" + *scope + "\" is not an address; start_url's folder is used");
        } else if (!within_scope(read.start_url, *resolved)) {
            read.warnings.push_back("scope " + resolved->text + " does not hold start_url; start_url's folder is used");
        } else {
            read.scope = *resolved;
        }
    }

    if (auto icons = manifest.find("icons"); icons != manifest.end() && icons->is_array()) {
        for (const Json& icon : *icons) {
            // Counts accepted icons, so skipped entries do not use up the limit.
            if (read.icons.size() >= kMaxManifestIcons) break;
            if (!icon.is_object() || !shows_as_it_is(icon)) continue;
            auto src = text_member(icon, "src");
            if (!src) continue;
            auto resolved = resolve_url(manifest_url, *src);
            if (!resolved) continue;
            IconCandidate candidate;
            candidate.url = resolved->text;
            if (auto sizes = text_member(icon, "sizes")) candidate.sizes = parse_icon_sizes(*sizes, candidate.any_size);
            if (auto type = text_member(icon, "type")) candidate.type = lowered(*type);
            read.icons.push_back(std::move(candidate));
        }
    }

    // Lowered but not compared with the known modes here.
    if (auto display = text_member(manifest, "display")) read.display = lowered(*display);
    read.theme_color = text_member(manifest, "theme_color");
    read.background_color = text_member(manifest, "background_color");
    return read;
}

}  // namespace tarn::packaging
