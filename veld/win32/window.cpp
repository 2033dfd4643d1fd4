// A top-level window holding one web view. Sizes cross this file in logical units: the window's
// own calls take physical pixels, scaled by the monitor's factor.
#include <dwmapi.h>

#include <algorithm>
#include <cmath>

#include "backend.hpp"
#include "badge.hpp"
#include "shell_integration.hpp"
#include "veld/log.hpp"

namespace veld::win32 {
namespace {

// The ordinary framed window: caption, system menu, sizing border and both size buttons. build()
// may take some of these bits away.
constexpr DWORD kDecoratedStyle = WS_OVERLAPPEDWINDOW;
// No caption here, but WS_THICKFRAME stays so that an undecorated window can still be resized by
// its edges.
constexpr DWORD kBareStyle = WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// The attribute that darkens a window's frame (Windows 10 20H1 and later).
constexpr DWORD kImmersiveDarkMode = 20;

// Logical units to physical pixels, rounded to the nearest: 101 at a factor of 1.25 is 126.25, so
// 126.
int scaled(double logical, double factor) { return static_cast<int>(std::lround(logical * factor)); }

// Reads the user's choice for apps from the registry, where 0 means dark. A missing value or one
// of another type counts as light.
bool system_prefers_dark() {
    DWORD light = 1, size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
        return false;
    }
    return light == 0;
}

}  // namespace

