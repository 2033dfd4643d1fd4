#pragma once
// Window labels: the main window's, and the prefix of every other window ("tarn-1", "tarn-2", ...),
// whether opened from the tray, by a second launch or for a page's pop-up. Permission sets and the
// lifecycle handlers tell windows apart by these.
#include <string_view>

namespace tarn {

inline constexpr std::string_view kMainWindowLabel = "tarn";
inline constexpr std::string_view kAdditionalWindowPrefix = "tarn-";

inline bool is_additional_window_label(std::string_view label) { return label.starts_with(kAdditionalWindowPrefix); }

}  // namespace tarn
