#pragma once
// A strict JSON front end: parses a text, rejecting duplicate keys in any object, and offers
// typed field readers that report which key failed and why.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::json {

using Json = nlohmann::json;

std::expected<Json, std::string> parse_strict(std::string_view text);

// Field readers. `path` names the object for messages ("windows[0]"). A present value of another
// JSON type is an error; an absent key is an error for `required_*` and nullopt for `optional_*`.
std::expected<bool, std::string> required_bool(const Json& object, std::string_view path, const char* key);
std::expected<std::string, std::string> required_string(const Json& object, std::string_view path, const char* key);
std::expected<double, std::string> required_number(const Json& object, std::string_view path, const char* key);

std::expected<std::optional<bool>, std::string> optional_bool(const Json& object, std::string_view path, const char* key);
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view path,
                                                                       const char* key);
std::expected<std::optional<double>, std::string> optional_number(const Json& object, std::string_view path,
                                                                  const char* key);
// A non-negative integer no larger than UINT32_MAX.
std::expected<std::optional<std::uint32_t>, std::string> optional_u32(const Json& object, std::string_view path,
                                                                      const char* key);
// A string, or null (null and absent both give nullopt).
std::expected<std::optional<std::string>, std::string> optional_nullable_string(const Json& object,
                                                                                std::string_view path,
                                                                                const char* key);

}  // namespace tarn::json
