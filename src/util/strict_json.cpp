#include "util/strict_json.hpp"

#include <set>
#include <vector>

namespace tarn::json {
namespace {

struct DuplicateKey {
    std::string key;
};

std::string strip_exception_tag(std::string what) {
    // nlohmann messages start with "[json.exception.parse_error.101] "; the tag helps nobody.
    if (!what.empty() && what.front() == '[') {
        if (auto end = what.find("] "); end != std::string::npos) return what.substr(end + 2);
    }
    return what;
}

std::string where(std::string_view path, const char* key) {
    std::string text = "`";
    text += key;
    text += "`";
    if (!path.empty()) {
        text += " in ";
        text += path;
    }
    return text;
}

std::string type_error(std::string_view path, const char* key, std::string_view expected, const Json& value) {
    return "invalid type: " + std::string(value.type_name()) + " for " + where(path, key) + ", expected " +
           std::string(expected);
}

const Json* find(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text) {
    std::vector<std::set<std::string>> open_objects;
    auto watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case Json::parse_event_t::key: {
                auto key = parsed.get<std::string>();
                if (!open_objects.back().insert(key).second) throw DuplicateKey{key};
                break;
            }
            default:
                break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), watch_keys);
    } catch (const DuplicateKey& duplicate) {
        return std::unexpected("duplicate field `" + duplicate.key + "`");
    } catch (const Json::exception& error) {
        return std::unexpected(strip_exception_tag(error.what()));
    }
}

std::expected<bool, std::string> required_bool(const Json& object, std::string_view path, const char* key) {
    auto value = optional_bool(object, path, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected("missing field " + where(path, key));
    return **value;
}

std::expected<std::string, std::string> required_string(const Json& object, std::string_view path, const char* key) {
    auto value = optional_string(object, path, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected("missing field " + where(path, key));
    return std::move(**value);
}

std::expected<double, std::string> required_number(const Json& object, std::string_view path, const char* key) {
    auto value = optional_number(object, path, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected("missing field " + where(path, key));
    return **value;
}

std::expected<std::optional<bool>, std::string> optional_bool(const Json& object, std::string_view path,
                                                              const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) return std::unexpected(type_error(path, key, "a boolean", *value));
    return value->get<bool>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view path,
                                                                       const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return std::unexpected(type_error(path, key, "a string", *value));
    return value->get<std::string>();
}

std::expected<std::optional<double>, std::string> optional_number(const Json& object, std::string_view path,
                                                                  const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) return std::unexpected(type_error(path, key, "a number", *value));
    return value->get<double>();
}

std::expected<std::optional<std::uint32_t>, std::string> optional_u32(const Json& object, std::string_view path,
                                                                      const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > UINT32_MAX) {
            return std::unexpected("invalid value: integer `" + std::to_string(number) + "` for " + where(path, key) +
                                   ", expected u32");
        }
        return static_cast<std::uint32_t>(number);
    }
    if (value->is_number_integer()) {
        return std::unexpected("invalid value: integer `" + value->dump() + "` for " + where(path, key) +
                               ", expected u32");
    }
    return std::unexpected(type_error(path, key, "u32", *value));
}

std::expected<std::optional<std::string>, std::string> optional_nullable_string(const Json& object,
                                                                                std::string_view path,
                                                                                const char* key) {
    const Json* value = find(object, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) return std::unexpected(type_error(path, key, "a string or null", *value));
    return value->get<std::string>();
}

}  // namespace tarn::json
