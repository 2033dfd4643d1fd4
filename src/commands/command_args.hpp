#pragma once
// Decoding of a command's argument object. A missing key or a value of the wrong type gives the
// shell's invalid-args text: "invalid args `KEY` for command `NAME`: MESSAGE".
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "veld/app.hpp"

namespace tarn {

std::string invalid_args(const std::string& command, const std::string& key, const std::string& message);

std::expected<std::string, std::string> string_arg(const veld::Invoke& call, const char* key);
std::expected<double, std::string> number_arg(const veld::Invoke& call, const char* key);
// A string or null; the key itself is required.
std::expected<std::optional<std::string>, std::string> nullable_string_arg(const veld::Invoke& call, const char* key);
// An integer or null; the key itself is required.
std::expected<std::optional<std::int64_t>, std::string> nullable_integer_arg(const veld::Invoke& call, const char* key);
// An integer from 0 to 255.
std::expected<std::uint8_t, std::string> byte_arg(const veld::Invoke& call, const char* key);
// An object (for records such as `params`).
std::expected<veld::Json, std::string> object_arg(const veld::Invoke& call, const char* key);

}  // namespace tarn
