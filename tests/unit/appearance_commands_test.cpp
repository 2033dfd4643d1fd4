// The appearance and navigation commands: zoom bounds, and the answers that come before any
// window is touched (argument decoding, unknown actions, the accepted title bar colour).
#include <gtest/gtest.h>

#include <optional>

#include "commands/dispatch.hpp"
#include "commands/zoom.hpp"

namespace tarn {
namespace {

TEST(ZoomScale, IsBoundedToThirtyAndTwoHundredPercent) {
    struct Case {
        double percent, scale;
    } cases[] = {{100, 1.0}, {125, 1.25}, {30, 0.3},    {200, 2.0},    {29.9, 0.3},   {10, 0.3},     {0, 0.3},
                 {-5, 0.3},  {250, 2.0},  {1e308, 2.0}, {-1e308, 0.3}, {30.5, 0.305}, {199.9, 1.999}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(bounded_zoom_scale(c.percent), c.scale) << c.percent;
}

// The flag stays empty until the responder is called, so a test can tell a command that gave no
// answer from one that was rejected.
struct Answer {
    std::optional<bool> ok;
    veld::Json value;
};

// A call whose window is absent: the dispatcher must answer before it needs one.
Answer run(void (*dispatch)(veld::Invoke&), const char* command, veld::Json args) {
    // The responder shares ownership of the answer, so it can still write to it if it outlives
    // this function. The copy returned below is taken as soon as the dispatcher returns, so only
    // an answer given during the call is seen.
    auto answer = std::make_shared<Answer>();
    veld::Invoke call{command, std::move(args), veld::Window(nullptr), "http://h/",
                      veld::Responder([answer](bool ok, veld::Json value) {
                          answer->ok = ok;
                          answer->value = std::move(value);
                      })};
    dispatch(call);
    return *answer;
}

// The texts are compared in full, so a change of wording in a command breaks this test. An action
// that decodes but is not known is quoted back as it came: case and the trailing space in "back "
// count. A colour outside 0 to 255, such as 256 or -1, is an invalid value, while 1.5 is an
// invalid type.
TEST(AppearanceCommands, AnswerArgumentAndActionErrorsWithTheirTexts) {
    struct Case {
        void (*dispatch)(veld::Invoke&);
        const char* command;
        veld::Json args;
        const char* rejection;
    } cases[] = {
        {dispatch_webview_navigate,
         "webview_navigate",
         {{"action", "Reload"}},
         "Unknown webview_navigate action 'Reload' (expected reload|back|forward)"},
        {dispatch_webview_navigate,
         "webview_navigate",
         {{"action", ""}},
         "Unknown webview_navigate action '' (expected reload|back|forward)"},
        {dispatch_webview_navigate,
         "webview_navigate",
         {{"action", "back "}},
         "Unknown webview_navigate action 'back ' (expected reload|back|forward)"},
        {dispatch_webview_navigate, "webview_navigate", veld::Json::object(),
         "invalid args `action` for command `webview_navigate`: command webview_navigate missing required key action"},
        {dispatch_set_zoom, "set_zoom", veld::Json::object(),
         "invalid args `percent` for command `set_zoom`: command set_zoom missing required key percent"},
        {dispatch_set_zoom,
         "set_zoom",
         {{"percent", "120"}},
         "invalid args `percent` for command `set_zoom`: invalid type: string \"120\", expected f64"},
        {dispatch_update_theme_mode,
         "update_theme_mode",
         {{"mode", nullptr}},
         "invalid args `mode` for command `update_theme_mode`: invalid type: null, expected a string"},
        {dispatch_set_title_bar_color,
         "set_title_bar_color",
         {{"red", 256}, {"green", 0}, {"blue", 0}},
         "invalid args `red` for command `set_title_bar_color`: invalid value: integer `256`, expected u8"},
        {dispatch_set_title_bar_color,
         "set_title_bar_color",
         {{"red", 0}, {"green", -1}, {"blue", 0}},
         "invalid args `green` for command `set_title_bar_color`: invalid value: integer `-1`, expected u8"},
        {dispatch_set_title_bar_color,
         "set_title_bar_color",
         {{"red", 0}, {"green", 0}},
         "invalid args `blue` for command `set_title_bar_color`: command set_title_bar_color missing required key "
         "blue"},
        {dispatch_set_title_bar_color,
         "set_title_bar_color",
         {{"red", 1.5}, {"green", 0}, {"blue", 0}},
         "invalid args `red` for command `set_title_bar_color`: invalid type: floating point `1.5`, expected u8"},
    };
    for (const auto& c : cases) {
        Answer answer = run(c.dispatch, c.command, c.args);
        // Stops the test if no answer came, because the next line dereferences the flag.
        ASSERT_TRUE(answer.ok.has_value()) << c.args.dump();
        EXPECT_FALSE(*answer.ok) << c.args.dump();
        EXPECT_EQ(answer.value, c.rejection);
    }
}

// The two calls use both ends of the range, 0 and 255. The second also carries an alpha key that
// the command does not ask for, and this extra key does not cause a rejection. Success is answered
// with a null value.
TEST(AppearanceCommands, TitleBarColourIsAcceptedWithoutEffect) {
    for (const auto& args : {veld::Json{{"red", 0}, {"green", 0}, {"blue", 0}},
                             veld::Json{{"red", 255}, {"green", 128}, {"blue", 1}, {"alpha", 3}}}) {
        Answer answer = run(dispatch_set_title_bar_color, "set_title_bar_color", args);
        ASSERT_TRUE(answer.ok.has_value());
        EXPECT_TRUE(*answer.ok);
        EXPECT_TRUE(answer.value.is_null());
    }
}

}  // namespace
}  // namespace tarn
