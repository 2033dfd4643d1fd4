#pragma once
// The application identity: the shell's own configuration text, compiled into the program.
#include <optional>
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace veld {

struct Identity {
    std::optional<std::string> product_name;
    std::string identifier;
    std::string version;
    std::string main_binary_name;
    bool with_global_veld = false;
    std::optional<std::string> tray_icon_id;  // a tray icon the configuration declares
    std::string text;                         // the whole text, as embedded
};

// Reads the identity text. The error carries the reader's description only.
Result<Identity> read_identity(std::string_view text);

}  // namespace veld
