#pragma once
// The application badge: one count for the whole process, shown on the main window whichever
// window's page asked. The commands take the count cell and the way to the main window's badge as
// arguments, so that they can be run without a desktop.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

inline constexpr std::int64_t kMaxBadgeCount = 99999;
inline constexpr std::size_t kMaxBadgeLabelChars = 16;

// The shell's badge operation on the main window: a count, or none to remove the badge.
using BadgeSetter = std::function<std::expected<void, std::string>(std::optional<std::int64_t> count)>;
// Finds the main window's badge operation; nothing when there is no main window.
using FindMainBadge = std::function<std::optional<BadgeSetter>()>;

// The process-wide count, 0 at start.
std::atomic<std::int64_t>& badge_count();

// --- pure rules ------------------------------------------------------------------------------------

// One more than `count` without overflowing, kept within 1..99999.
std::int64_t incremented_badge_count(std::int64_t count);
// A count shown as a number: 1..99999 gives its decimal text, anything else none (no badge).
std::optional<std::string> badge_text_for_count(std::int64_t count);
// A text that is a whole signed 64-bit decimal number (optional "+" or "-", one or more digits,
// nothing else, no overflow) is that number; anything else is none.
std::optional<std::int64_t> badge_count_from_text(std::string_view text);
// White space (Unicode) trimmed from both ends of `text`.
std::string_view trim_unicode_space(std::string_view text);
// Characters (Unicode scalar values) in a UTF-8 text.
std::size_t count_characters(std::string_view text);

// --- the four commands --------------------------------------------------------------------------------
// Each returns the error text the page receives.

// Shows `text` on the main window: as a count when it reads as a number, else removes the badge.
std::expected<void, std::string> show_badge_text(const FindMainBadge& find_main, std::optional<std::string_view> text);

std::expected<void, std::string> increment_dock_badge(std::atomic<std::int64_t>& count, const FindMainBadge& find_main);
std::expected<void, std::string> set_dock_badge(std::atomic<std::int64_t>& count, const FindMainBadge& find_main,
                                                std::optional<std::int64_t> requested);
std::expected<void, std::string> set_dock_badge_label(std::atomic<std::int64_t>& count, const FindMainBadge& find_main,
                                                      const std::optional<std::string>& label);
std::expected<void, std::string> clear_dock_badge(std::atomic<std::int64_t>& count, const FindMainBadge& find_main);

}  // namespace tarn
