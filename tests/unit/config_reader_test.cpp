#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "util/config.hpp"

namespace tarn {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// {"key":value,...} without `drop`, with `extra` spliced in before the closing brace.
std::string json_object(const Keys& keys, const std::string& extra, const std::string& drop) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : keys) {
        if (key == drop) continue;
        if (!first) text += ",";
        first = false;
        text += "\"" + key + "\":" + value;
    }
    if (!extra.empty()) text += (first ? "" : ",") + extra;
    return text + "}";
}

// A complete window entry with every required key; `extra` is spliced in before the closing brace.
std::string window_entry(const std::string& extra = "", const std::string& drop = "") {
    Keys keys = {
        {"url", R"("https://example.test/")"},
        {"hide_title_bar", "false"},
        {"fullscreen", "false"},
        {"maximize", "false"},
        {"width", "1200"},
        {"height", "780"},
        {"resizable", "true"},
        {"url_type", R"("web")"},
        {"always_on_top", "false"},
        {"dark_mode", "false"},
        {"disabled_web_shortcuts", "false"},
        {"activation_shortcut", R"("")"},
        {"hide_on_close", "false"},
        {"incognito", "false"},
        {"enable_wasm", "false"},
        {"enable_drag_drop", "false"},
        {"start_to_tray", "false"},
    };
    return json_object(keys, extra, drop);
}

std::string config_text(const std::string& windows, const std::string& extra = "", const std::string& drop = "") {
    Keys keys = {
        {"windows", windows},
        {"user_agent", R"({"macos":"m","linux":"l","windows":"w"})"},
        {"system_tray", R"({"macos":false,"linux":true,"windows":false})"},
        {"system_tray_path", R"("png/icon.ico")"},
        {"proxy_url", R"("")"},
    };
    return json_object(keys, extra, drop);
}

TEST(ConfigReader, ReadsTheShippedConfiguration) {
    std::ifstream file(std::string(TARN_SOURCE_DIR) + "/config/tarn.json");
    std::stringstream text;
    text << file.rdbuf();
    auto config = read_tarn_config(text.str());
    ASSERT_TRUE(config) << config.error();
    ASSERT_EQ(config->windows.size(), 1u);
    const auto& window = config->windows[0];
    EXPECT_EQ(window.width, 1200);
    EXPECT_EQ(window.height, 780);
    EXPECT_EQ(window.url_type, "web");
    EXPECT_TRUE(window.restore_last_url);
    EXPECT_FALSE(window.title.has_value());
    EXPECT_EQ(config->system_tray.linux, true);
    EXPECT_EQ(config->system_tray.windows, false);
    EXPECT_EQ(config->system_tray_path, "png/lumetra_256.ico");
    EXPECT_EQ(config->user_agent.windows,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/147.0.0.0 "
              "Safari/537.36");
    EXPECT_FALSE(config->multi_instance);
}

TEST(ConfigReader, AppliesDefaultsForAbsentOptionalKeys) {
    auto config = read_tarn_config(config_text("[" + window_entry() + "]"));
    ASSERT_TRUE(config) << config.error();
    const auto& window = config->windows[0];
    EXPECT_TRUE(window.restore_last_url);  // the one default that is true
    EXPECT_EQ(window.zoom, 100u);
    EXPECT_FALSE(window.transparent_title_bar);
    EXPECT_FALSE(window.hide_window_decorations);
    EXPECT_FALSE(window.password_autosave);
    EXPECT_FALSE(window.new_window);
    EXPECT_FALSE(window.force_internal_navigation);
    EXPECT_FALSE(window.enable_find);
    EXPECT_FALSE(window.ignore_certificate_errors);
    EXPECT_EQ(window.internal_url_regex, "");
    EXPECT_EQ(window.min_width, 0);
    EXPECT_EQ(window.min_height, 0);
    EXPECT_FALSE(window.title.has_value());
    EXPECT_EQ(config->download_dir, "");
    EXPECT_FALSE(config->basic_auth);
    EXPECT_FALSE(config->multi_instance);
    EXPECT_FALSE(config->multi_window);
    EXPECT_FALSE(config->require_sandbox);
    EXPECT_FALSE(config->compositing_without_gpu);
}

TEST(ConfigReader, ReadsTheChoiceToCompositeWithoutAGpu) {
    auto config = read_tarn_config(config_text("[" + window_entry() + "]", R"("compositing_without_gpu":true)"));
    ASSERT_TRUE(config) << config.error();
    EXPECT_TRUE(config->compositing_without_gpu);
}

struct ReadCase {
    const char* name;
    std::string text;
    bool reads;
    std::string error_part;  // part of the error text when reading fails
};

class ConfigReadCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReadCases, ReadsOrFailsAsStated) {
    const auto& c = GetParam();
    auto config = read_tarn_config(c.text);
    EXPECT_EQ(config.has_value(), c.reads) << (config ? "read" : config.error());
    if (!config && !c.error_part.empty()) {
        EXPECT_NE(config.error().find(c.error_part), std::string::npos) << config.error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigReadCases,
    testing::Values(
        ReadCase{"missing_width", config_text("[" + window_entry("", "width") + "]"), false, "width"},
        ReadCase{"fractional_width", config_text("[" + window_entry(R"("min_width":600.5)") + "]"), true, ""},
        ReadCase{"zoom_fraction", config_text("[" + window_entry(R"("zoom":100.5)") + "]"), false, "zoom"},
        ReadCase{"zoom_negative", config_text("[" + window_entry(R"("zoom":-1)") + "]"), false, "zoom"},
        ReadCase{"zoom_max", config_text("[" + window_entry(R"("zoom":4294967295)") + "]"), true, ""},
        ReadCase{"zoom_over_max", config_text("[" + window_entry(R"("zoom":4294967296)") + "]"), false, "zoom"},
        ReadCase{"zoom_exponent", config_text("[" + window_entry(R"("zoom":1e2)") + "]"), false, "zoom"},
        ReadCase{"unknown_top_key", config_text("[" + window_entry() + "]", R"("inject":[1,{"a":2}])"), true, ""},
        ReadCase{"unknown_window_key", config_text("[" + window_entry(R"("whatever":{"x":[null]})") + "]"), true, ""},
        ReadCase{"duplicate_top_key", config_text("[" + window_entry() + "]", R"("proxy_url":"")"), false,
                 "duplicate field `proxy_url`"},
        ReadCase{"duplicate_window_key", config_text("[" + window_entry(R"("url":"https://b/")") + "]"), false,
                 "duplicate field `url`"},
        ReadCase{"duplicate_in_unknown_value", config_text("[" + window_entry() + "]", R"("inject":{"a":1,"a":2})"),
                 false, "duplicate"},
        ReadCase{"case_sensitive_keys", config_text("[" + window_entry(R"("URL":"x")") + "]"), true, ""},
        ReadCase{"missing_required_window_key", config_text("[" + window_entry("", "start_to_tray") + "]"), false,
                 "missing field `start_to_tray`"},
        ReadCase{"missing_windows", config_text("", "", "windows"), false, "windows"},
        ReadCase{"empty_windows_reads", config_text("[]"), true, ""},
        ReadCase{"wrong_type_bool", config_text("[" + window_entry(R"("new_window":"yes")") + "]"), false,
                 "new_window"},
        ReadCase{"title_null", config_text("[" + window_entry(R"("title":null)") + "]"), true, ""},
        ReadCase{"title_number", config_text("[" + window_entry(R"("title":5)") + "]"), false, "title"},
        ReadCase{"user_agent_windows_only",
                 config_text("[" + window_entry() + "]", R"("user_agent":{"windows":"w"})", "user_agent"), false,
                 "macos"},
        ReadCase{"platform_extra_key",
                 config_text("[" + window_entry() + "]",
                             R"("system_tray":{"macos":false,"linux":true,"windows":false,"bsd":1})", "system_tray"),
                 true, ""},
        ReadCase{"top_level_array", "[]", false, ""}, ReadCase{"not_json", "{\"windows\": [", false, ""},
        // A repeated key is found before the text breaks: finding its place must still end.
        ReadCase{"duplicate_then_unclosed_array", R"({"a": 1, "a": [})", false, "duplicate field `a`"},
        ReadCase{"duplicate_then_stray_colon", R"({"a": 1, "a": [1, :, 2]})", false, "duplicate field `a`"},
        ReadCase{"duplicate_then_unclosed_object", R"({"a": {"b": 1, "b": ]]]})", false, "duplicate field `b`"},
        ReadCase{"download_dir_number", config_text("[" + window_entry() + "]", R"("download_dir":3)"), false,
                 "download_dir"},
        ReadCase{"require_sandbox_text", config_text("[" + window_entry() + "]", R"("require_sandbox":"yes")"), false,
                 "require_sandbox"},
        ReadCase{"compositing_without_gpu_number",
                 config_text("[" + window_entry() + "]", R"("compositing_without_gpu":1)"), false,
                 "compositing_without_gpu"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Every kind of error says where it is: the refused value, the object a key is missing from (at
// its closing brace), the repeated key, or where the syntax broke.
struct PositionCase {
    const char* name;
    std::string text;
    std::string cause;
    std::string position;
};

class ConfigErrorPositions : public testing::TestWithParam<PositionCase> {};

TEST_P(ConfigErrorPositions, NameLineAndColumn) {
    const auto& c = GetParam();
    auto config = read_tarn_config(c.text);
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(c.cause), std::string::npos) << config.error();
    EXPECT_NE(config.error().find(c.position), std::string::npos) << config.error();
}

// The window entry of the multi-line text below sits on line 3; its keys follow one per line.
std::string multi_line(const std::string& window_extra, const std::string& top_extra = "") {
    return "{\n  \"windows\": [\n    " + window_entry(window_extra) + "\n  ],\n" + top_extra +
           "  \"user_agent\": {\"macos\":\"m\",\"linux\":\"l\",\"windows\":\"w\"},\n"
           "  \"system_tray\": {\"macos\":false,\"linux\":true,\"windows\":false},\n"
           "  \"system_tray_path\": \"png/icon.ico\",\n  \"proxy_url\": \"\"\n}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigErrorPositions,
    testing::Values(
        // "    {" then the keys: the value of "title" starts after `"title":`.
        PositionCase{"wrong_type", multi_line(R"("title":5)"), "invalid type: number for `title`",
                     " at line 3, column " + std::to_string(std::string("    ").size() + window_entry().size() - 1 +
                                                            std::string(",\"title\":").size() + 1)},
        PositionCase{"wrong_type_on_its_own_line", "{\n\"windows\":\n  7\n}", "invalid type: number for `windows`",
                     " at line 3, column 3"},
        PositionCase{
            "invalid_value", "{\"windows\":[" + window_entry(R"("zoom":-1)") + "]}", "expected u32",
            " at line 1, column " + std::to_string(std::string("{\"windows\":[").size() + window_entry().size() - 1 +
                                                   std::string(",\"zoom\":").size() + 1)},
        PositionCase{"missing_key", "{\n  \"windows\": []\n}", "missing field `user_agent`", " at line 3, column 1"},
        PositionCase{"missing_window_key", "{\"windows\":[\n" + window_entry("", "url") + "\n]}", "missing field `url`",
                     " at line 2, column " + std::to_string(window_entry("", "url").size())},
        PositionCase{"missing_platform_member", "{\"windows\":[],\n\"user_agent\":{\"linux\":\"l\"}}",
                     "missing field `macos`", " at line 2, column 26"},
        PositionCase{"duplicate_key", "{\n  \"windows\": [],\n  \"windows\": []\n}", "duplicate field `windows`",
                     " at line 3, column 3"},
        PositionCase{"duplicate_escaped_key", "{\"a\":1,\n \"\\u0061\":2}", "duplicate field `a`",
                     " at line 2, column 2"},
        PositionCase{"syntax", "{\n  \"windows\": [\n}", "syntax error", "line 3, column 1"}),
    [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST(ConfigReader, KeepsNumbersAsDoublesAndTitles) {
    auto config = read_tarn_config(config_text("[" + window_entry(R"("title":"Mail","min_height":500,"zoom":125)") +
                                               "," + window_entry(R"("url_type":"local")", "url_type") + "]"));
    ASSERT_TRUE(config) << config.error();
    ASSERT_EQ(config->windows.size(), 2u);
    EXPECT_EQ(config->windows[0].title, std::optional<std::string>("Mail"));
    EXPECT_EQ(config->windows[0].min_height, 500.0);
    EXPECT_EQ(config->windows[0].zoom, 125u);
    EXPECT_EQ(first_window_config(*config), &config->windows[0]);
}

TEST(ConfigReader, LastUrlMemoryNeedsWebTypeAndNoIncognito) {
    WindowConfig window;
    window.url_type = "web";
    EXPECT_TRUE(last_url_memory_active(window));
    window.url_type = "Web";
    EXPECT_FALSE(last_url_memory_active(window));
    window.url_type = "web";
    window.incognito = true;
    EXPECT_FALSE(last_url_memory_active(window));
    window.incognito = false;
    window.restore_last_url = false;
    EXPECT_FALSE(last_url_memory_active(window));
}

}  // namespace
}  // namespace tarn
