/*
 * Turns command-line options and KEY=VALUE assignments into checked changes, and writes such
 * changes into a configuration. flag_change and set_change find the setting in kSettings, convert
 * the text according to its type and pass the result to check_change, which tests the type before
 * the value. apply_change relies on those checks and only finds the place: the first window, the
 * top level, or one member for each system. completed_config works apart from them and fills a
 * partial configuration from the defaults.
 */
#include "packaging/settings.hpp"

#include <cmath>
#include <regex>

#include "commands/download_http.hpp"
#include "util/url.hpp"
#include "veld/accelerator.hpp"

namespace tarn::packaging {
namespace {

using json::Json;
using enum SettingType;

// In the order of the program's reader (util/config.cpp).
constexpr Setting kSettings[] = {
    {"url", true, text},
    {"hide_title_bar", true, flag},
    {"transparent_title_bar", true, flag},
    {"hide_window_decorations", true, flag},
    {"fullscreen", true, flag},
    {"maximize", true, flag},
    {"width", true, number},
    {"height", true, number},
    {"resizable", true, flag},
    {"url_type", true, text},
    {"always_on_top", true, flag},
    {"dark_mode", true, flag},
    {"disabled_web_shortcuts", true, flag},
    {"activation_shortcut", true, text},
    {"hide_on_close", true, flag},
    {"incognito", true, flag},
    {"restore_last_url", true, flag},
    {"password_autosave", true, flag},
    {"title", true, optional_text},
    {"enable_wasm", true, flag},
    {"enable_drag_drop", true, flag},
    {"new_window", true, flag},
    {"start_to_tray", true, flag},
    {"force_internal_navigation", true, flag},
    {"internal_url_regex", true, text},
    {"enable_find", true, flag},
    {"zoom", true, count},
    {"min_width", true, number},
    {"min_height", true, number},
    {"ignore_certificate_errors", true, flag},
    {"user_agent", false, per_system_text},
    {"system_tray", false, per_system_flag},
    {"system_tray_path", false, text},
    {"proxy_url", false, text},
    {"download_dir", false, text},
    {"basic_auth", false, flag},
    {"multi_instance", false, flag},
    {"multi_window", false, flag},
    {"require_sandbox", false, flag},
};

// Links an option, named without its dashes, to a key. The key must also stand in kSettings, as
// flag_change uses the setting it finds there at once. An option that takes no value is stored as
// true, so it has to belong to a true-or-false setting.
struct FlagSetting {
    std::string_view flag;
    std::string_view key;
    bool takes_value;
};

constexpr FlagSetting kFlags[] = {
    {"tray", "system_tray", false},
    {"hide-on-close", "hide_on_close", false},
    {"start-to-tray", "start_to_tray", false},
    {"multi-window", "multi_window", false},
    {"dark", "dark_mode", false},
    {"shortcut", "activation_shortcut", true},
    {"width", "width", true},
    {"height", "height", true},
    {"user-agent", "user_agent", true},
    {"internal-url-regex", "internal_url_regex", true},
    {"download-dir", "download_dir", true},
};

const FlagSetting* find_flag(std::string_view name) {
    for (const FlagSetting& flag : kFlags) {
        if (flag.flag == name) return &flag;
    }
    return nullptr;
}

bool has_control(std::string_view text) {
    for (char c : text) {
        // Where char is signed, the bytes of UTF-8 characters beyond ASCII are negative and would
        // count as below 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

std::string type_text(SettingType type) {
    switch (type) {
        case flag:
        case per_system_flag:
            return "true or false";
        case text:
        case per_system_text:
            return "a text";
        case number:
            return "a number";
        case count:
            return "a whole number from 0 to 4294967295";
        case optional_text:
            return "a text or null";
    }
    return "a value";
}

// A per-system setting is tested as the plain value for one system; apply_change builds the object
// around it.
bool has_type(const Json& value, SettingType type) {
    switch (type) {
        case flag:
        case per_system_flag:
            return value.is_boolean();
        case text:
        case per_system_text:
            return value.is_string();
        case number:
            return value.is_number();
        case count:
            return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                                                  value.get<std::int64_t>() <= 4294967295LL);
        case optional_text:
            return value.is_string() || value.is_null();
    }
    return false;
}

// A pattern the page's JavaScript engine can compile. The C++ engine reads the same syntax but
// for the constructs of later JavaScript editions, which are let through unchecked.
bool is_usable_expression(const std::string& pattern) {
    // The first of these opens both lookbehinds and named groups. A pattern holding one of them
    // passes even if the rest of it is malformed.
    for (std::string_view later : {"(?<", "\\k<", "\\p{", "\\P{", "\\u{"}) {
        if (pattern.find(later) != std::string::npos) return true;
    }
    // The constructor reports a malformed pattern only by throwing, so the exception is turned
    // into the answer here.
    try {
        std::regex compiled(pattern, std::regex::ECMAScript);
        return true;
    } catch (const std::regex_error&) {
        return false;
    }
}

// What the program would make of the value, beyond its JSON type.
std::optional<std::string> value_problem(std::string_view key, const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (has_control(text)) return "may not hold control characters";
        // An empty shortcut or pattern skips its check, while an empty user_agent or url_type is
        // refused below.
        if (key == "activation_shortcut" && !text.empty()) {
            if (auto parsed = veld::parse_accelerator(text); !parsed) return "is not a shortcut: " + parsed.error();
        }
        if (key == "internal_url_regex" && !text.empty() && !is_usable_expression(text)) {
            return "is not a regular expression";
        }
        if (key == "url") {
            if (auto parsed = parse_url(text); !parsed) return "is not an address: " + parsed.error();
        }
        if (key == "url_type" && text != "web" && text != "local") return "is web or local";
        if (key == "user_agent" && (text.empty() || !is_valid_header_value(text))) return "is not a user agent";
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || number < 0) return "must be a number of 0 or more";
        // Only these two sizes have a range of their own; other numbers, min_width among them,
        // just may not be negative.
        if ((key == "width" || key == "height") && (number < 1 || number > 100000)) {
            return "must be from 1 to 100000 pixels";
        }
    }
    return std::nullopt;
}

// Replaces control characters, so that a value quoted in an error message cannot break the line or
// steer a terminal.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    return out;
}

}  // namespace

