/*
 * Parses the configuration text strictly, then copies it field by field into typed records,
 * stopping at the first error. Reading errors travel upward with a pointer to the refused JSON
 * value, and the outermost reader turns them into text while the parsed document still exists.
 * Required keys must be present, and absent optional ones leave the defaults set in the records.
 * Two small helpers answer questions about the window entries.
 */
#include "util/config.hpp"

#include "util/strict_json.hpp"

namespace tarn {
namespace {

using json::Json;

// Assigns the value of a reader to a field, or returns its error from the enclosing function.
#define TARN_READ_INTO(target, expression)                             \
    do {                                                               \
        auto read_value_ = (expression);                               \
        if (!read_value_) return std::unexpected(read_value_.error()); \
        target = std::move(*read_value_);                              \
    } while (false)

// For keys that may be absent. The reader's result has two layers: the outer one carries an error,
// the inner one is empty when there is no value. In the empty case the target is not touched, so
// `zoom` stays 100 and `restore_last_url` stays true unless the file says otherwise.
#define TARN_READ_OPTIONAL_INTO(target, expression)                    \
    do {                                                               \
        auto read_value_ = (expression);                               \
        if (!read_value_) return std::unexpected(read_value_.error()); \
        if (*read_value_) target = std::move(**read_value_);           \
    } while (false)

// The error keeps the address of `value`, so the JSON document must outlive the error.
json::Read<void> expect_object(const Json& value, std::string_view path) {
    if (value.is_object()) return {};
    return std::unexpected(json::ReadError{
        "invalid type: " + std::string(value.type_name()) + " for " + std::string(path) + ", expected an object",
        &value});
}

// `reader` is one of the required readers and is called with the object, its path and the system's
// name. The same template therefore serves strings and booleans.
template <class T, class Reader>
json::Read<PlatformSpecific<T>> read_platform_specific(const Json& top, const char* key, Reader reader) {
    auto it = top.find(key);
    // An absent key has no value to point at, so the error refers to the enclosing object instead.
    if (it == top.end())
        return std::unexpected(json::ReadError{"missing field `" + std::string(key) + "`", &top, true});
    std::string path = key;
    if (auto checked = expect_object(*it, "`" + path + "`"); !checked) return std::unexpected(checked.error());
    PlatformSpecific<T> value;
    // All three systems are read on every build, so a file without the "windows" member is refused
    // on Linux as well.
    TARN_READ_INTO(value.macos, reader(*it, path, "macos"));
    TARN_READ_INTO(value.linux, reader(*it, path, "linux"));
    TARN_READ_INTO(value.windows, reader(*it, path, "windows"));
    return value;
}

// Fields are read in the order below, so with several bad fields the earliest one listed here is
// reported, whatever their order in the file. A new field needs a line here and a member in the
// record; an optional one also needs a sensible default there.
json::Read<WindowConfig> read_window(const Json& entry, const std::string& path) {
    if (auto checked = expect_object(entry, path); !checked) return std::unexpected(checked.error());
    WindowConfig window;
    TARN_READ_INTO(window.url, json::required_string(entry, path, "url"));
    TARN_READ_INTO(window.hide_title_bar, json::required_bool(entry, path, "hide_title_bar"));
    TARN_READ_OPTIONAL_INTO(window.transparent_title_bar, json::optional_bool(entry, path, "transparent_title_bar"));
    TARN_READ_OPTIONAL_INTO(window.hide_window_decorations,
                            json::optional_bool(entry, path, "hide_window_decorations"));
    TARN_READ_INTO(window.fullscreen, json::required_bool(entry, path, "fullscreen"));
    TARN_READ_INTO(window.maximize, json::required_bool(entry, path, "maximize"));
    TARN_READ_INTO(window.width, json::required_number(entry, path, "width"));
    TARN_READ_INTO(window.height, json::required_number(entry, path, "height"));
    TARN_READ_INTO(window.resizable, json::required_bool(entry, path, "resizable"));
    TARN_READ_INTO(window.url_type, json::required_string(entry, path, "url_type"));
    TARN_READ_INTO(window.always_on_top, json::required_bool(entry, path, "always_on_top"));
    TARN_READ_INTO(window.dark_mode, json::required_bool(entry, path, "dark_mode"));
    TARN_READ_INTO(window.disabled_web_shortcuts, json::required_bool(entry, path, "disabled_web_shortcuts"));
    TARN_READ_INTO(window.activation_shortcut, json::required_string(entry, path, "activation_shortcut"));
    TARN_READ_INTO(window.hide_on_close, json::required_bool(entry, path, "hide_on_close"));
    TARN_READ_INTO(window.incognito, json::required_bool(entry, path, "incognito"));
    TARN_READ_OPTIONAL_INTO(window.restore_last_url, json::optional_bool(entry, path, "restore_last_url"));
    TARN_READ_OPTIONAL_INTO(window.password_autosave, json::optional_bool(entry, path, "password_autosave"));
    // The field is itself an optional, so the plain macro is right here: it removes the error
    // layer and assigns the inner optional whole, empty or not.
    TARN_READ_INTO(window.title, json::optional_nullable_string(entry, path, "title"));
    TARN_READ_INTO(window.enable_wasm, json::required_bool(entry, path, "enable_wasm"));
    TARN_READ_INTO(window.enable_drag_drop, json::required_bool(entry, path, "enable_drag_drop"));
    TARN_READ_OPTIONAL_INTO(window.new_window, json::optional_bool(entry, path, "new_window"));
    TARN_READ_INTO(window.start_to_tray, json::required_bool(entry, path, "start_to_tray"));
    TARN_READ_OPTIONAL_INTO(window.force_internal_navigation,
                            json::optional_bool(entry, path, "force_internal_navigation"));
    TARN_READ_OPTIONAL_INTO(window.internal_url_regex, json::optional_string(entry, path, "internal_url_regex"));
    TARN_READ_OPTIONAL_INTO(window.enable_find, json::optional_bool(entry, path, "enable_find"));
    // A present value replaces the default of 100; this function applies no range of its own.
    TARN_READ_OPTIONAL_INTO(window.zoom, json::optional_u32(entry, path, "zoom"));
    TARN_READ_OPTIONAL_INTO(window.min_width, json::optional_number(entry, path, "min_width"));
    TARN_READ_OPTIONAL_INTO(window.min_height, json::optional_number(entry, path, "min_height"));
    TARN_READ_OPTIONAL_INTO(window.ignore_certificate_errors,
                            json::optional_bool(entry, path, "ignore_certificate_errors"));
    return window;
}

// Everything but the syntax; errors name the value they refuse.
json::Read<TarnConfig> read_top(const Json& top) {
    if (auto checked = expect_object(top, "the configuration"); !checked) return std::unexpected(checked.error());

    TarnConfig config;
    // An empty array is accepted and gives a configuration without windows, which is why
    // `first_window_config` can return null.
    auto windows = top.find("windows");
    if (windows == top.end()) return std::unexpected(json::ReadError{"missing field `windows`", &top, true});
    if (!windows->is_array()) {
        return std::unexpected(json::ReadError{
            "invalid type: " + std::string(windows->type_name()) + " for `windows`, expected an array", &*windows});
    }
    for (std::size_t index = 0; index < windows->size(); ++index) {
        // The path counts from zero, so an error in the third entry names "windows[2]". One bad
        // entry refuses the whole configuration.
        auto window = read_window((*windows)[index], "windows[" + std::to_string(index) + "]");
        if (!window) return std::unexpected(window.error());
        config.windows.push_back(std::move(*window));
    }
    // The type argument must agree with the reader passed: strings with required_string, booleans
    // with required_bool.
    TARN_READ_INTO(config.user_agent, read_platform_specific<std::string>(top, "user_agent", json::required_string));
    TARN_READ_INTO(config.system_tray, read_platform_specific<bool>(top, "system_tray", json::required_bool));
    // Top-level keys have no parent, hence the empty path.
    TARN_READ_INTO(config.system_tray_path, json::required_string(top, "", "system_tray_path"));
    TARN_READ_INTO(config.proxy_url, json::required_string(top, "", "proxy_url"));
    TARN_READ_OPTIONAL_INTO(config.download_dir, json::optional_string(top, "", "download_dir"));
    TARN_READ_OPTIONAL_INTO(config.basic_auth, json::optional_bool(top, "", "basic_auth"));
    TARN_READ_OPTIONAL_INTO(config.multi_instance, json::optional_bool(top, "", "multi_instance"));
    TARN_READ_OPTIONAL_INTO(config.multi_window, json::optional_bool(top, "", "multi_window"));
    TARN_READ_OPTIONAL_INTO(config.require_sandbox, json::optional_bool(top, "", "require_sandbox"));
    TARN_READ_OPTIONAL_INTO(config.compositing_without_gpu, json::optional_bool(top, "", "compositing_without_gpu"));
    return config;
}

}  // namespace

// Syntax errors are already text and pass through as they are. Errors from `read_top` point into
// the parsed document, so they are described here, before `parsed` goes out of scope.
std::expected<TarnConfig, std::string> read_tarn_config(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed) return std::unexpected(parsed.error());
    auto config = read_top(*parsed);
    if (!config) return std::unexpected(json::describe(config.error(), text, *parsed));
    return std::move(*config);
}

// The pointer refers into the vector of `config`: it is valid while that object lives and its
// windows are not added to or removed.
const WindowConfig* first_window_config(const TarnConfig& config) {
    return config.windows.empty() ? nullptr : &config.windows.front();
}

// Since restore_last_url defaults to true, a plain "web" window remembers its URL unless it is
// incognito or the setting is turned off.
bool last_url_memory_active(const WindowConfig& window) {
    return window.restore_last_url && window.url_type == "web" && !window.incognito;
}

}  // namespace tarn
