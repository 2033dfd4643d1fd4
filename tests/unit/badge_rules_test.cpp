/*
 * Checks the rules for the number on the application's badge, without a real window or shell. The
 * first tests cover the pure helpers that parse, limit and trim. The later ones run the commands
 * on a local atomic count, with RecordingBadge in place of the main window, and look at two
 * results: the count left behind and the list of values the shell was asked to show. The two can
 * differ on purpose, since a label is shown without being counted, and a failed command still
 * leaves its new count.
 */
#include "commands/badge_rules.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarn {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Stands in for the main window's badge: records what the shell was asked to show.
struct RecordingBadge {
    // When false, the finder returns nothing, as if there were no main window.
    bool main_window = true;
    // When set, the setter fails with this text and records nothing.
    std::optional<std::string> shell_error;
    // One entry for each successful request, in order; an empty entry is a request to remove the
    // badge.
    std::vector<std::optional<std::int64_t>> shown;

    // Both functions hold a pointer to this object, so it must outlive them and stay in place.
    // They read the fields above when called, not when made.
    FindMainBadge finder() {
        return [this]() -> std::optional<BadgeSetter> {
            if (!main_window) return std::nullopt;
            return [this](std::optional<std::int64_t> count) -> std::expected<void, std::string> {
                if (shell_error) return std::unexpected(*shell_error);
                shown.push_back(count);
                return {};
            };
        };
    }
};

// The whole text must be one number with at most one sign, so "12 new", " 12" and "1.5" are
// refused rather than read in part. One step past either end of the 64-bit range gives no value
// instead of wrapping.
TEST(BadgeCountText, ReadsWholeSignedDecimalNumbersOnly) {
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"5", 5},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"99999", 99999},
        {"100000", 100000},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"12 new", std::nullopt},
        {" 12", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xE2\x80\xA2", std::nullopt},  // the bullet of a badge without a number
        {"\xD9\xA3", std::nullopt},      // an Arabic-Indic digit is not an ASCII digit
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(badge_count_from_text(text), expected) << text;
}

// The count goes up by one and is then brought into the range: -5 becomes -4 and is raised to 1,
// and 100000 comes down to 99999. The largest 64-bit value must not overflow on the way.
TEST(BadgeCount, IncrementSaturatesAndStaysWithinOneTo99999) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 1}, {1, 2}, {99998, 99999}, {99999, 99999}, {100000, 99999}, {kMax, 99999}, {-5, 1}, {kMin, 1},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(incremented_badge_count(from), to) << from;
}

TEST(BadgeCount, OnlyOneTo99999IsShownAsText) {
    EXPECT_EQ(badge_text_for_count(1), "1");
    EXPECT_EQ(badge_text_for_count(99999), "99999");
    EXPECT_EQ(badge_text_for_count(0), std::nullopt);
    EXPECT_EQ(badge_text_for_count(-1), std::nullopt);
    EXPECT_EQ(badge_text_for_count(100000), std::nullopt);
}

