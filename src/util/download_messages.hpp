#pragma once
// The four download status messages, in English or Chinese, and the statement that shows one
// inside the page.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

enum class DownloadStatus { Start = 0, Success = 1, Failure = 2, CannotSave = 3 };

// Chinese when the language text begins with "zh" or names China, Taiwan or Hong Kong anywhere
// ("CN", "TW", "HK"), case as written.
bool is_chinese_language(std::string_view language);

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The page's language when it gave one, else the first of LANG, LC_ALL, LC_MESSAGES and LANGUAGE
// that is set to Unicode text (even empty); English when none is.
bool messages_in_chinese(const std::optional<std::string>& language, const EnvironmentLookup& environment);

std::string_view status_message(DownloadStatus status, bool chinese);

// Reads the process environment.
std::string_view choose_status_message(DownloadStatus status, const std::optional<std::string>& language);

// The one statement that shows `message` through the page's `window.tarnToast`.
std::string toast_script(std::string_view message);

}  // namespace tarn
