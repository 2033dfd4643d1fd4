/*
 * Reads single arguments out of a page call's JSON, each as one C++ type, and words the refusals.
 * The typed readers share one path: find_arg locates the key or reports it missing, then the
 * reader checks the JSON type before it converts the value. Failures come back as text built by
 * invalid_args, so the page sees one form of message. Nothing is kept between calls, and the call
 * itself is not changed.
 */
#include "commands/command_args.hpp"

namespace tarn {
namespace {

// Scalars are shown with their value, arrays and objects only by kind, which keeps nested content
// out of the message: 3 gives "integer `3`", [1,2] gives "sequence".
std::string describe(const veld::Json& value) {
    switch (value.type()) {
        case veld::Json::value_t::null:
            return "null";
        case veld::Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case veld::Json::value_t::string:
            return "string " + value.dump();
        case veld::Json::value_t::number_integer:
        case veld::Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case veld::Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case veld::Json::value_t::array:
            return "sequence";
        case veld::Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// The pointer leads into call.args, so it is good only while the call lives and its arguments stay
// unchanged. A key that holds null is found; only an absent one is an error.
std::expected<const veld::Json*, std::string> find_arg(const veld::Invoke& call, const char* key) {
    if (!call.args.is_object()) {
        return std::unexpected(invalid_args(call.command, key, "the arguments are not an object"));
    }
    auto it = call.args.find(key);
    if (it == call.args.end()) {
        return std::unexpected(
            invalid_args(call.command, key, "command " + call.command + " missing required key " + key));
    }
    return &*it;
}

std::string wrong_type(const veld::Json& value, const char* expected) {
    return "invalid type: " + describe(value) + ", expected " + expected;
}

}  // namespace

// For the string "5" as `percent` of set_zoom the whole text reads: invalid args `percent` for
// command `set_zoom`: invalid type: string "5", expected f64.
std::string invalid_args(const std::string& command, const std::string& key, const std::string& message) {
    return "invalid args `" + key + "` for command `" + command + "`: " + message;
}

std::expected<std::string, std::string> string_arg(const veld::Invoke& call, const char* key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(invalid_args(call.command, key, wrong_type(**value, "a string")));
    return (*value)->get<std::string>();
}

std::expected<double, std::string> number_arg(const veld::Invoke& call, const char* key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    // Integers pass as well as floating point, so 150 and 150.5 are both taken; the string "150"
    // is not.
    if (!(*value)->is_number()) return std::unexpected(invalid_args(call.command, key, wrong_type(**value, "f64")));
    return (*value)->get<double>();
}

std::expected<std::optional<std::string>, std::string> nullable_string_arg(const veld::Invoke& call, const char* key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    // Null means none, but an absent key was already refused above; a caller that allows absence
    // has to test for the key first.
    if ((*value)->is_null()) return std::nullopt;
    if (!(*value)->is_string())
        return std::unexpected(invalid_args(call.command, key, wrong_type(**value, "a string")));
    return (*value)->get<std::string>();
}

std::expected<std::optional<std::int64_t>, std::string> nullable_integer_arg(const veld::Invoke& call,
                                                                             const char* key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    if ((*value)->is_null()) return std::nullopt;
    // Tested before is_number_integer, which is true for unsigned numbers too. In the other order
    // 9223372036854775808 would be converted to a signed value without the range check.
    if ((*value)->is_number_unsigned()) {
        auto number = (*value)->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::unexpected(
                invalid_args(call.command, key, "invalid value: " + describe(**value) + ", expected i64"));
        }
        return static_cast<std::int64_t>(number);
    }
    // What is left is stored as signed and fits as it is; 5.0 is floating point and is refused
    // below.
    if ((*value)->is_number_integer()) return (*value)->get<std::int64_t>();
    return std::unexpected(invalid_args(call.command, key, wrong_type(**value, "i64")));
}

std::expected<std::uint8_t, std::string> byte_arg(const veld::Invoke& call, const char* key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    if ((*value)->is_number_unsigned() || (*value)->is_number_integer()) {
        auto number = (*value)->get<std::int64_t>();
        // 256 marks a large unsigned value as out of range, whatever the signed conversion made of
        // it. The message uses the original value, so 300 is reported as 300.
        if ((*value)->is_number_unsigned() && (*value)->get<std::uint64_t>() > 255) number = 256;
        if (number < 0 || number > 255) {
            return std::unexpected(
                invalid_args(call.command, key, "invalid value: " + describe(**value) + ", expected u8"));
        }
        return static_cast<std::uint8_t>(number);
    }
    return std::unexpected(invalid_args(call.command, key, wrong_type(**value, "u8")));
}

std::expected<veld::Json, std::string> object_arg(const veld::Invoke& call, const char* key) {
    auto value = find_arg(call, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_object()) return std::unexpected(invalid_args(call.command, key, wrong_type(**value, "a map")));
    // Returns a copy, so the result does not depend on the call's arguments staying alive.
    return **value;
}

}  // namespace tarn
