/*
 * Turns the JSON a page sends into a parameter record, and an outcome back into JSON. Errors
 * travel as text inside std::expected, so the caller chooses how to answer. Reading the record
 * does not look at the id's length or characters: check_notification_id is a separate step that
 * the caller has to take.
 */
#include "commands/notification_rules.hpp"

namespace tarn {
namespace {

// The error text in check_notification_id spells out this limit, so the two change together.
constexpr std::size_t kMaxIdLength = 64;

// Plain ASCII ranges, so the locale has no say; each byte of a multi-byte UTF-8 letter is refused.
bool id_byte_allowed(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An empty string passes: only a missing field or another JSON type is an error.
std::expected<std::string, std::string> required_string(const veld::Json& params, const char* field) {
    auto it = params.find(field);
    if (it == params.end()) return std::unexpected(std::string("missing field `") + field + "`");
    if (!it->is_string()) {
        return std::unexpected(std::string("invalid type for field `") + field + "`: " + it->type_name() +
                               ", expected a string");
    }
    return it->get<std::string>();
}

}  // namespace

std::string page_notification_owner(std::string_view window_label) { return "page:" + std::string(window_label); }

veld::Json outcome_json(const NotificationOutcome& outcome) {
    return veld::Json{{"nativeClick", outcome.native_click}, {"suppressed", outcome.suppressed}};
}

std::expected<void, std::string> check_notification_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdLength) {
        return std::unexpected(std::string("Notification id must be 1-64 characters"));
    }
    for (char c : id) {
        if (!id_byte_allowed(static_cast<unsigned char>(c))) {
            return std::unexpected(std::string("Notification id must be alphanumeric, '-' or '_'"));
        }
    }
    return {};
}

std::expected<NotificationParams, std::string> read_notification_params(const veld::Json& params) {
    if (!params.is_object()) {
        return std::unexpected(std::string("invalid type: ") + params.type_name() + ", expected a map");
    }
    NotificationParams read;
    std::pair<const char*, std::string*> strings[] = {
        {"id", &read.id}, {"title", &read.title}, {"body", &read.body}, {"icon", &read.icon}};
    // The first bad field in this order ends the read: with both `title` and `icon` missing, the
    // error names `title`.
    for (auto& [field, target] : strings) {
        auto value = required_string(params, field);
        if (!value) return std::unexpected(value.error());
        *target = std::move(*value);
    }
    // Left out, `silent` keeps its default of false; a null is present but not a boolean, so it is
    // refused.
    if (auto silent = params.find("silent"); silent != params.end()) {
        if (!silent->is_boolean()) {
            return std::unexpected(std::string("invalid type for field `silent`: ") + silent->type_name() +
                                   ", expected a boolean");
        }
        read.silent = silent->get<bool>();
    }
    return read;
}

}  // namespace tarn
