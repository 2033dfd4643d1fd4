/*
 * Fills in the names a site's package lacks and writes them into the identity JSON. The product
 * name is settled first because the program name is made from it, while the identifier depends on
 * the host alone.
 */
#include "packaging/site_package.hpp"

#include "packaging/names.hpp"
#include "packaging/site_names.hpp"
#include "util/strict_json.hpp"

namespace tarn::packaging {

veld::Result<Names> complete_names(const Names& given, const std::optional<std::string>& site_name,
                                   const Url& address) {
    Names names = given;
    std::string host = address.host;
    if (host.starts_with("www.")) host.erase(0, 4);
    if (!names.product_name) names.product_name = site_name ? *site_name : host;
    if (auto checked = checked_display_name(*names.product_name); !checked) {
        return veld::error(checked.error() + "; give --name");
    }
    if (!names.identifier) {
        auto derived = identifier_for_host(host, "app");
        if (!derived)
            return veld::error("no identifier can be made from " + address.host + ": " + derived.error() +
                               "; give --identifier");
        names.identifier = *derived;
    }
    if (!names.program_name) {
        const std::string first_label = host.substr(0, host.find('.'));
        // A product name without ASCII letters or digits falls back to the first host label:
        // "example" for example.com.
        auto derived = program_name_for(*names.product_name, first_label.empty() ? "webapp" : first_label);
        // Second attempt, for when the name from the product name or label is refused: an empty
        // product name makes the fallback "webapp" the result.
        if (!derived) derived = program_name_for("", "webapp");
        if (!derived) return veld::error(derived.error() + "; give --program-name");
        names.program_name = *derived;
    }
    return names;
}

veld::Result<std::string> identity_with_names(std::string_view identity_text, const Names& names) {
    auto identity = json::parse_strict(identity_text);
    if (!identity) return veld::error("the identity cannot be read: " + identity.error());
    if (!identity->is_object()) return veld::error("the identity is not a JSON object");
    // Assigning replaces a key already there; names that are unset leave the identity's own value,
    // and other keys stay.
    if (names.product_name) (*identity)["productName"] = *names.product_name;
    if (names.identifier) (*identity)["identifier"] = *names.identifier;
    if (names.program_name) (*identity)["mainBinaryName"] = *names.program_name;
    return identity->dump(2);
}

}  // namespace tarn::packaging
