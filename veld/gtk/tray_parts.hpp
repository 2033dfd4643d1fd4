#pragma once
// The forms a tray icon takes. While a tray host (the StatusNotifierWatcher) is on the session bus,
// the icon is a StatusNotifierItem with a com.canonical.dbusmenu menu, which real panels speak; while
// none is, an XEmbed status icon stands in. Everything here runs on the user-interface thread.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "glib/handles.hpp"
#include "veld/tray.hpp"

namespace veld::gtk {

inline constexpr const char* kTrayWatcherName = "org.kde.StatusNotifierWatcher";

// What a tray icon shows and whom it tells, shared by its forms. The application is held weakly:
// an icon never keeps it alive, and an event after it has gone is dropped.
class TrayContent {
public:
    TrayContent(WeakApp app, TrayOptions options) : app_(std::move(app)), options_(std::move(options)) {}
    const TrayOptions& options() const { return options_; }
    // The host's activation token for the click that follows.
    void provide_token(std::string token) const { token_ = std::move(token); }
    void menu_clicked(const std::string& item_id) const;
    void icon_event(const TrayIconEvent& event) const;
    void shown_change(bool shown) const;

private:
    WeakApp app_;
    TrayOptions options_;
    mutable std::string token_;  // taken by the next click
};

// The com.canonical.dbusmenu protocol for one tray menu. Item ids on the bus: 0 is the root, the
// menu's items count from 1.
namespace dbusmenu {

GDBusInterfaceInfo* interface_info();
// Answers `invocation`; a click is handed on after the answer.
void handle_call(const TrayContent& content, const char* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation);
GVariant* property(const char* name);

}  // namespace dbusmenu

// An item on the session bus. Its objects are exported at once; it asks for a bus name of its own
// and, once the name is its own, registers with the watcher (again each time a watcher appears).
class StatusNotifierItem : public std::enable_shared_from_this<StatusNotifierItem> {
public:
    StatusNotifierItem(std::shared_ptr<TrayContent> content, glib::Ref<GDBusConnection> bus);
    // Takes the objects off the bus and gives the name back, without waiting for the answer.
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    Result<void> start();
    void register_with_watcher();

private:
    static void on_name_reply(GObject* source, GAsyncResult* result, gpointer data);
    static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError**, gpointer data);
    static void on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError**, gpointer data);
    GVariant* item_property(std::string_view name) const;
    GVariant* icon_pixmaps() const;

    std::shared_ptr<TrayContent> content_;
    glib::Ref<GDBusConnection> bus_;
    std::string bus_name_;
    guint item_registration_ = 0;
    guint menu_registration_ = 0;
    bool name_owned_ = false;
    bool registration_wanted_ = false;
};

// An XEmbed status icon with a pop-up menu, for X11 sessions only. `on_embedded` hears whether a
// tray shows it.
class StatusIconFallback {
public:
    StatusIconFallback(std::shared_ptr<TrayContent> content, std::function<void(bool)> on_embedded);
    ~StatusIconFallback();
    StatusIconFallback(const StatusIconFallback&) = delete;
    StatusIconFallback& operator=(const StatusIconFallback&) = delete;

private:
    std::shared_ptr<TrayContent> content_;
    std::function<void(bool)> on_embedded_;
    glib::Ref<GObject> icon_;  // a GtkStatusIcon
    glib::Ref<GObject> menu_;  // a GtkMenu
    std::vector<glib::SignalConnection> connections_;
};

}  // namespace veld::gtk
