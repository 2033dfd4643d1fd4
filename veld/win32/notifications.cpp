// Desktop notifications: Windows' toasts under the application's id where the system has them
// (toasts.cpp), else the notification area's balloons, which Windows 10 and later also show as its
// notifications. Both report clicks, so the page hears the same either way. When toasts cannot be
// had at all (no Windows Runtime, as under Wine) or a toast fails, the balloon shows the
// notification, and the reason is written once.
#include <windows.h>
// clang-format off
#include <shlwapi.h>  // after windows.h: it needs its types
// clang-format on

#include <deque>
#include <filesystem>
#include <fstream>

#include "backend.hpp"
#include "notify_area.hpp"
#include "toasts.hpp"
#include "veld/files.hpp"
#include "veld/image_encode.hpp"
#include "veld/log.hpp"
#include "veld/services.hpp"

namespace veld {

namespace {

// Pictures written for toasts (Windows reads a toast's picture from a file) that are kept at once.
constexpr std::size_t kMostPictures = 64;

std::wstring file_address(const std::filesystem::path& path) {
    wchar_t address[4096];  // a path's address, its characters escaped
    DWORD length = static_cast<DWORD>(std::size(address));
    if (FAILED(UrlCreateFromPathW(path.c_str(), address, &length, 0))) return {};
    return std::wstring(address, length);
}

}  // namespace

struct NotificationService::State {
    WeakApp app;
    bool toasts_tried = false;
    std::unique_ptr<win32::Toasts> toasts;
    bool told_balloons = false;
    std::deque<std::filesystem::path> pictures;
    unsigned pictures_written = 0;

    // Says once why notifications are balloons.
    void use_balloons(const std::string& why) {
        if (told_balloons) return;
        told_balloons = true;
        log("Notifications fall back to the notification area's balloons: " + why);
    }

    win32::Toasts* open_toasts(const App& app) {
        if (toasts_tried) return toasts.get();
        toasts_tried = true;
        // The id app.cpp gives the process (SetCurrentProcessExplicitAppUserModelID).
        const std::string& id = app.identity().identifier;
        auto opened = win32::Toasts::open(win32::wide(id), [weak = app.weak()](std::function<void()> work) {
            if (auto app = weak.lock()) app->post(std::move(work));
        });
        if (!opened) {
            use_balloons(opened.error());
            return nullptr;
        }
        toasts = std::move(*opened);
        return toasts.get();
    }

    // The picture's file address: the fetched picture written as PNG, or a local file named as the
    // icon; empty when there is neither.
    std::wstring picture_of(const NotificationContent& content) {
        if (content.image) {
            auto png = encode_png(*content.image);
            if (!png) return {};
            std::error_code failed;
            auto folder = std::filesystem::temp_directory_path(failed);
            if (failed) return {};
            auto path = folder / ("veld-toast-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(++pictures_written) + ".png");
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
            if (!out.good()) return {};
            pictures.push_back(path);
            while (pictures.size() > kMostPictures) {
                std::filesystem::remove(pictures.front(), failed);
                pictures.pop_front();
            }
            return file_address(path);
        }
        if (content.icon.empty()) return {};
        std::error_code failed;
        auto path = path_from_utf8(content.icon);
        if (!path.is_absolute() || !std::filesystem::is_regular_file(path, failed)) return {};
        return file_address(path);
    }

    void remove_pictures() {
        std::error_code failed;
        for (auto& path : pictures) std::filesystem::remove(path, failed);
        pictures.clear();
    }
};

NotificationService::NotificationService() = default;
NotificationService::~NotificationService() {
    if (state_) state_->remove_pictures();
}

Result<void> NotificationService::setup(const App& app) {
    state_ = std::make_shared<State>();
    state_->app = app.weak();
    return {};
}

// The notification area goes with the run's end (its icons are taken off there).
void NotificationService::exiting(const App&) {
    if (!state_) return;
    state_->toasts.reset();
    state_->remove_pictures();
}

namespace {

Result<void> show_balloon(win32::Win32AppImpl& platform, std::string owner, std::string id, NotificationContent content,
                          std::function<void()> on_click) {
    win32::Balloon balloon{
        std::move(owner),         std::move(id),       std::move(content.title), std::move(content.body),
        std::move(content.image), !content.sound_name, std::move(on_click)};
    return win32::NotifyArea::of(platform)->show_balloon(std::move(balloon));
}

std::string toast_key(const std::string& owner, const std::string& id) { return owner + '\n' + id; }

}  // namespace

void NotificationService::show(std::string owner, std::string id, NotificationContent content,
                               std::function<void()> on_click, Shown done) {
    auto app = state_ ? state_->app.lock() : std::nullopt;
    if (!app) {
        done(error("the notification service is not set up"));
        return;
    }
    auto& platform = static_cast<win32::Win32AppImpl&>(*app->impl());
    VELD_ASSERT_UI(platform);
    if (auto* toasts = state_->open_toasts(*app)) {
        win32::ToastContent toast{content.title, content.body, state_->picture_of(content), !content.sound_name, {}};
        std::vector<std::function<void()>> runs;
        for (auto& action : content.actions) {
            toast.buttons.push_back(action.label);
            runs.push_back(action.run);
        }
        win32::ToastOutcomes outcomes;
        outcomes.clicked = on_click;
        outcomes.chosen = [runs](std::size_t button) {
            if (button < runs.size() && runs[button]) runs[button]();
        };
        // The system did not show the toast after all: the balloon shows the notification.
        outcomes.failed = [weak = state_->app, state = std::weak_ptr<State>(state_), owner, id, content,
                           on_click](HRESULT code) {
            auto app = weak.lock();
            auto service = state.lock();
            if (!app || !service) return;
            service->use_balloons("Windows did not show a toast (" + win32::hresult_text(code) + ")");
            auto& platform = static_cast<win32::Win32AppImpl&>(*app->impl());
            (void)show_balloon(platform, owner, id, content, on_click);
        };
        auto shown = toasts->show(toast_key(owner, id), toast, std::move(outcomes));
        if (shown) {
            // The toast's activation comes back to the application: the page need not guess it.
            done(true);
            return;
        }
        state_->use_balloons(shown.error());
    }
    auto shown = show_balloon(platform, std::move(owner), std::move(id), std::move(content), std::move(on_click));
    if (!shown) {
        done(error(shown.error()));
        return;
    }
    // The balloon's click comes back (NIN_BALLOONUSERCLICK): the page need not guess it.
    done(true);
}

void NotificationService::withdraw(const std::string& owner, const std::string& id) {
    auto app = state_ ? state_->app.lock() : std::nullopt;
    if (!app) return;
    auto& platform = static_cast<win32::Win32AppImpl&>(*app->impl());
    VELD_ASSERT_UI(platform);
    if (state_->toasts) state_->toasts->withdraw(toast_key(owner, id));
    win32::NotifyArea::of(platform)->withdraw_balloon(owner, id);
}

}  // namespace veld