TEST(BadgeLabelText, TrimsUnicodeSpaceAndCountsCharacters) {
    EXPECT_EQ(trim_unicode_space("  12 \t\n"), "12");
    // The literal is split because a hex escape takes in every hex digit that follows: joined,
    // "\x80" would swallow the "ab" after it.
    EXPECT_EQ(trim_unicode_space("\xC2\xA0\xE3\x80\x80"
                                 "ab c"
                                 "\xE2\x80\x83\xE2\x80\xA8"),
              "ab c");  // NBSP, ideographic, em space, line separator
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                                 "x"),
              "\xE2\x80\x8B"
              "x");  // zero-width space is not white space
    EXPECT_EQ(trim_unicode_space(" \xE2\x80\xA2 "), "\xE2\x80\xA2");
    EXPECT_EQ(trim_unicode_space("   "), "");
    EXPECT_EQ(count_characters("abc"), 3u);
    // Nine bytes in all, counted as three characters.
    EXPECT_EQ(count_characters("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), 3u);  // 2-, 3- and 4-byte characters
}

TEST(BadgeCommands, IncrementShowsOneTwoThreeAndStaysAtTheTop) {
    std::atomic<std::int64_t> count{0};
    RecordingBadge badge;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(increment_dock_badge(count, badge.finder()));
    EXPECT_EQ(badge.shown, (std::vector<std::optional<std::int64_t>>{1, 2, 3}));
    EXPECT_EQ(count.load(), 3);

    // At the top the count stands still, but the badge is still set again, so the list gains a
    // fourth entry.
    count = 99999;
    ASSERT_TRUE(increment_dock_badge(count, badge.finder()));
    EXPECT_EQ(count.load(), 99999);
    EXPECT_EQ(badge.shown.back(), 99999);
}

// Each case starts from 7, so a count of 0 afterwards shows that an invalid request replaced the
// old value and did not just leave it. The -999 only marks an absent request in failure messages.
TEST(BadgeCommands, SetStoresValidCountsAndRemovesTheBadgeOtherwise) {
    const std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> cases[] = {
        {1, 1},
        {42, 42},
        {99999, 99999},
        {0, std::nullopt},
        {-4, std::nullopt},
        {100000, std::nullopt},
        {kMax, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [requested, shown] : cases) {
        std::atomic<std::int64_t> count{7};
        RecordingBadge badge;
        ASSERT_TRUE(set_dock_badge(count, badge.finder(), requested));
        EXPECT_EQ(count.load(), shown.value_or(0)) << requested.value_or(-999);
        EXPECT_EQ(badge.shown, (std::vector<std::optional<std::int64_t>>{shown})) << requested.value_or(-999);
    }
}

// A number in a label is not held to the range 1 to 99999: "-3" is shown as -3, and the
// sixteen-digit text is shown whole. Text that is not a number removes the badge and still
// succeeds. The count starts at 9 and must be 0 after every label.
TEST(BadgeCommands, LabelShowsNumbersRemovesOtherTextsAndNeverEntersTheCount) {
    const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
        {"5", 5},
        {"  12  ", 12},
        {"-3", -3},
        {"+8", 8},
        {"12 new", std::nullopt},
        {"\xE2\x80\xA2", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {std::nullopt, std::nullopt},
        // Sixteen characters after trimming, whatever their bytes.
        {"  1234567890123456  ", 1234567890123456},
        {"\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0"
         "\x96"
         "\xD0\x96\xD0\x96",
         std::nullopt},
    };
    for (const auto& [label, shown] : cases) {
        std::atomic<std::int64_t> count{9};
        RecordingBadge badge;
        auto done = set_dock_badge_label(count, badge.finder(), label);
        ASSERT_TRUE(done) << label.value_or("<none>") << ": " << done.error();
        EXPECT_EQ(count.load(), 0);
        EXPECT_EQ(badge.shown, (std::vector<std::optional<std::int64_t>>{shown})) << label.value_or("<none>");
    }
}

// The length is checked after trimming and before the text is read as a number: the third label
// has 19 characters and still 17 once trimmed, and the seventeen digits are refused although they
// would fit in 64 bits. The empty list shows that the badge was not even removed.
TEST(BadgeCommands, LabelOfSeventeenCharactersIsRefusedAndLeavesTheBadgeButZeroesTheCount) {
    for (std::string label :
         {std::string(17, 'a'), std::string("12345678901234567"), std::string(" ") + std::string(17, 'x') + " "}) {
        std::atomic<std::int64_t> count{4};
        RecordingBadge badge;
        auto done = set_dock_badge_label(count, badge.finder(), label);
        ASSERT_FALSE(done) << label;
        EXPECT_EQ(done.error(), "Badge label must be 16 characters or fewer");
        EXPECT_TRUE(badge.shown.empty());
        EXPECT_EQ(count.load(), 0);
    }
}

// The label shows 5 but leaves the count at 0, so the increment gives 1 and not 6.
TEST(BadgeCommands, LabelDoesNotCarryIntoALaterIncrement) {
    std::atomic<std::int64_t> count{0};
    RecordingBadge badge;
    ASSERT_TRUE(set_dock_badge_label(count, badge.finder(), "5"));
    ASSERT_TRUE(increment_dock_badge(count, badge.finder()));
    EXPECT_EQ(badge.shown, (std::vector<std::optional<std::int64_t>>{5, 1}));
}

TEST(BadgeCommands, ClearZeroesTheCountAndRemovesTheBadge) {
    std::atomic<std::int64_t> count{12};
    RecordingBadge badge;
    ASSERT_TRUE(clear_dock_badge(count, badge.finder()));
    EXPECT_EQ(count.load(), 0);
    EXPECT_EQ(badge.shown, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
}

// One count runs through all four commands, each starting from what the last one left: 2 goes to
// 3, then 40, then 0.
TEST(BadgeCommands, WithoutMainWindowEveryCommandFailsButTheCountStillChanges) {
    RecordingBadge badge;
    badge.main_window = false;
    std::atomic<std::int64_t> count{2};

    auto incremented = increment_dock_badge(count, badge.finder());
    ASSERT_FALSE(incremented);
    EXPECT_EQ(incremented.error(), "Main window not found");
    EXPECT_EQ(count.load(), 3);

    auto set = set_dock_badge(count, badge.finder(), 40);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Main window not found");
    EXPECT_EQ(count.load(), 40);

    auto labelled = set_dock_badge_label(count, badge.finder(), "9");
    ASSERT_FALSE(labelled);
    EXPECT_EQ(labelled.error(), "Main window not found");
    EXPECT_EQ(count.load(), 0);

    // The label command has just left 0, so a new value is needed to see that clearing resets it.
    count = 5;
    auto cleared = clear_dock_badge(count, badge.finder());
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Main window not found");
    EXPECT_EQ(count.load(), 0);
    EXPECT_TRUE(badge.shown.empty());
}

// The shell's own text follows a fixed prefix, unlike the error for a missing main window, which
// stands alone. The count stays at 3 and is not rolled back to 0.
TEST(BadgeCommands, ShellFailureIsReportedWithItsTextAndKeepsTheStoredCount) {
    RecordingBadge badge;
    badge.shell_error = "the session bus is unavailable: no address";
    std::atomic<std::int64_t> count{0};
    auto done = set_dock_badge(count, badge.finder(), 3);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Failed to set badge count: the session bus is unavailable: no address");
    EXPECT_EQ(count.load(), 3);
}

}  // namespace
}  // namespace tarn
