#pragma once
#include <expected>
#include <string>

namespace veld {

// Every fallible shell operation answers with a value or an error text.
template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace veld
