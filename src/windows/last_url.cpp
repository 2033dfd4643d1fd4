/*
 * Carries the main window's address from one run to the next. Saving takes the webview's current
 * address through parse_url and may_remember before the file is replaced; reading checks the
 * file's kind, encoding and scheme, then applies the same may_remember test. Callers never see an
 * error: failures become a log line and, when reading, an empty result.
 */
#include "windows/last_url.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "util/app_state.hpp"
#include "util/download_names.hpp"
#include "util/window_labels.hpp"
#include "veld/files.hpp"

namespace tarn {
namespace {

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The scope comes from the first configured window alone; without application state or such a
// window it is a default-constructed one.
SiteScope configured_scope(const veld::App& app) {
    auto state = app.state<AppState>();
    const WindowConfig* window = state ? first_window_config(state->config) : nullptr;
    return window ? site_scope(*window) : SiteScope{};
}

}  // namespace

bool may_remember(const Url& url, const SiteScope& scope) { return is_web(url) && belongs_to_site(url, scope); }

std::optional<Url> read_last_url(const veld::App& app) {
    auto folder = app.app_config_dir();
    if (!folder) {
        log_line("[Tarn] Could not locate the last URL: " + folder.error());
        return std::nullopt;
    }
    // A file written before foreign pages were refused may still hold one.
    auto url = read_last_url_file(*folder);
    if (url && !may_remember(*url, configured_scope(app))) return std::nullopt;
    return url;
}

std::optional<Url> read_last_url_file(const std::filesystem::path& folder) {
    auto path = folder / kLastUrlFile;
    std::error_code status_error;
    auto status = std::filesystem::status(path, status_error);
    // Tested before the error code, which a missing file may set as well: having nothing saved yet
    // is normal and must not be logged as a failure.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (status_error) {
        log_line("[Tarn] Could not read the last URL: " + status_error.message());
        return std::nullopt;
    }
    // A folder opens like a file here and then reads as nothing.
    if (status.type() != std::filesystem::file_type::regular) {
        log_line("[Tarn] Could not read the last URL: " + path.string() + " is not a file");
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    // Inserting a buffer that yields no characters sets the fail bit on content, not on file, so
    // an empty file also enters this branch and is told apart by the peek.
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
    // Only the scheme is judged, as no configuration is at hand here: a foreign https page passes
    // and is dropped later by read_last_url.
    if (!url || !is_web(*url)) return std::nullopt;
    return *url;
}

// A missing window or an address not worth keeping ends this silently, a failed lookup with a log
// line; either way the earlier file stays as it was.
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
    // A sign-in page or another site the window ended up on would come back at the next start in
    // place of the application: the file keeps the last page of the site instead.
    if (!url || !may_remember(*url, configured_scope(app))) return;
    write_last_url_file(*folder, *url);
}

void write_last_url_file(const std::filesystem::path& folder, const Url& url) {
    // The folder has to exist before the file can be put in it; if it can't be made, the
    // replacement is not tried.
    if (auto made = veld::create_private_folder(folder); !made) {
        log_line("[Tarn] Could not save the last URL: " + made.error());
        return;
    }
    if (auto replaced = veld::replace_file(folder / kLastUrlFile, url.text); !replaced) {
        log_line("[Tarn] Could not save the last URL: " + replaced.error());
    }
}

}  // namespace tarn
