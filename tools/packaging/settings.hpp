#pragma once
// The settings a packager changes without writing JSON: the keys of tarn.json with the JSON type
// the program's reader wants for each, the flags that set the common ones, "--set KEY=VALUE" for
// any, and a partial configuration completed from the defaults. Every change is checked before
// anything is written, and a refusal names the flag it came from.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/strict_json.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

enum class SettingType {
    flag,             // boolean
    text,             // string
    number,           // any JSON number
    count,            // an integer from 0 to 4294967295
    optional_text,    // string or null
    per_system_text,  // { "macos", "linux", "windows" } of strings
    per_system_flag,  // { "macos", "linux", "windows" } of booleans
};

struct Setting {
    std::string_view key;
    bool in_window;  // a key of the window entry (the first of "windows"), else of the top level
    SettingType type;
};

// Every key the program reads from tarn.json.
std::span<const Setting> settings();
const Setting* find_setting(std::string_view key);

struct Change {
    std::string source;  // how it was asked for: "--width", "--set zoom"
    const Setting* setting = nullptr;
    std::optional<std::string> system;  // "linux" for "--set user_agent.linux=..."; else all three
    json::Json value;
};

// The flags that take a value, and those that do not, by name without "--".
bool is_setting_flag_with_value(std::string_view name);
bool is_setting_switch(std::string_view name);

// The change a flag asks for (`value` empty for a switch), checked.
veld::Result<Change> flag_change(std::string_view name, std::string_view value);

// The change "KEY=VALUE" asks for, checked. For a key of text the value is the text as it stands;
// for the others it is JSON ("true", "120", "null").
veld::Result<Change> set_change(std::string_view assignment);

// Checks a change's value against its key's type and what the program accepts for it.
veld::Result<void> check_change(const Change& change);

// `partial` (a configuration holding only the keys it changes) over `defaults`: objects merged key
// by key, each window entry over the defaults' first entry, anything else replaced.
json::Json completed_config(const json::Json& defaults, const json::Json& partial);

// Applies checked changes in order; fails when a window key is changed and there is no window.
veld::Result<void> apply_change(json::Json& config, const Change& change);

}  // namespace tarn::packaging
