/*
 * Builds the tray icon, its localized menu and the handlers that act on the app's windows. The
 * locale picks a language, the language picks the labels, and fixed item ids link the menu to its
 * event handler. Handlers share the visibility record with the rest of the program, so a choice
 * made in the tray is seen by the code that shows windows.
 */
#include "program/tray.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "veld/locale.hpp"
#include "windows/additional_windows.hpp"

namespace tarn {
namespace {

constexpr const char* kDeclaredTrayId = "tarn-tray";

struct Labels {
    const char* new_window;
    const char* hide;
    const char* show;
    const char* quit;
};

// English leaves the switch and takes the final return, which also covers a value outside the
// enumeration.
Labels labels_for(TrayLanguage language) {
    switch (language) {
        case TrayLanguage::SimplifiedChinese:
            return {"新建窗口", "隐藏", "显示", "退出"};
        case TrayLanguage::TraditionalChinese:
            return {"新增視窗", "隱藏", "顯示", "結束"};
        case TrayLanguage::English:
            break;
    }
    return {"New Window", "Hide", "Show", "Quit"};
}

// The icon from `system_tray_path`, else the application's window icon.
std::optional<veld::Image> tray_icon(const veld::App& app, const std::string& path) {
    // A path that is empty, unreadable or undecodable falls through to the window icon without an
    // error. An empty file does too, because streaming no characters sets the failure state.
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream content;
        if (file && (content << file.rdbuf())) {
            std::string data = content.str();
            auto image = veld::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
            if (image) return std::move(*image);
        }
    }
    return app.default_window_icon();
}

}  // namespace

TrayLanguage tray_language_for(std::string_view locale) {
    if (!locale.starts_with("zh")) return TrayLanguage::English;
    // "zh" must be the whole language code: "zh" and "zh_CN" pass, while a longer code such as
    // "zho" counts as English.
    if (locale.size() > 2 && locale[2] != '_' && locale[2] != '.' && locale[2] != '@' && locale[2] != '-') {
        return TrayLanguage::English;
    }
    for (std::string_view region : {"zh_TW", "zh_HK", "zh_MO", "zh-TW", "zh-HK", "zh-MO"}) {
        // The region must end the name or be followed by an encoding or modifier: "zh_HK.UTF-8"
        // matches, but "zh_HKX" does not and ends up simplified.
        if (locale.starts_with(region) &&
            (locale.size() == region.size() || locale[region.size()] == '.' || locale[region.size()] == '@')) {
            return TrayLanguage::TraditionalChinese;
        }
    }
    return TrayLanguage::SimplifiedChinese;
}

TrayLanguage user_tray_language() { return tray_language_for(veld::user_interface_locale()); }

// The ids must stay the same as those compared in the menu handler of `setup_tray`; an id unknown
// there does nothing when chosen.
std::vector<veld::TrayMenuItem> tray_menu_items(TrayLanguage language, bool multi_window) {
    Labels labels = labels_for(language);
    std::vector<veld::TrayMenuItem> items;
    if (multi_window) items.push_back({"tray_new_window", labels.new_window, true});
    items.push_back({"hide_app", labels.hide, true});
    items.push_back({"show_app", labels.show, true});
    items.push_back({"quit", labels.quit, true});
    return items;
}

veld::Result<void> setup_tray(const veld::App& app, const TarnConfig& config, const LifecycleSettings& lifecycle,
                              const std::shared_ptr<Visibility>& visibility) {
    // The removal comes before the enabled check, so the declared tray disappears even when the
    // setting is off.
    veld::remove_tray(app, kDeclaredTrayId);
    if (!config.system_tray.current()) return {};

    veld::TrayOptions options;
    // Panels remember settings per item: each packaged app keeps its own.
    options.id = app.identity().identifier;
    options.menu = tray_menu_items(user_tray_language(), config.multi_window);
    options.icon = tray_icon(app, config.system_tray_path);
    if (!options.icon) std::fprintf(stderr, "[Tarn] No tray icon available; tray will build without an icon.\n");
    // The handlers outlive this call, so they capture copies and a shared pointer rather than
    // references to the parameters.
    options.on_menu_event = [lifecycle, visibility](const veld::App& running, const std::string& id) {
        if (id == "tray_new_window") {
            open_additional_window(running);
        } else if (id == "hide_app") {
            // The record is marked before the windows change, so code that runs during the hiding
            // already finds it settled.
            visibility->settled = true;
            hide_all_windows(running);
        } else if (id == "show_app") {
            visibility->settled = true;
            show_all_windows(running);
        } else if (id == "quit") {
            quit(running, lifecycle);
        }
    };
    options.on_icon_event = [visibility](const veld::App& running, const veld::TrayIconEvent& event) {
        // One click arrives as a press and a release; acting on the release alone keeps it from
        // toggling the windows twice.
        if (event.kind != veld::TrayIconEvent::Kind::Click || event.button != veld::MouseButton::Left ||
            event.state != veld::ButtonState::Up) {
            return;
        }
        visibility->settled = true;
        toggle_all_windows(running);
    };
    // This keeps the record current when a panel starts or stops showing the tray, which the first
    // show depends on.
    options.on_shown_change = [visibility](const veld::App&, bool shown) { visibility->tray_shown = shown; };
    auto built = veld::add_tray(app, std::move(options));
    if (!built) return veld::error(built.error());
    return {};
}

}  // namespace tarn
