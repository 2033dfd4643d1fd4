/*
 * Checks how portal_trigger spells an accelerator: modifiers in one fixed order, then the key's
 * name. The table goes from text through parse_accelerator into portal_trigger, while the refusal
 * test builds its Accelerator by hand.
 */
#include <gtest/gtest.h>

#include "gtk/shortcut_keys.hpp"

namespace veld::gtk {
namespace {

TEST(PortalTrigger, ModifiersInTheirOrderThenTheKeysymName) {
    // Shift+Ctrl+K and Ctrl+Shift+K both give CTRL+SHIFT+k, so the order typed does not matter.
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+Shift+K", "CTRL+SHIFT+k"},  {"Shift+Ctrl+K", "CTRL+SHIFT+k"},  {"Super+Alt+F9", "ALT+LOGO+F9"},
        {"CmdOrCtrl+Space", "CTRL+space"}, {"Alt+Digit1", "ALT+1"},           {"F12", "F12"},
        {"Ctrl+Num5", "CTRL+KP_5"},        {"Ctrl+NumpadAdd", "CTRL+KP_Add"}, {"Ctrl+Enter", "CTRL+Return"},
        {"Ctrl+PageDown", "CTRL+Next"},    {"Shift+`", "SHIFT+grave"},        {"VolumeUp", "XF86AudioRaiseVolume"},
    };
    for (const auto& [text, trigger] : cases) {
        auto accelerator = parse_accelerator(text);
        ASSERT_TRUE(accelerator) << text << ": " << accelerator.error();
        auto made = portal_trigger(*accelerator);
        ASSERT_TRUE(made) << text << ": " << made.error();
        EXPECT_EQ(*made, trigger) << text;
    }
}

TEST(PortalTrigger, AKeyWithoutANameIsRefused) {
    // Skips the parser, so the refusal can only be portal_trigger's.
    auto made = portal_trigger(Accelerator{kModifierControl, "IntlRo"});
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("IntlRo"), std::string::npos);
}

}  // namespace
}  // namespace veld::gtk
