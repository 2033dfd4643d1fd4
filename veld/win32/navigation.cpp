// Navigations, new windows and renderer ends: the engine asks, the program's hooks answer.
#include "engine_events.hpp"
#include "veld/log.hpp"

namespace veld::win32 {

namespace {

// The engine calls a navigation the user's when a gesture started it, which takes in a link, a
// form the user sent and a page script run from a click alike, and also the loads of its own
// calls (`Navigate`, `Reload`, `GoBack`). The kind tells a new document from a reload or a step
// through the history; the backend knows which loads it asked for itself.
bool followed_by_user(Win32WindowImpl& window, ICoreWebView2NavigationStartingEventArgs* args, const std::string& url) {
    bool asked_by_program = window.win32_webview()->take_own_navigation(url);
    BOOL user = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user)) || !user || asked_by_program) return false;
    auto with_kind =
        Ref<ICoreWebView2NavigationStartingEventArgs>::borrow(args).query<ICoreWebView2NavigationStartingEventArgs3>(
            IID_ICoreWebView2NavigationStartingEventArgs3);
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    // A runtime older than the kind: the gesture alone decides.
    if (with_kind && FAILED(with_kind->get_NavigationKind(&kind))) kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    return kind == COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
}

}  // namespace

bool navigation_allowed(Win32WindowImpl& window, ICoreWebView2NavigationStartingEventArgs* args, const std::string& url,
                        const std::string& from) {
    const auto& hook = window.options().on_navigation;
    bool user_link = followed_by_user(window, args, url);  // also forgets the program's own load
    if (!hook) return true;
    NavigationRequest request{url, from};
    request.user_link = user_link;
    BOOL redirected = FALSE;
    request.redirect = SUCCEEDED(args->get_IsRedirected(&redirected)) && redirected;
    // This event is the top document's alone (a frame's navigations are another event), so no
    // navigation here goes into a named frame.
    request.named_frame = false;
    bool allowed = true;  // a failing handler leaves the decision to the engine
    (void)detail::guarded("The navigation handler", [&] { allowed = hook(request); });
    return allowed;
}

void page_load_started(Win32WindowImpl& window, const std::string& url) {
    auto& webview = *window.win32_webview();
    // The program's error page is shown through a load of its own address: that load is the page's.
    if (webview.error_page_html() && webview.error_page_for() == url) return;
    webview.error_page_for().reset();
    const auto& hook = window.win32_app()->hooks().page_load;
    if (!hook) return;
    PageLoadEvent load{PageLoadKind::Started, url};
    (void)detail::guarded("The page-load handler", [&] { hook(WebView(window.win32_webview()), load); });
}

void page_load_finished(Win32WindowImpl& window, const std::string& url) {
    const auto& hook = window.win32_app()->hooks().page_load;
    if (!hook) return;
    PageLoadEvent load{PageLoadKind::Finished, url};
    (void)detail::guarded("The page-load handler", [&] { hook(WebView(window.win32_webview()), load); });
}

bool network_failure_shown(Win32WindowImpl& window, const std::string& url, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    const auto& hook = window.options().on_network_failure;
    if (!hook) return false;
    bool shown = false;
    NetworkFailure failure{url, "the network failed (engine status " + std::to_string(static_cast<int>(status)) + ")"};
    (void)detail::guarded("The network failure handler",
                          [&] { shown = hook(WebView(window.win32_webview()), failure); });
    return shown;
}

void answer_new_window(Win32WindowImpl& window, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Whatever happens below, the engine opens no window of its own.
    args->put_Handled(TRUE);
    const auto& hook = window.options().on_new_window;
    if (!hook) return;
    CoText uri;
    args->get_Uri(uri.put());
    NewWindowRequest request{narrow(uri.get()), WebView(window.win32_webview())};
    std::optional<Window> created;
    (void)detail::guarded("The new-window handler", [&] { created = hook(request); });
    if (!created) return;
    auto target = std::static_pointer_cast<Win32WindowImpl>(created->impl());
    // The page's `window.open` answers with the new window once its view exists.
    Ref<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put()))) return;
    Ref<ICoreWebView2WindowFeatures> features;
    if (SUCCEEDED(args->get_WindowFeatures(features.put())) && features) {
        BOOL has_size = FALSE;
        UINT32 width = 0, height = 0;
        if (SUCCEEDED(features->get_HasSize(&has_size)) && has_size && SUCCEEDED(features->get_Width(&width)) &&
            SUCCEEDED(features->get_Height(&height)) && width > 0 && height > 0) {
            (void)target->set_inner_size_impl(static_cast<int>(width), static_cast<int>(height));
        }
    }
    auto held = Ref<ICoreWebView2NewWindowRequestedEventArgs>::borrow(args);
    target->win32_webview()->when_ready([held, deferral, target](ICoreWebView2* core) {
        held->put_NewWindow(core);
        deferral->Complete();
        if (target->options().visible && target->hwnd()) (void)target->show_impl();
    });
}

void renderer_failed(Win32WindowImpl& window, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        veld::log("The engine's main process ended: the window `" + window.label() + "` shows nothing more");
        return;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) {
        return;  // a helper process of the engine; the engine starts it again itself
    }
    RendererEnd end = RendererEnd::Other;
    auto detailed = Ref<ICoreWebView2ProcessFailedEventArgs>::borrow(args).query<ICoreWebView2ProcessFailedEventArgs2>(
        IID_ICoreWebView2ProcessFailedEventArgs2);
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (detailed && SUCCEEDED(detailed->get_Reason(&reason))) {
        if (reason == COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED) end = RendererEnd::Crashed;
        if (reason == COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY) end = RendererEnd::MemoryLimit;
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        end = RendererEnd::Crashed;
    }
    // A frame's own renderer ending leaves the page in place; only the page's renderer counts.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) return;
    const auto& hook = window.options().on_renderer_ended;
    if (!hook) return;
    (void)detail::guarded("The renderer-ended handler", [&] { hook(WebView(window.win32_webview()), end); });
}

}  // namespace veld::win32
