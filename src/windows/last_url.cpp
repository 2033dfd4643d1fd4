#include "windows/last_url.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "util/download_names.hpp"
#include "util/window_labels.hpp"

namespace tarn {
namespace {

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::optional<Url> read_last_url(const veld::App& app) {
    auto folder = app.app_config_dir();
    if (!folder) {
        log_line("[Tarn] Could not locate the last URL: " + folder.error());
        return std::nullopt;
    }
    auto path = *folder / kLastUrlFile;
    std::error_code exists_error;
    if (!std::filesystem::exists(path, exists_error) && !exists_error) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    if (!file || !(content << file.rdbuf())) {
        if (file && file.peek() == std::char_traits<char>::eof()) return std::nullopt;  // an empty file
        log_line("[Tarn] Could not read the last URL: " + std::system_category().message(errno));
        return std::nullopt;
    }
    std::string text = content.str();
    if (!is_utf8(text)) {
        log_line("[Tarn] Could not read the last URL: stream did not contain valid UTF-8");
        return std::nullopt;
    }
    auto url = parse_url(text);
    if (!url || !is_web(*url)) return std::nullopt;
    return *url;
}

void save_last_url(const veld::App& app) {
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return;
    auto folder = app.app_config_dir();
    if (!folder) {
        log_line("[Tarn] Could not save the last URL: " + folder.error());
        return;
    }
    auto current = window->webview().url();
    if (!current) {
        log_line("[Tarn] Could not save the last URL: " + current.error());
        return;
    }
    auto url = parse_url(*current);
    if (!url || !is_web(*url)) return;
    std::error_code made;
    std::filesystem::create_directories(*folder, made);
    if (made) {
        log_line("[Tarn] Could not save the last URL: " + made.message());
        return;
    }
    std::ofstream file(*folder / kLastUrlFile, std::ios::binary | std::ios::trunc);
    if (!file || !(file << url->text) || !file.flush()) {
        log_line("[Tarn] Could not save the last URL: " + std::system_category().message(errno));
    }
}

}  // namespace tarn
