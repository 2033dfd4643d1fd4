/*
 * Reads the program's identity from JSON text, keeping the text itself beside the fields taken
 * from it. The first field of a wrong type ends the reading with an error. Only `identifier` must
 * be present and not empty; other fields stay unset or get a fallback.
 */
#include "veld/identity.hpp"

#include <nlohmann/json.hpp>

namespace veld {
namespace {

using Json = nlohmann::json;

// There are two layers to test: the Result fails on a wrong type, and the optional inside it is
// empty when the key is missing or null.
Result<std::optional<std::string>> optional_string(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return error(std::string("invalid type for `") + key + "`, expected a string");
    return it->get<std::string>();
}

}  // namespace

Result<Identity> read_identity(std::string_view text) {
    Json top;
    try {
        top = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& failure) {
        return error(failure.what());
    }
    if (!top.is_object()) return error("the identity must be an object");
    Identity identity;
    identity.text = std::string(text);
    auto product_name = optional_string(top, "productName");
    if (!product_name) return error(product_name.error());
    identity.product_name = *product_name;
    auto identifier = optional_string(top, "identifier");
    if (!identifier) return error(identifier.error());
    // The Result was checked above, so this tests the optional and then the string: missing, null
    // and "" give the same error.
    if (!*identifier || (*identifier)->empty()) return error("missing field `identifier`");
    identity.identifier = **identifier;
    auto version = optional_string(top, "version");
    if (!version) return error(version.error());
    identity.version = version->value_or("");
    auto binary = optional_string(top, "mainBinaryName");
    if (!binary) return error(binary.error());
    // Needs product_name set first. With no `mainBinaryName`, a product name of "Notes" gives
    // "Notes", and with neither the result is "app". An empty string counts as present and is
    // kept.
    identity.main_binary_name = binary->value_or(identity.product_name.value_or("app"));
    if (auto app = top.find("app"); app != top.end()) {
        if (!app->is_object()) return error("invalid type for `app`, expected an object");
        if (auto global = app->find("withGlobalVeld"); global != app->end()) {
            if (!global->is_boolean()) return error("invalid type for `app.withGlobalVeld`, expected a boolean");
            identity.with_global_veld = global->get<bool>();
        }
        // A `trayIcon` that is not an object is passed over, whereas an `id` of the wrong type
        // inside one is an error.
        if (auto tray = app->find("trayIcon"); tray != app->end() && tray->is_object()) {
            auto id = optional_string(*tray, "id");
            if (!id) return error(id.error());
            identity.tray_icon_id = *id;
        }
    }
    return identity;
}

}  // namespace veld
