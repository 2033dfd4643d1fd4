/*
 * Puts each WebKit permission request to the window's hook and carries the answer back to the
 * engine, possibly much later and from another thread. A request waits in a table under a number,
 * and the decision object knows only that number and weak pointers. An answer travels to the
 * user-interface thread, takes the request out of the table and allows or denies it. Without a
 * hook, or when the hook fails, the request is denied.
 */
#include "permission_requests.hpp"

#include <string_view>

#include "backend.hpp"
#include "detail/guard.hpp"

namespace veld::gtk {
namespace {

PermissionKind kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Tested before the camera and microphone, so a display request is reported as Screen
        // whatever the device checks would say.
        if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::Screen;
        bool video = webkit_user_media_permission_is_for_video_device(media);
        bool audio = webkit_user_media_permission_is_for_audio_device(media);
        if (video && audio) return PermissionKind::CameraAndMicrophone;
        if (video) return PermissionKind::Camera;
        if (audio) return PermissionKind::Microphone;
        return PermissionKind::Other;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Location;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::ProtectedMedia;
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceList;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::Clipboard;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::SiteData;
    return PermissionKind::Other;
}

// For storage access: the domain of the top-level page the asking frame is in.
std::string top_level_of(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return "";
    const char* domain = webkit_website_data_access_permission_request_get_current_domain(
        WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
    return domain ? domain : "";
}

// The engine names the asking frame for storage access only; every other request is put down to
// the top-level page, which must have delegated the feature to a frame of another origin.
std::string origin_of(WebKitWebView* view, WebKitPermissionRequest* request) {
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
        const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
            WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
        return domain ? domain : "";
    }
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return "";
    // Cuts the page's address down to scheme, host and port, so that all pages of one origin are
    // named alike.
    glib::Handle<WebKitSecurityOrigin, webkit_security_origin_unref> origin(webkit_security_origin_new_for_uri(uri));
    if (!origin) return "";
    glib::Handle<char, g_free> text(webkit_security_origin_to_string(origin.get()));
    // An opaque origin (a data: page) has no text: nobody to remember an answer for.
    if (!text || std::string_view(text.get()) == "null") return "";
    return text.get();
}

}  // namespace

PermissionRequests::~PermissionRequests() {
    // The engine would otherwise be left without an explicit answer. Decisions that come later
    // find the weak pointer expired and do nothing.
    for (auto& [id, request] : pending_) webkit_permission_request_deny(request.get());
}

glib::SignalConnection PermissionRequests::connect(WebKitWebView* view) {
    return glib::connect(view, "permission-request", on_request, this);
}

gboolean PermissionRequests::on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<PermissionRequests*>(data);
    const auto& hook = self->window_->options().on_permission_request;
    if (!hook) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    std::uint64_t id = self->next_id_++;
    // Takes a reference of its own, since the request must outlive this signal. It is stored
    // before the hook is called, so that an answer given inside the hook finds it.
    self->pending_.emplace(id, glib::Ref<WebKitPermissionRequest>::borrow(request));
    // The decision may come from any thread and after the window has gone.
    std::weak_ptr<GtkAppImpl> weak_app = self->window_->gtk_app();
    // The table has no lock, so the answer is handed to the user-interface thread. Both weak
    // pointers are checked, first the application and then, on that thread, this object.
    PermissionDecision decision([weak = self->weak_from_this(), weak_app, id](bool allow) {
        auto app = weak_app.lock();
        if (!app) return;
        app->run_on_ui([weak, id, allow] {
            if (auto requests = weak.lock()) requests->answer(id, allow);
        });
    });
    PermissionRequest asked{kind_of(request), origin_of(view, request), WebView(self->window_->gtk_webview()), decision,
                            top_level_of(request)};
    // TRUE tells WebKit the request is taken care of, even while the answer is outstanding.
    if (!detail::guarded("The permission request handler", [&] { hook(asked); })) decision.deny();
    return TRUE;
}

void PermissionRequests::answer(std::uint64_t id, bool allow) {
    auto found = pending_.find(id);
    // The first answer counts. A second one, or a denial after a failed hook that had already
    // answered, finds no entry and is ignored.
    if (found == pending_.end()) return;
    auto request = std::move(found->second);
    // Erased before the engine is told, so anything that calls back in from there no longer sees
    // the request as open.
    pending_.erase(found);
    if (allow) {
        webkit_permission_request_allow(request.get());
    } else {
        webkit_permission_request_deny(request.get());
    }
}

}  // namespace veld::gtk
