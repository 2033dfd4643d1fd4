/*
 * Finds the embedded asset for a request path and picks the content type to send from a path's
 * extension. The two functions share no state and neither reports an error: a failed lookup gives
 * null, an unlisted extension a generic binary type.
 */
#include "detail/asset_lookup.hpp"

#include <filesystem>
#include <utility>

namespace veld::detail {

const std::pair<const std::string, std::string>* find_asset(const std::map<std::string, std::string>& assets,
                                                            const std::string& path) {
    const std::string key = path.empty() ? std::string("/") : path;
    auto asset = assets.find(key);
    // An empty path became "/", so back() has a character to read. "/docs/" is retried as
    // "/docs/index.html", but "/docs" is not retried. The result points into the caller's map and
    // lasts only as long as that entry.
    if (asset == assets.end() && key.back() == '/') {
        static const std::string kIndex = "index.html";
        asset = assets.find(key + kIndex);
    }
    return asset == assets.end() ? nullptr : &*asset;
}

std::string mime_type_for(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},      {".htm", "text/html"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},          {".json", "application/json"},
        {".svg", "image/svg+xml"},   {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".webp", "image/webp"},
        {".ico", "image/x-icon"},    {".wasm", "application/wasm"}, {".txt", "text/plain"},
        {".woff2", "font/woff2"},    {".woff", "font/woff"},
    };
    // Only the last extension counts, dot included: "app.min.JS" gives ".JS", lowered to ".js" to
    // match the table.
    std::string extension = std::filesystem::path(path).extension().string();
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [ending, type] : types) {
        if (extension == ending) return type;
    }
    return "application/octet-stream";
}

}  // namespace veld::detail
