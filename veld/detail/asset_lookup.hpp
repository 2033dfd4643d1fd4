#pragma once
// The shell's own pages (veld://localhost/...): which embedded file answers a path, and its type.
#include <map>
#include <string>

namespace veld::detail {

// The asset at `path` ("/" and "/dir/" fall back to their "index.html"); null when there is none.
const std::pair<const std::string, std::string>* find_asset(const std::map<std::string, std::string>& assets,
                                                            const std::string& path);

// The media type a browser expects for the file's extension; "application/octet-stream" otherwise.
std::string mime_type_for(const std::string& path);

}  // namespace veld::detail
