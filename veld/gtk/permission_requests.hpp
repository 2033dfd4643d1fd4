#pragma once
// The engine's permission requests of one window: each goes to the window's hook with its kind and
// the asking origin, and each still open when the window goes is denied.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>

#include "glib/handles.hpp"

namespace veld::gtk {

class GtkWindowImpl;

class PermissionRequests final : public std::enable_shared_from_this<PermissionRequests> {
public:
    explicit PermissionRequests(GtkWindowImpl* window) : window_(window) {}
    ~PermissionRequests();
    PermissionRequests(const PermissionRequests&) = delete;
    PermissionRequests& operator=(const PermissionRequests&) = delete;

    // The connection ends with the window; user-interface thread.
    glib::SignalConnection connect(WebKitWebView* view);

private:
    static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    void answer(std::uint64_t id, bool allow);

    GtkWindowImpl* window_;  // outlives this: the window holds it and lets go when destroyed
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, glib::Ref<WebKitPermissionRequest>> pending_;
};

}  // namespace veld::gtk