std::span<const Setting> settings() { return kSettings; }

const Setting* find_setting(std::string_view key) {
    for (const Setting& setting : kSettings) {
        if (setting.key == key) return &setting;
    }
    return nullptr;
}

// An unknown name gives false here and in is_setting_switch, so the two together tell an option
// with a value, a switch and a foreign option apart.
bool is_setting_flag_with_value(std::string_view name) {
    const FlagSetting* flag = find_flag(name);
    return flag && flag->takes_value;
}

bool is_setting_switch(std::string_view name) {
    const FlagSetting* flag = find_flag(name);
    return flag && !flag->takes_value;
}

veld::Result<void> check_change(const Change& change) {
    // Has to come first, as everything below reads the setting.
    if (!change.setting) return veld::error(change.source + ": no such setting");
    const Setting& setting = *change.setting;
    const bool per_system = setting.type == per_system_text || setting.type == per_system_flag;
    // A change that names a system makes sense only where the configuration keeps a value for
    // each.
    if (change.system && !per_system) {
        return veld::error(change.source + ": " + std::string(setting.key) + " is one value for every system");
    }
    if (!has_type(change.value, setting.type)) {
        // With --width abc the message reads: --width: width is a number, not "abc".
        return veld::error(change.source + ": " + std::string(setting.key) + " is " + type_text(setting.type) +
                           ", not " + shown(change.value.dump()));
    }
    if (auto problem = value_problem(setting.key, change.value)) {
        return veld::error(change.source + ": " + shown(change.value.dump()) + " " + *problem);
    }
    return {};
}

veld::Result<Change> flag_change(std::string_view name, std::string_view value) {
    const FlagSetting* flag = find_flag(name);
    if (!flag) return veld::error("--" + std::string(name) + ": no such option");
    Change change;
    change.source = "--" + std::string(name);
    change.setting = find_setting(flag->key);
    if (!flag->takes_value) {
        change.value = true;
    } else if (change.setting->type == number) {
        // A size as a person writes it: digits, perhaps a fraction.
        Json parsed = Json::parse(value, nullptr, false);
        // Text that is no number is kept as text, so that check_change refuses it and can show
        // what was typed: 1.5 becomes a number, 12px stays a text.
        change.value = parsed.is_discarded() || !parsed.is_number() ? Json(std::string(value)) : parsed;
    } else {
        change.value = std::string(value);
    }
    if (auto checked = check_change(change); !checked) return veld::error(checked.error());
    return change;
}

