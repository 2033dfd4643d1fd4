/*
 * Chooses the wording of a download's status and builds the script call that shows a text in the
 * page. The language comes from the caller if given, otherwise from environment variables reached
 * through a lookup function, which choose_status_message binds to getenv. toast_script is
 * independent of that choice and takes any text.
 */
#include "util/download_messages.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "util/download_names.hpp"

namespace tarn {

bool is_chinese_language(std::string_view language) {
    return language.starts_with("zh") || language.find("CN") != std::string_view::npos ||
           language.find("TW") != std::string_view::npos || language.find("HK") != std::string_view::npos;
}

bool messages_in_chinese(const std::optional<std::string>& language, const EnvironmentLookup& environment) {
    // A language that is given settles the matter even when empty: "" means English, and the
    // environment is not asked.
    if (language) return is_chinese_language(*language);
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        const char* value = environment(name);
        // Unset or non-UTF-8 values are passed over, but the first usable one ends the search, so
        // LANG="C" gives English whatever follows.
        if (value && is_utf8(value)) return is_chinese_language(value);
    }
    return false;
}

std::string_view status_message(DownloadStatus status, bool chinese) {
    switch (status) {
        case DownloadStatus::Start:
            return chinese ? "开始下载中~" : "Start downloading~";
        case DownloadStatus::Success:
            return chinese ? "下载成功，已保存到下载目录~" : "Download successful, saved to download directory~";
        case DownloadStatus::Failure:
            return chinese ? "下载失败~" : "Download failed~";
        case DownloadStatus::CannotSave:
            return chinese ? "无法保存到下载目录~" : "Cannot save to the download directory~";
    }
    // Reached only by a value outside the named enumerators.
    return "";
}

std::string_view choose_status_message(DownloadStatus status, const std::optional<std::string>& language) {
    return status_message(status, messages_in_chinese(language, [](const char* name) { return std::getenv(name); }));
}

std::string toast_script(std::string_view message) {
    // JSON keeps any text a string literal; the message never becomes code.
    return "window.tarnToast(" +
           nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace tarn
