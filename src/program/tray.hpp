#pragma once
// The tray icon and its menu: "New Window" (with several windows allowed), "Hide", "Show", "Quit".
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "program/lifecycle.hpp"
#include "util/config.hpp"
#include "veld/app.hpp"
#include "veld/tray.hpp"

namespace tarn {

enum class TrayLanguage { English, SimplifiedChinese, TraditionalChinese };

// From a locale name such as "zh_TW.UTF-8": Taiwan, Hong Kong and Macao read traditional Chinese,
// any other Chinese simplified, everything else English.
TrayLanguage tray_language_for(std::string_view locale);
// The user's interface language, as the environment gives it.
TrayLanguage user_tray_language();

std::vector<veld::TrayMenuItem> tray_menu_items(TrayLanguage language, bool multi_window);

// Removes the shell's declared tray and, when the tray is enabled, builds the real one.
veld::Result<void> setup_tray(const veld::App& app, const TarnConfig& config, const LifecycleSettings& lifecycle,
                              const std::shared_ptr<Visibility>& visibility);

}  // namespace tarn
