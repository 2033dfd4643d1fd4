// Tray icons: each follows the tray host on the session bus. While a StatusNotifierWatcher owns its
// name the icon is a StatusNotifierItem; while none does (or there is no bus) an XEmbed status icon
// stands in on X11 (Wayland has no such tray). Panels start after the programs a session starts, and
// restart: the watcher's name is watched, not looked up once. The bus is opened and asked in the
// background. The program hears whether a panel shows the icon at all.
#include "veld/tray.hpp"

#include <gdk/gdkx.h>

#include <optional>
#include <utility>

#include "activation_token.hpp"
#include "backend.hpp"
#include "detail/guard.hpp"
#include "session_bus.hpp"
#include "tray_icons.hpp"
#include "tray_parts.hpp"
#include "veld/log.hpp"

namespace veld::gtk {

void TrayContent::menu_clicked(const std::string& item_id) const {
    ActivationTokenScope token(std::exchange(token_, {}));
    auto app = app_.lock();
    if (!app || !options_.on_menu_event) return;
    (void)detail::guarded("The tray menu handler", [&] { options_.on_menu_event(*app, item_id); });
}

void TrayContent::icon_event(const TrayIconEvent& event) const {
    ActivationTokenScope token(std::exchange(token_, {}));
    auto app = app_.lock();
    if (!app || !options_.on_icon_event) return;
    (void)detail::guarded("The tray icon handler", [&] { options_.on_icon_event(*app, event); });
}

void TrayContent::shown_change(bool shown) const {
    auto app = app_.lock();
    if (!app || !options_.on_shown_change) return;
    (void)detail::guarded("The tray presence handler", [&] { options_.on_shown_change(*app, shown); });
}

class TrayIcon : public std::enable_shared_from_this<TrayIcon> {
public:
    TrayIcon(WeakApp app, TrayOptions options)
        : content_(std::make_shared<TrayContent>(std::move(app), std::move(options))) {}
    ~TrayIcon() {
        if (watch_) g_bus_unwatch_name(watch_);
    }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void start() {
        with_session_bus([weak = weak_from_this()](Result<GDBusConnection*> bus) {
            auto self = weak.lock();
            if (!self) return;
            if (!bus) {
                self->show_fallback();
                return;
            }
            self->follow_tray_host(*bus);
        });
    }

private:
    using Weak = std::weak_ptr<TrayIcon>;

    void follow_tray_host(GDBusConnection* bus) {
        bus_ = glib::Ref<GDBusConnection>::borrow(bus);
        // Told at once whether the watcher is there, then each time that changes.
        watch_ = g_bus_watch_name_on_connection(bus, kTrayWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared,
                                                on_host_vanished, new Weak(weak_from_this()),
                                                [](gpointer data) { delete static_cast<Weak*>(data); });
    }

    static void on_host_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock()) self->host_appeared();
    }

    static void on_host_vanished(GDBusConnection*, const char*, gpointer data) {
        if (auto self = static_cast<Weak*>(data)->lock()) self->show_fallback();
    }

    void host_appeared() {
        if (!item_) {
            auto item = std::make_shared<StatusNotifierItem>(content_, bus_);
            if (auto started = item->start(); !started) {
                veld::log("The tray icon cannot be shown by the tray host: " + started.error());
                show_fallback();
                return;
            }
            item_ = std::move(item);
        }
        fallback_.reset();
        item_->register_with_watcher();
        set_shown(true);
    }

    void show_fallback() {
        set_shown(false);
        GdkDisplay* display = gdk_display_get_default();
        if (fallback_ || !display || !GDK_IS_X11_DISPLAY(display)) return;
        fallback_ = std::make_unique<StatusIconFallback>(content_, [weak = weak_from_this()](bool embedded) {
            if (auto self = weak.lock()) self->set_shown(embedded);
        });
    }

    void set_shown(bool shown) {
        if (shown_ == shown) return;
        shown_ = shown;
        content_->shown_change(shown);
    }

    std::shared_ptr<TrayContent> content_;
    glib::Ref<GDBusConnection> bus_;
    guint watch_ = 0;
    std::shared_ptr<StatusNotifierItem> item_;
    std::unique_ptr<StatusIconFallback> fallback_;
    std::optional<bool> shown_;  // whether a panel shows the icon; unknown until first asked
};

TrayIcons::TrayIcons() = default;
TrayIcons::~TrayIcons() = default;

Result<std::string> TrayIcons::add(WeakApp app, TrayOptions options) {
    if (options.id.empty()) options.id = "tray-" + std::to_string(++made_up_ids_);
    if (icons_.count(options.id)) return error("a tray icon `" + options.id + "` exists already");
    std::string id = options.id;
    auto icon = std::make_shared<TrayIcon>(std::move(app), std::move(options));
    icons_.emplace(id, icon);
    icon->start();
    return id;
}

bool TrayIcons::remove(std::string_view id) {
    auto it = icons_.find(id);
    if (it == icons_.end()) return false;
    icons_.erase(it);
    return true;
}

void TrayIcons::clear() { icons_.clear(); }

}  // namespace veld::gtk

namespace veld {

Result<std::string> add_tray(const App& app, TrayOptions options) {
    auto& platform = static_cast<gtk::GtkAppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    return platform.trays().add(app.weak(), std::move(options));
}

bool remove_tray(const App& app, std::string_view id) {
    auto& platform = static_cast<gtk::GtkAppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    return platform.trays().remove(id);
}

}  // namespace veld
