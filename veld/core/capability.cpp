/*
 * Reads a permission set from JSON text into a Capability. Parsing stops at the first wrong value
 * and returns its error, so a caller gets a whole Capability or none. Only `identifier` is
 * required; a missing list comes out empty.
 */
#include "veld/capability.hpp"

#include <nlohmann/json.hpp>

namespace veld {
namespace {

using Json = nlohmann::json;

// A missing key is an empty list, not an error, while a value that is not an array, null included,
// is refused.
Result<std::vector<std::string>> string_list(const Json& object, const char* key) {
    std::vector<std::string> list;
    auto it = object.find(key);
    if (it == object.end()) return list;
    if (!it->is_array()) return error(std::string("`") + key + "` must be an array");
    for (const auto& item : *it) {
        // An entry may be a plain string or an object with a string `identifier`, of which only
        // that name is kept: ["a", {"identifier": "b"}] gives "a", "b". contains() must come
        // first, since indexing a const object needs the key to exist.
        if (item.is_string()) {
            list.push_back(item.get<std::string>());
        } else if (item.is_object() && item.contains("identifier") && item["identifier"].is_string()) {
            list.push_back(item["identifier"].get<std::string>());
        } else {
            return error(std::string("`") + key + "` must hold strings");
        }
    }
    return list;
}

}  // namespace

Result<Capability> parse_capability(std::string_view text) {
    Json top;
    try {
        top = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& failure) {
        return error(failure.what());
    }
    if (!top.is_object()) return error("a permission set must be an object");
    Capability capability;
    auto identifier = top.find("identifier");
    if (identifier == top.end() || !identifier->is_string()) return error("missing field `identifier`");
    capability.identifier = identifier->get<std::string>();
    // A description of another type is ignored rather than refused, unlike the fields below.
    if (auto description = top.find("description"); description != top.end() && description->is_string()) {
        capability.description = description->get<std::string>();
    }
    auto webviews = string_list(top, "webviews");
    if (!webviews) return error(webviews.error());
    capability.webviews = std::move(*webviews);
    auto windows = string_list(top, "windows");
    if (!windows) return error(windows.error());
    // Windows join the same list after the webviews, so the result no longer tells which key a
    // label came from. A label under both appears twice.
    capability.webviews.insert(capability.webviews.end(), windows->begin(), windows->end());
    auto permissions = string_list(top, "permissions");
    if (!permissions) return error(permissions.error());
    capability.permissions = std::move(*permissions);
    if (auto remote = top.find("remote"); remote != top.end()) {
        if (!remote->is_object()) return error("`remote` must be an object");
        auto urls = string_list(*remote, "urls");
        if (!urls) return error(urls.error());
        capability.remote_urls = std::move(*urls);
    }
    // Without the key, the member keeps the default the Capability was created with.
    if (auto local = top.find("local"); local != top.end()) {
        if (!local->is_boolean()) return error("`local` must be a boolean");
        capability.local = local->get<bool>();
    }
    return capability;
}

}  // namespace veld
