/*
 * Runs a table of shortcut texts through parse_accelerator and compares the modifier bits and key
 * name, or expects an error with a text.
 */
#include "veld/accelerator.hpp"

#include <gtest/gtest.h>

namespace veld {
namespace {

struct Case {
    const char* text;
    std::uint32_t modifiers;
    const char* key;  // nullptr: invalid
};

TEST(Accelerator, ParsesTheSyntaxWithoutRegardToCaseOrSpaces) {
    // The expected key is a code name, not the typed text: "K" and "keyk" both give "KeyK", and
    // "0" gives "Digit0". CmdOrCtrl counts as Control, while Command and super give Super. A
    // repeated modifier changes nothing, as in "Ctrl+Ctrl+A".
    const Case cases[] = {
        {"Ctrl+Shift+K", kModifierControl | kModifierShift, "KeyK"},
        {" ctrl + shift + keyk ", kModifierControl | kModifierShift, "KeyK"},
        {"CmdOrCtrl+Alt+0", kModifierControl | kModifierAlt, "Digit0"},
        {"CommandOrControl+Digit7", kModifierControl, "Digit7"},
        {"super+option+F24", kModifierSuper | kModifierAlt, "F24"},
        {"Command+Space", kModifierSuper, "Space"},
        {"F9", 0, "F9"},
        {"a", 0, "KeyA"},
        {"Esc", 0, "Escape"},
        {"Shift+`", kModifierShift, "Backquote"},
        {"Ctrl+\\", kModifierControl, "Backslash"},
        {"Alt+'", kModifierAlt, "Quote"},
        {"Ctrl+=", kModifierControl, "Equal"},
        {"Ctrl+-", kModifierControl, "Minus"},
        {"Ctrl+Num5", kModifierControl, "Numpad5"},
        {"Ctrl+NumPlus", kModifierControl, "NumpadAdd"},
        {"Alt+PageDown", kModifierAlt, "PageDown"},
        {"Ctrl+Up", kModifierControl, "ArrowUp"},
        {"MediaTrackPrev", 0, "MediaTrackPrevious"},
        {"VolumeMute", 0, "AudioVolumeMute"},
        {"PauseBreak", 0, "Pause"},
        {"Ctrl+Ctrl+A", kModifierControl, "KeyA"},
        // Invalid: no key, an empty token, two keys, unknown tokens, out-of-range function keys.
        {"Ctrl+Shift", 0, nullptr},
        {"Ctrl++A", 0, nullptr},
        {"A+B", 0, nullptr},
        {"", 0, nullptr},
        {"Ctrl+", 0, nullptr},
        {"Shift", 0, nullptr},
        {"Ctrl+F25", 0, nullptr},
        {"Ctrl+F0", 0, nullptr},
        {"Ctrl+Hyper+A", 0, nullptr},
        {"Ctrl+KeyAB", 0, nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        if (c.key == nullptr) {
            EXPECT_FALSE(parsed) << c.text;
            // EXPECT_FALSE lets the test go on after a failure, so error() is read only when the
            // result really holds one.
            if (!parsed) {
                EXPECT_FALSE(parsed.error().empty());
            }
        } else {
            // A refusal must stop the test here, because the next lines dereference the result.
            // The message, with its call to error(), is evaluated only on failure.
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
            EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
            EXPECT_EQ(parsed->key, c.key) << c.text;
        }
    }
}

}  // namespace
}  // namespace veld