veld::Result<Change> set_change(std::string_view assignment) {
    // Only the first equals sign separates, so the value may hold more of them:
    // user_agent.linux=A=1 sets the Linux user agent to A=1.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return veld::error("--set \"" + shown(assignment) + "\": write KEY=VALUE");
    }
    std::string_view key = assignment.substr(0, equals);
    const std::string_view value = assignment.substr(equals + 1);
    Change change;
    // Taken before the system is cut off the key, so that messages show the key as it was typed.
    change.source = "--set " + shown(key);
    if (const std::size_t dot = key.find('.'); dot != std::string_view::npos) {
        const std::string system(key.substr(dot + 1));
        if (system != "macos" && system != "linux" && system != "windows") {
            return veld::error(change.source + ": the part after '.' is macos, linux or windows");
        }
        change.system = system;
        key = key.substr(0, dot);
    }
    change.setting = find_setting(key);
    if (!change.setting) {
        return veld::error(change.source + ": tarn.json has no setting \"" + shown(key) +
                           "\" (the keys are those of config/tarn.json)");
    }
    const SettingType type = change.setting->type;
    // A text is taken literally, so true or 12 stays a text for such a setting and needs no
    // quotes.
    if (type == text || type == per_system_text) {
        change.value = std::string(value);
    } else {
        change.value = Json::parse(value, nullptr, false);
        // What is not JSON falls back to text. This lets title=My App work without quotes, while
        // title=null still gives null; for a true-or-false setting, check_change then refuses the
        // text.
        if (change.value.is_discarded()) change.value = std::string(value);
    }
    if (auto checked = check_change(change); !checked) return veld::error(checked.error());
    return change;
}

// Goes down only where both sides are objects; anywhere else the partial value wins, including
// null and whole arrays. Keys that only the defaults have are kept.
Json completed_config(const Json& defaults, const Json& partial) {
    if (!defaults.is_object() || !partial.is_object()) return partial;
    Json config = defaults;
    for (const auto& [key, value] : partial.items()) {
        auto current = config.find(key);
        // The key "windows" also names a system inside per-system values, where it holds no array;
        // the type test keeps the two apart.
        if (key == "windows" && value.is_array()) {
            const Json* model = nullptr;
            if (current != config.end() && current->is_array() && !current->empty()) model = &current->front();
            Json windows = Json::array();
            // Each window is completed from the first default window. With a default of width 1200
            // and height 800, the entries {width: 900} and {} become 900 by 800 and 1200 by 800.
            for (const Json& entry : value) windows.push_back(model ? completed_config(*model, entry) : entry);
            // Stored only after the loop, because `model` points into the value that this
            // replaces.
            config[key] = std::move(windows);
        } else if (current != config.end() && current->is_object() && value.is_object()) {
            config[key] = completed_config(*current, value);
        } else {
            config[key] = value;
        }
    }
    return config;
}

// Expects a change that passed check_change, so the setting is not null. On an error the
// configuration is left as it was.
veld::Result<void> apply_change(Json& config, const Change& change) {
    const Setting& setting = *change.setting;
    Json* place = &config;
    if (setting.in_window) {
        auto windows = config.find("windows");
        if (windows == config.end() || !windows->is_array() || windows->empty() || !windows->front().is_object()) {
            return veld::error(change.source + ": the configuration has no window to set " + std::string(setting.key) +
                               " in");
        }
        // Further windows are not changed, even when the configuration lists several.
        place = &windows->front();
    }
    const std::string key(setting.key);
    if (setting.type == per_system_text || setting.type == per_system_flag) {
        Json& members = (*place)[key];
        // A missing key or a single plain value gives way to an object with members by system; an
        // existing object keeps the members that are not set here.
        if (!members.is_object()) members = Json::object();
        for (const char* system : {"macos", "linux", "windows"}) {
            // Without a system the value goes to all three. With linux, only that member is
            // written.
            if (!change.system || *change.system == system) members[system] = change.value;
        }
    } else {
        (*place)[key] = change.value;
    }
    return {};
}

}  // namespace tarn::packaging
