#pragma once
// What the desktop shows of downloads outside the page: a strip of rows at the bottom of a window,
// the progress on the application's launcher entry, and the ways to reach a saved file (its default
// application, its folder in the file manager).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "veld/app.hpp"

namespace veld {

enum class DownloadRowState { Running, Saved, Failed, Cancelled };

// The row's own words, in the program's language.
struct DownloadRowTexts {
    std::string open;
    std::string show_in_folder;
    std::string cancel;
};

// What the row's buttons do. Called on the user-interface thread.
struct DownloadRowActions {
    std::function<void()> cancel;
    std::function<void()> open;
    std::function<void()> show_in_folder;
};

// One download's row on the strip at the bottom of its window; the row goes when the handle goes,
// or with its window. User-interface thread only.
class DownloadRow {
public:
    DownloadRow();
    ~DownloadRow();
    DownloadRow(DownloadRow&&) noexcept;
    DownloadRow& operator=(DownloadRow&&) noexcept;

    // False once the row's window is gone: the row shows nothing more.
    bool shown() const;
    // `status`: what the row says beside the name; `fraction` in [0, 1] when the size is known.
    void set_progress(std::string_view status, std::optional<double> fraction);
    // Running: Cancel is offered. Saved: Open and Show in folder are. Otherwise neither.
    void set_state(DownloadRowState state, std::string_view status);

    struct Native;
    explicit DownloadRow(std::unique_ptr<Native> native);

private:
    std::unique_ptr<Native> native_;
};

// Adds a row for the file `name` to the strip of `window`. User-interface thread only.
Result<DownloadRow> add_download_row(const Window& window, std::string_view name, DownloadRowTexts texts,
                                     DownloadRowActions actions);

// The combined progress in [0, 1] on the application's launcher entry, or none to take it away.
// User-interface thread only.
Result<void> set_launcher_progress(const App& app, std::optional<double> progress);

// The window is on screen and has the user's attention. User-interface thread only.
bool window_is_attended(const Window& window);

using Opened = std::function<void(Result<void>)>;

// Opens the file with its default application. `done` runs on the user-interface thread, which
// this is called on too.
void open_with_default_application(const App& app, const std::filesystem::path& file, Opened done);

// Shows the file in the file manager, selected; the folder alone where no file manager answers
// for that. User-interface thread; `done` runs there.
void show_in_folder(const App& app, const std::filesystem::path& file, Opened done);

}  // namespace veld
