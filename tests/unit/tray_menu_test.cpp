#include <gtest/gtest.h>

#include "program/tray.hpp"

namespace tarn {
namespace {

TEST(TrayMenu, LanguageFollowsTheLocaleName) {
    const std::pair<const char*, TrayLanguage> cases[] = {
        {"zh_TW.UTF-8", TrayLanguage::TraditionalChinese},
        {"zh_HK", TrayLanguage::TraditionalChinese},
        {"zh_MO.big5", TrayLanguage::TraditionalChinese},
        {"zh_TW@euro", TrayLanguage::TraditionalChinese},
        {"zh_CN.UTF-8", TrayLanguage::SimplifiedChinese},
        {"zh_SG", TrayLanguage::SimplifiedChinese},
        {"zh", TrayLanguage::SimplifiedChinese},
        {"zh_TWX", TrayLanguage::SimplifiedChinese},
        {"fr_FR.UTF-8", TrayLanguage::English},
        {"C", TrayLanguage::English},
        {"zu_ZA", TrayLanguage::English},
        {"", TrayLanguage::English},
    };
    for (const auto& [locale, expected] : cases) EXPECT_EQ(tray_language_for(locale), expected) << locale;
}

TEST(TrayMenu, ItemsInOrderWithNewWindowOnlyForSeveralWindows) {
    auto ids = [](const std::vector<veld::TrayMenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) {
            out.push_back(item.id + "=" + item.label);
            EXPECT_TRUE(item.enabled);
        }
        return out;
    };
    EXPECT_EQ(ids(tray_menu_items(TrayLanguage::English, false)),
              (std::vector<std::string>{"hide_app=Hide", "show_app=Show", "quit=Quit"}));
    EXPECT_EQ(ids(tray_menu_items(TrayLanguage::TraditionalChinese, true)),
              (std::vector<std::string>{"tray_new_window=新增視窗", "hide_app=隱藏", "show_app=顯示", "quit=結束"}));
    EXPECT_EQ(ids(tray_menu_items(TrayLanguage::SimplifiedChinese, true)),
              (std::vector<std::string>{"tray_new_window=新建窗口", "hide_app=隐藏", "show_app=显示", "quit=退出"}));
}

}  // namespace
}  // namespace tarn