Win32WindowImpl::Win32WindowImpl(std::shared_ptr<Win32AppImpl> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

// WM_SETICON does not hand an icon over to the window, so the handles kept by set_icon_impl are
// freed here.
Win32WindowImpl::~Win32WindowImpl() {
    if (small_icon_) DestroyIcon(small_icon_);
    if (big_icon_) DestroyIcon(big_icon_);
}

std::shared_ptr<detail::AppImpl> Win32WindowImpl::app() const { return app_; }

// The factor between logical units and physical pixels: 144 dots per inch gives 144 / 96 = 1.5.
// Without a window, or when the system reports 0, it is 1.
double Win32WindowImpl::scale() const {
    UINT dpi = hwnd_ ? GetDpiForWindow(hwnd_) : 96;
    return (dpi ? dpi : 96) / 96.0;
}

// Makes the native window at once and asks for the web view, which arrives later through
// callbacks. Success therefore means only that the window exists: a view that fails to start is
// logged, not returned.
Result<void> Win32WindowImpl::build(WindowOptions options) {
    VELD_ASSERT_UI(*app_);
    options_ = std::move(options);
    // Made before the native window because set_theme_impl, called further down, uses webview_
    // without a null check.
    webview_ = std::make_shared<Win32WebViewImpl>(weak_from_this(), label_, app_);
    webview_->set_pending_url(options_.url);

    DWORD style = options_.decorations ? kDecoratedStyle : kBareStyle;
    // Without these two bits the user can neither drag the edges nor maximise from the caption.
    if (!options_.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    DWORD extended = options_.always_on_top ? WS_EX_TOPMOST : 0;
    hwnd_ = CreateWindowExW(extended, kWindowClass, wide(options_.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) return error("cannot create a window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    // From here on window_procedure finds this object. Messages sent during CreateWindowExW came
    // before it and got the default handling.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The size is set after creation because both the factor and the frame's thickness depend on
    // the monitor the window landed on.
    if (options_.inner_size) {
        (void)set_inner_size_impl(static_cast<int>(std::lround(options_.inner_size->width)),
                                  static_cast<int>(std::lround(options_.inner_size->height)));
    }
    (void)set_theme_impl(options_.theme);

    // shared_from_this needs a shared_ptr to own this object already, so build cannot be called on
    // a bare one. The services hear of the window before it is shown and before its view is
    // requested.
    Window handle(shared_from_this());
    for (const auto& service : app_->hooks().services) service->window_created(handle);

    if (options_.visible && !options_.related_to) (void)show_impl();
    if (options_.maximized) ShowWindow(hwnd_, options_.visible ? SW_MAXIMIZE : SW_HIDE);
    if (options_.fullscreen) (void)set_fullscreen_impl(true);

    // The engine's view comes later: the environment and the controller are made asynchronously.
    auto weak = weak_from_this();
    // The callbacks hold only a weak pointer, so waiting for the engine does not keep a closed
    // window alive. Each one checks hwnd_ too, since the object can outlive its native window.
    app_->environment_for(options_, [weak](Result<Ref<ICoreWebView2Environment>> environment) {
        auto self = weak.lock();
        if (!self || !self->hwnd_) return;
        if (!environment) {
            veld::log("The web view of `" + self->label_ + "` cannot start: " + environment.error());
            return;
        }
        auto done = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                auto self = weak.lock();
                if (!self || !self->hwnd_) {
                    // The window went away while the controller was being made: nobody will take
                    // it over, so it is closed here.
                    if (controller) controller->Close();
                    return S_OK;
                }
                if (FAILED(result) || !controller) {
                    veld::log("The web view of `" + self->label_ +
                              "` cannot start: " + hresult_text(FAILED(result) ? result : E_POINTER));
                    return S_OK;
                }
                // Both the controller and its core view must be there before engine_ready gets
                // them; a controller without a core is logged and dropped.
                EngineView view{Ref<ICoreWebView2Controller>::borrow(controller), {}};
                if (FAILED(controller->get_CoreWebView2(view.core.put())) || !view.core) {
                    veld::log("The web view of `" + self->label_ + "` has no engine view");
                    return S_OK;
                }
                self->engine_ready(std::move(view));
                return S_OK;
            });
        HRESULT started = S_OK;
        // Private mode needs a newer environment interface. If that or its options object cannot
        // be had, the view still starts in normal mode, and the log says that data will be kept.
        if (self->options_.incognito) {
            auto private_capable =
                (*environment).template query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
            Ref<ICoreWebView2ControllerOptions> controller_options;
            if (private_capable &&
                SUCCEEDED(private_capable->CreateCoreWebView2ControllerOptions(controller_options.put()))) {
                controller_options->put_IsInPrivateModeEnabled(TRUE);
                started = private_capable->CreateCoreWebView2ControllerWithOptions(
                    self->hwnd_, controller_options.get(), done.get());
            } else {
                veld::log("This engine has no private mode: `" + self->label_ + "` keeps its data");
                started = (*environment)->CreateCoreWebView2Controller(self->hwnd_, done.get());
            }
        } else {
            started = (*environment)->CreateCoreWebView2Controller(self->hwnd_, done.get());
        }
        // This catches only a request refused on the spot. A failure during the creation itself
        // reaches the completion handler as its result.
        if (FAILED(started)) veld::log("The web view of `" + self->label_ + "` cannot start: " + hresult_text(started));
    });
    return {};
}

// Closes without asking: no CloseRequested event is raised, unlike close_impl. DestroyWindow sends
// WM_DESTROY before it returns, so on_destroyed has already run by then.
void Win32WindowImpl::destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

// The last step of a window's life, run from WM_DESTROY. The local shared pointer holds the object
// until the end, even if the hook or the app lets go of its own.
void Win32WindowImpl::on_destroyed() {
    auto keep_alive = shared_from_this();
    WindowEvent event(WindowEvent::Kind::Destroyed);
    // The hook runs first, while hwnd_ and the web view are still in place. It is guarded so that
    // an exception in it cannot skip the clean-up below.
    if (const auto& hook = app_->hooks().window_event) {
        (void)detail::guarded("The window-destroyed handler", [&] { hook(Window(keep_alive), event); });
    }
    prompt_.reset();
    site_bar_.reset();
    if (webview_) webview_->close();
    // Messages still to come, such as WM_NCDESTROY, now find no object and get the default
    // handling. The null hwnd_ also stops the pending callbacks from build().
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    app_->window_destroyed(label_);
}

// The client area left under the bars, in physical pixels. With two bars of 40 the page starts at
// 80; in a client area only 60 high the top stops at 60, giving an empty rectangle instead of an
// inverted one.
RECT Win32WindowImpl::page_bounds() const {
    RECT bounds{};
    GetClientRect(hwnd_, &bounds);
    int bars = (prompt_ ? 1 : 0) + (site_bar_ ? 1 : 0);
    bounds.top = std::min(bounds.bottom, bounds.top + bars * bar_height(hwnd_));
    return bounds;
}

// Stacks the bars from the top, then gives the page the rest. With bars 40 high the first stands
// at 0 and the second at 40, and page_bounds starts the page at 80. Both methods must count the
// same bars, or the page would cover one or leave a gap.
void Win32WindowImpl::layout() {
    if (!hwnd_) return;
    int top = 0;
    auto place_prompt = [&] {
        if (!prompt_) return;
        layout_bar_row(hwnd_, top, prompt_->message, {prompt_->deny, prompt_->allow});
        top += bar_height(hwnd_);
    };
    auto place_site_bar = [&] {
        if (!site_bar_) return;
        layout_bar_row(hwnd_, top, site_bar_->message, {site_bar_->button});
        top += bar_height(hwnd_);
    };
    // Only the order changes: a bar that is absent takes no room, so the other one moves up to 0.
    if (site_bar_above_prompt_) {
        place_site_bar();
        place_prompt();
    } else {
        place_prompt();
        place_site_bar();
    }
    if (auto* controller = webview_ ? webview_->controller() : nullptr) controller->put_Bounds(page_bounds());
}

// The system's entry point for each message. An exception must not travel through the system's own
// frames, so the handler runs guarded, and a message whose handler failed gets the default
// handling.
LRESULT CALLBACK Win32WindowImpl::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result = 0;
    if (!detail::guarded("A window message", [&] { result = self->handle_message(message, wparam, lparam); })) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return result;
}

// Cases that return have dealt with the message completely; those that break also let
// DefWindowProcW do its part.
LRESULT Win32WindowImpl::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SIZE:
            layout();
            if (auto* controller = webview_ ? webview_->controller() : nullptr) {
                // A minimised window's page need not be drawn. The visibility check keeps a resize
                // of a hidden window from switching its view on.
                controller->put_IsVisible(wparam != SIZE_MINIMIZED && IsWindowVisible(hwnd_));
            }
            return 0;
        case WM_SHOWWINDOW:
            // This message comes before the visibility changes, so wparam tells the new state
            // where IsWindowVisible would still give the old one.
            if (auto* controller = webview_ ? webview_->controller() : nullptr) controller->put_IsVisible(wparam != 0);
            break;
        case WM_MOVE:
        case WM_MOVING:
            // The engine places its popups by screen position and has to be told when its parent
            // moves.
            if (auto* controller = webview_ ? webview_->controller() : nullptr)
                controller->NotifyParentWindowPositionChanged();
            break;
        case WM_GETMINMAXINFO:
            if (options_.min_inner_size && hwnd_) {
                auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                // The limit is given for the content, while the system wants the whole window. A
                // minimum of 400 by 300 at a factor of 1.5 becomes 600 by 450 pixels, and the
                // frame is added to that.
                RECT frame{0, 0, scaled(options_.min_inner_size->width, scale()),
                           scaled(options_.min_inner_size->height, scale())};
                AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                                         static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                                         GetDpiForWindow(hwnd_));
                limits->ptMinTrackSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // The system suggests a rectangle, already in physical pixels, that suits the new
            // monitor. If the size changes with it, WM_SIZE follows and lays out the bars and the
            // page again.
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETTINGCHANGE:
            // The system's light or dark choice changed: a window that follows it follows again.
            if (!options_.theme) (void)set_theme_impl(std::nullopt);
            break;
        case WM_CLOSE: {
            WindowEvent event(WindowEvent::Kind::CloseRequested);
            if (const auto& hook = app_->hooks().window_event) {
                (void)detail::guarded("The close request handler", [&] { hook(Window(shared_from_this()), event); });
            }
            // The hook may have vetoed the close through the event. Returning 0 either way keeps
            // DefWindowProcW from destroying the window itself.
            if (!event.close_prevented()) DestroyWindow(hwnd_);
            return 0;
        }
        case WM_DESTROY:
            // The object may be gone once this returns, so no member may be touched after it.
            on_destroyed();
            return 0;
        case WM_COMMAND:
            // The low word is the identifier of the button pressed. The prompt is offered it
            // first, then the site bar; what neither takes goes on to the default handling.
            if (prompt_ && handle_prompt_command(*this, LOWORD(wparam))) return 0;
            if (site_bar_ && handle_site_bar_command(*this, LOWORD(wparam))) return 0;
            break;
        default:
            // The taskbar made this window's button (again): the badge goes back on it.
            if (message == taskbar_button_created_message()) badge_button_created(hwnd_);
            break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

Result<void> Win32WindowImpl::show_impl() {
    // SW_SHOW would leave a minimised window minimised, hence SW_RESTORE for that case.
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    return {};
}

Result<void> Win32WindowImpl::hide_impl() {
    ShowWindow(hwnd_, SW_HIDE);
    return {};
}

Result<void> Win32WindowImpl::minimize_impl() {
    ShowWindow(hwnd_, SW_MINIMIZE);
    return {};
}

Result<void> Win32WindowImpl::unminimize_impl() {
    // Without the check, SW_RESTORE would shrink a maximised window back to its normal size.
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
}

Result<void> Win32WindowImpl::maximize_impl() {
    ShowWindow(hwnd_, SW_MAXIMIZE);
    return {};
}

// The order matters: the window has to be visible and restored before it comes to the foreground,
// and only then does the keyboard focus move into the page.
Result<void> Win32WindowImpl::set_focus_impl() {
    if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
    if (auto* controller = webview_ ? webview_->controller() : nullptr) {
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return {};
}

Result<void> Win32WindowImpl::close_impl() {
    // Posted, not sent: the call returns before the WM_CLOSE case runs, and the close request
    // handler can still refuse.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return {};
}

Result<void> Win32WindowImpl::set_title_impl(const std::string& title) {
    if (!SetWindowTextW(hwnd_, wide(title).c_str())) return error("cannot set the window's title");
    return {};
}

// Makes two separately owned handles, one for each size, and replaces the kept pair only after the
// window has the new ones.
Result<void> Win32WindowImpl::set_icon_impl(const Image& icon) {
    HICON big = icon_from_image(icon).release();
    if (!big) return error("the icon cannot be made from this picture");
    auto* small =
        static_cast<HICON>(CopyImage(big, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    // If scaling fails, a full-size copy stands in. Sharing the big handle instead would get it
    // destroyed twice.
    if (!small) small = CopyIcon(big);
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    // The old icons are freed only now, because the window was using them until the two messages
    // above.
    if (small_icon_) DestroyIcon(small_icon_);
    if (big_icon_) DestroyIcon(big_icon_);
    small_icon_ = small;
    big_icon_ = big;
    return {};
}

// No theme means following the system. The frame changes at once; the page's colour scheme waits
// for the engine's view, so the theme is copied into the callback.
Result<void> Win32WindowImpl::set_theme_impl(std::optional<Theme> theme) {
    BOOL dark = theme ? (*theme == Theme::Dark) : system_prefers_dark();
    // The frame: older systems lack the attribute and keep their light frame.
    (void)DwmSetWindowAttribute(hwnd_, kImmersiveDarkMode, &dark, sizeof dark);
    webview_->when_ready([theme](ICoreWebView2* core) {
        auto with_profile = Ref<ICoreWebView2>::borrow(core).query<ICoreWebView2_13>(IID_ICoreWebView2_13);
        Ref<ICoreWebView2Profile> profile;
        // An engine without profiles keeps its own colour scheme, and only the frame follows.
        if (!with_profile || FAILED(with_profile->get_Profile(profile.put())) || !profile) return;
        profile->put_PreferredColorScheme(!theme                  ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO
                                          : *theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                                  : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
    });
    return {};
}

Result<void> Win32WindowImpl::set_fullscreen_impl(bool fullscreen) {
    // More than a shortcut: entering twice would save the fullscreen style and placement over the
    // ones to come back to.
    if (fullscreen == fullscreen_) return {};
    if (fullscreen) {
        style_before_fullscreen_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
        GetWindowPlacement(hwnd_, &placement_before_fullscreen_);
        MONITORINFO monitor{sizeof monitor};
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
        // The style is stripped of caption and border, and the window then covers the whole
        // monitor, taskbar included, since rcMonitor is used and not rcWork.
        SetWindowLongPtrW(hwnd_, GWL_STYLE, (style_before_fullscreen_ & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
        SetWindowPos(hwnd_, HWND_TOP, monitor.rcMonitor.left, monitor.rcMonitor.top,
                     monitor.rcMonitor.right - monitor.rcMonitor.left, monitor.rcMonitor.bottom - monitor.rcMonitor.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        SetWindowLongPtrW(hwnd_, GWL_STYLE, style_before_fullscreen_);
        SetWindowPlacement(hwnd_, &placement_before_fullscreen_);
        // Moves nothing: SWP_FRAMECHANGED makes the system recompute the frame after the style was
        // put back.
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    fullscreen_ = fullscreen;
    return {};
}

Result<void> Win32WindowImpl::start_dragging_impl() {
    // The press that began the drag may have left the mouse captured. Once it is released, the
    // message below acts as a press on the caption, and DefWindowProcW runs the system's move
    // loop, even for a window that has no caption.
    ReleaseCapture();
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return {};
}

Result<bool> Win32WindowImpl::is_visible_impl() { return IsWindowVisible(hwnd_) != FALSE; }

Result<bool> Win32WindowImpl::is_minimized_impl() { return IsIconic(hwnd_) != FALSE; }

Result<bool> Win32WindowImpl::is_fullscreen_impl() { return fullscreen_; }

Result<bool> Win32WindowImpl::is_maximized_impl() {
    // Minimised from maximised, it comes back maximised.
    WINDOWPLACEMENT placement{sizeof placement};
    if (IsIconic(hwnd_) && GetWindowPlacement(hwnd_, &placement)) {
        return (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
    }
    return IsZoomed(hwnd_) != FALSE;
}

Result<bool> Win32WindowImpl::is_decorated_impl() {
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared: a
    // plain border alone does not count.
    return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

// The outer rectangle in physical screen pixels, as it is now or, when minimised, as it will be
// once restored.
RECT Win32WindowImpl::restored_frame() const {
    RECT frame{};
    WINDOWPLACEMENT placement{sizeof placement};
    // A minimised window stands at the system's parking place (-32000): what it keeps is the place
    // it comes back to, which the placement gives in work-area coordinates.
    if (IsIconic(hwnd_) && GetWindowPlacement(hwnd_, &placement)) {
        frame = placement.rcNormalPosition;
        MONITORINFO monitor{sizeof monitor};
        if (GetMonitorInfoW(MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &monitor)) {
            // From work-area to screen coordinates: with a taskbar 48 pixels high at the top of
            // the monitor, a stored top of 100 is really 148.
            OffsetRect(&frame, monitor.rcWork.left - monitor.rcMonitor.left,
                       monitor.rcWork.top - monitor.rcMonitor.top);
        }
        return frame;
    }
    GetWindowRect(hwnd_, &frame);
    return frame;
}

// The outer frame's corner in logical units: a left edge at 300 pixels with a factor of 1.5 is
// 200.
Result<std::pair<int, int>> Win32WindowImpl::position_impl() {
    RECT frame = restored_frame();
    return std::pair{static_cast<int>(std::lround(frame.left / scale())),
                     static_cast<int>(std::lround(frame.top / scale()))};
}

Result<std::pair<int, int>> Win32WindowImpl::inner_size_impl() {
    RECT client{};
    if (IsIconic(hwnd_)) {
        // The frame it comes back to, less what the frame itself takes.
        RECT frame = restored_frame();
        // Growing an empty rectangle by the frame yields the frame's own thickness, with left and
        // top negative. With borders of 16 by 39, an outer 1216 by 939 leaves 1200 by 900, which
        // is 800 by 600 at a factor of 1.5.
        RECT border{0, 0, 0, 0};
        AdjustWindowRectExForDpi(&border, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), GetDpiForWindow(hwnd_));
        client = RECT{0, 0, (frame.right - frame.left) - (border.right - border.left),
                      (frame.bottom - frame.top) - (border.bottom - border.top)};
    } else if (!GetClientRect(hwnd_, &client)) {
        return error("cannot read the window's size");
    }
    return std::pair{static_cast<int>(std::lround((client.right - client.left) / scale())),
                     static_cast<int>(std::lround((client.bottom - client.top) / scale()))};
}

// Converts with the factor of the monitor the window is on before the move: 200 at 1.5 goes to
// pixel 300.
Result<void> Win32WindowImpl::set_position_impl(int x, int y) {
    if (!SetWindowPos(hwnd_, nullptr, scaled(x, scale()), scaled(y, scale()), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return error("cannot move the window");
    }
    return {};
}

// The size asked for is the content's, so the frame is added for the current style before
// resizing; the window's corner stays where it is.
Result<void> Win32WindowImpl::set_inner_size_impl(int width, int height) {
    RECT frame{0, 0, scaled(width, scale()), scaled(height, scale())};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), GetDpiForWindow(hwnd_));
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return error("cannot resize the window");
    }
    return {};
}

Result<void> Win32WindowImpl::set_decorations_impl(bool decorations) {
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    // Removing the decorations leaves WS_THICKFRAME as it was, so a resizable window stays
    // resizable.
    style = decorations ? (style & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME
                        : (style & ~(WS_CAPTION | WS_SYSMENU)) | WS_POPUP;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    // The style alone does not redraw the frame: SWP_FRAMECHANGED makes the system apply it, with
    // place and size untouched.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    return {};
}

}  // namespace veld::win32
