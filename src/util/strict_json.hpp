#pragma once
// A strict JSON front end: parses a text, rejecting duplicate keys in any object, and offers
// typed field readers that report which key failed, why, and where in the text.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::json {

using Json = nlohmann::json;

// What a reader refused, and the value it refused: the value itself for a wrong type or value,
// the object for a missing key (its end is where the key was due).
struct ReadError {
    std::string message;
    const Json* node = nullptr;
    bool at_end = false;
};

template <class T>
using Read = std::expected<T, ReadError>;

// Syntax errors and duplicate keys carry their line and column.
std::expected<Json, std::string> parse_strict(std::string_view text);

// The error's message followed by " at line L, column C" of its node in `text`, the text `root`
// was parsed from.
std::string describe(const ReadError& error, std::string_view text, const Json& root);

// Field readers. `path` names the object for messages ("windows[0]"). A present value of another
// JSON type is an error; an absent key is an error for `required_*` and nullopt for `optional_*`.
Read<bool> required_bool(const Json& object, std::string_view path, const char* key);
Read<std::string> required_string(const Json& object, std::string_view path, const char* key);
Read<double> required_number(const Json& object, std::string_view path, const char* key);

Read<std::optional<bool>> optional_bool(const Json& object, std::string_view path, const char* key);
Read<std::optional<std::string>> optional_string(const Json& object, std::string_view path, const char* key);
Read<std::optional<double>> optional_number(const Json& object, std::string_view path, const char* key);
// A non-negative integer no larger than UINT32_MAX.
Read<std::optional<std::uint32_t>> optional_u32(const Json& object, std::string_view path, const char* key);
// A string, or null (null and absent both give nullopt).
Read<std::optional<std::string>> optional_nullable_string(const Json& object, std::string_view path, const char* key);

}  // namespace tarn::json
