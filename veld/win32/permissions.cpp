// The engine's permission requests go to the program's rules; what the program does not grant is
// denied, never left to the engine's own prompt.
#include "engine_events.hpp"
#include "veld/url.hpp"

namespace veld::win32 {
namespace {

// Kinds without a case here, the engine's unknown kind among them, become Other, so the program's
// handler is still asked about them.
PermissionKind kind_of(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
            return PermissionKind::Microphone;
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
            return PermissionKind::Camera;
        case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
            return PermissionKind::Location;
        case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
            return PermissionKind::Notifications;
        case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
            return PermissionKind::Clipboard;
        default:
            return PermissionKind::Other;
    }
}

}  // namespace

void connect_permission_requests(Win32WindowImpl& window, ICoreWebView2* core) {
    auto weak = std::weak_ptr<Win32WindowImpl>(window.shared_from_this());
    EventRegistrationToken token{};
    core->add_PermissionRequested(
        callback<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                auto self = weak.lock();
                if (!args) return S_OK;
                // The denial is set before anything can return, so a window that has gone or a
                // program without a handler leaves the request refused. Only an explicit allow
                // further down replaces it.
                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                if (!self || !self->hwnd()) return S_OK;
                const auto& hook = self->options().on_permission_request;
                if (!hook) return S_OK;
                COREWEBVIEW2_PERMISSION_KIND engine_kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                args->get_PermissionKind(&engine_kind);
                CoText uri;
                args->get_Uri(uri.put());
                auto parsed = Url::parse(narrow(uri.get()));
                // An address that does not parse and an opaque origin, which is written "null",
                // both reach the handler as an empty origin, so it has one value to test for an
                // unknown asker.
                std::string origin = parsed ? parsed->origin() : "";
                if (origin == "null") origin.clear();
                // The answer may come later, from any thread, after the window has gone: the engine
                // waits for it through a deferral, which the decision completes.
                Ref<ICoreWebView2Deferral> deferral;
                args->GetDeferral(deferral.put());
                // The decision may be made long after this call returns, so the answer holds the
                // arguments and the deferral itself.
                auto held = Ref<ICoreWebView2PermissionRequestedEventArgs>::borrow(args);
                std::weak_ptr<Win32AppImpl> weak_app = self->win32_app();
                auto answer = [held, deferral](bool allow) {
                    held->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
                    if (deferral) deferral->Complete();
                };
                // The engine's objects belong to the user-interface thread, so the answer is
                // posted there whichever thread decides. The application is held weakly: a
                // decision kept after its end does nothing.
                PermissionDecision decision([weak_app, answer](bool allow) {
                    if (auto app = weak_app.lock()) app->run_on_ui([answer, allow] { answer(allow); });
                });
                PermissionRequest asked{kind_of(engine_kind), origin, WebView(self->win32_webview()), decision};
                // A handler that fails may never decide, which would leave the deferral open and
                // the page waiting, so the request is denied on its behalf.
                if (!detail::guarded("The permission request handler", [&] { hook(asked); })) decision.deny();
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace veld::win32
