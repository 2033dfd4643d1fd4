#pragma once
// The origin of the pages the shell serves from assets embedded at packaging time. Permission sets
// name it to grant "local" pages; every backend serves the assets under it.
#include <string>
#include <string_view>

namespace veld {

inline constexpr std::string_view kAssetScheme = "veld";
inline constexpr std::string_view kLocalOrigin = "veld://localhost";

// The address of an embedded asset ("index.html" or "/index.html").
inline std::string asset_url(std::string_view path) {
    std::string url(kLocalOrigin);
    if (path.empty() || path.front() != '/') url += '/';
    url += path;
    return url;
}

}  // namespace veld
