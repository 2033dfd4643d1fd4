/*
 * Checks how the language of the download messages is picked and what the messages and their
 * script say. A language tag from the page is judged first; without one, environment variables are
 * looked up through a function the caller passes in, so these tests never touch the real
 * environment. The resulting flag selects the wording of a status, and that wording is then
 * wrapped into a script call.
 */
#include "util/download_messages.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarn {
namespace {

TEST(DownloadLanguage, PageLanguageDecidesByPrefixOrRegion) {
    // Case matters: "ZH-cn" and "en-hk" fail where "zh-CN" and "en-HK" pass. The prefix must stand
    // at the very start, so " zh" fails, while an upper-case region also counts with more letters
    // behind it, as in "de-TWN".
    const std::pair<std::string, bool> cases[] = {
        {"zh-CN", true}, {"zh", true},     {"zh-Hant", true}, {"en-HK", true},  {"xx-TW", true},
        {"CN", true},    {"ZH-cn", false}, {"en-US", false},  {"", false},      {"en-cn", false},
        {"fr", false},   {" zh", false},   {"en-hk", false},  {"de-TWN", true},
    };
    // Speaks for Chinese throughout, so each false row shows that the environment was not asked,
    // even for an empty tag.
    auto chinese_environment = [](const char* name) -> const char* {
        return std::string_view(name) == "LANG" ? "zh_CN.UTF-8" : nullptr;
    };
    for (const auto& [language, chinese] : cases) {
        // A language given by the page wins over the environment.
        EXPECT_EQ(messages_in_chinese(language, chinese_environment), chinese) << language;
    }
}

TEST(DownloadLanguage, EnvironmentIsReadInItsOrderAndTheFirstUnicodeValueDecides) {
    using Env = std::map<std::string, std::string>;
    // LANG comes before LC_ALL, and LC_MESSAGES before LANGUAGE. An empty LANG still decides,
    // against Chinese, but "\xff" is not valid UTF-8 and is passed over, which leaves LC_ALL=zh_TW
    // to decide.
    const std::pair<Env, bool> cases[] = {
        {{}, false},
        {{{"LC_ALL", "zh_CN.UTF-8"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, false},
        {{{"LANG", ""}, {"LC_ALL", "zh_CN.UTF-8"}}, false},
        {{{"LANG", "\xff"}, {"LC_ALL", "zh_TW"}}, true},
        {{{"LC_MESSAGES", "zh_HK"}, {"LANGUAGE", "en"}}, true},
        {{{"LANGUAGE", "zh:en"}}, true},
        {{{"LC_MESSAGES", "C"}, {"LANGUAGE", "zh"}}, false},
    };
    for (const auto& [environment, chinese] : cases) {
        // Null means unset, which differs from set but empty. The pointer reaches into the map's
        // own string and stays valid as long as the map is unchanged.
        auto lookup = [&environment](const char* name) -> const char* {
            auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(messages_in_chinese(std::nullopt, lookup), chinese) << ::testing::PrintToString(environment);
    }
}

TEST(DownloadMessages, FourMessagesInBothLanguages) {
    EXPECT_EQ(status_message(DownloadStatus::Start, false), "Start downloading~");
    EXPECT_EQ(status_message(DownloadStatus::Success, false), "Download successful, saved to download directory~");
    EXPECT_EQ(status_message(DownloadStatus::Failure, false), "Download failed~");
    EXPECT_EQ(status_message(DownloadStatus::CannotSave, false), "Cannot save to the download directory~");
    EXPECT_EQ(status_message(DownloadStatus::Start, true), "开始下载中~");
    EXPECT_EQ(status_message(DownloadStatus::Success, true), "下载成功，已保存到下载目录~");
    EXPECT_EQ(status_message(DownloadStatus::Failure, true), "下载失败~");
    EXPECT_EQ(status_message(DownloadStatus::CannotSave, true), "无法保存到下载目录~");
}

TEST(DownloadMessages, ToastScriptCarriesTheTextAsAStringLiteral) {
    EXPECT_EQ(toast_script("Download failed~"), "window.tarnToast(\"Download failed~\");");
    EXPECT_EQ(toast_script("下载失败~"), "window.tarnToast(\"下载失败~\");");
    // The quotes, the backslash and the line break come out escaped, so the text cannot end the
    // literal early and run alert as code.
    EXPECT_EQ(toast_script("a\"); alert(1); (\"\\\n"), R"(window.tarnToast("a\"); alert(1); (\"\\\n");)");
}

}  // namespace
}  // namespace tarn
