#pragma once
// The application's icons in the taskbar's notification area, and the balloons they raise. One
// hidden top-level window receives what the shell sends about them: the icons' mouse and keyboard
// events, the menu's commands and the balloons' ends, and "TaskbarCreated" when Explorer starts
// again and every icon has to be added anew (a message-only window never hears that broadcast).
// Everything here runs on the user-interface thread.
#include <windows.h>
// clang-format off
#include <shellapi.h>  // after windows.h: it needs its types
// clang-format on

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell_integration.hpp"
#include "veld/tray.hpp"

namespace veld::win32 {

class Win32AppImpl;

// The message the shell sends an icon's window for the icon's events.
inline constexpr UINT kNotifyIconMessage = WM_APP + 2;

// What a balloon says, and what happens when the user clicks it.
struct Balloon {
    std::string owner;
    std::string id;
    std::string title;
    std::string body;
    std::optional<Image> picture;  // else the system's information icon
    bool silent = false;
    std::function<void()> on_click;
};

class NotifyArea {
public:
    // The application's, made on first use and kept until the run ends.
    static std::shared_ptr<NotifyArea> of(Win32AppImpl& app);
    NotifyArea(WeakApp app, std::wstring tip);
    ~NotifyArea();
    NotifyArea(const NotifyArea&) = delete;
    NotifyArea& operator=(const NotifyArea&) = delete;

    Result<std::string> add(TrayOptions options);
    bool remove(std::string_view id);
    // Shows the balloon on the first tray icon, or on an icon of its own while there is none; it
    // takes the place of the balloon shown before.
    Result<void> show_balloon(Balloon balloon);
    // Takes the balloon away if it is this one.
    void withdraw_balloon(const std::string& owner, const std::string& id);
    // Takes every icon off the taskbar.
    void clear();

    // For the tests: the window the shell talks to, and an icon's number there.
    HWND window() const { return window_; }
    std::optional<UINT> icon_number(std::string_view id) const;

    struct Icon;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void icon_message(UINT number, UINT event, WPARAM anchor);
    void menu_command(WORD command);
    void show_menu(Icon& icon, POINT at);
    bool put_on_taskbar(Icon& icon);
    void balloon_ended(bool clicked);
    Icon* find(UINT number);

    WeakApp app_;
    std::wstring tip_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    std::vector<std::unique_ptr<Icon>> icons_;
    std::unique_ptr<Icon> balloon_carrier_;  // the balloons' own icon, while no tray icon exists
    UINT next_number_ = 1;
    unsigned made_up_ids_ = 0;
    bool menu_open_ = false;
    struct Shown {
        UINT number;
        std::string owner;
        std::string id;
        std::function<void()> on_click;
        veld::win32::Icon picture;
    };
    std::optional<Shown> balloon_;
};

}  // namespace veld::win32
