// The application: the message loop of the thread that built it, a message-only window that runs
// posted work, the registry of windows, and one engine environment per data folder.
#include <objbase.h>
#include <shellscalingapi.h>

#include <algorithm>

#include "backend.hpp"
#include "detail/platform.hpp"
#include "engine.hpp"
#include "environment_options.hpp"
#include "shell_integration.hpp"
#include "veld/files.hpp"
#include "veld/log.hpp"

namespace veld::win32 {
namespace {

// The window's user data holds the Win32AppImpl pointer. The constructor stores it only after
// CreateWindowExW has returned and the destructor zeroes it before DestroyWindow, so a wake-up
// handled outside that span finds null and does nothing.
LRESULT CALLBACK message_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunPostedMessage) {
        auto* app = reinterpret_cast<Win32AppImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (app) app->run_posted();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The local static makes the first caller register both classes, while a caller on another thread
// waits for it. Later calls get that first outcome again, an error included, so a failed
// registration is not tried a second time.
Result<void> register_classes() {
    static const Result<void> registered = []() -> Result<void> {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW messages{sizeof(WNDCLASSEXW)};
        messages.lpfnWndProc = message_procedure;
        messages.hInstance = instance;
        messages.lpszClassName = kMessageWindowClass;
        if (!RegisterClassExW(&messages)) return error("cannot register the message window's class");
        WNDCLASSEXW windows{sizeof(WNDCLASSEXW)};
        windows.style = CS_HREDRAW | CS_VREDRAW;
        windows.lpfnWndProc = Win32WindowImpl::window_procedure;
        windows.hInstance = instance;
        windows.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A class background given as a system colour is its index plus one, because a null brush
        // would mean no background at all.
        windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windows.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        windows.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&windows)) return error("cannot register the window class");
        return {};
    }();
    return registered;
}

// Windows share an engine environment only when folder, arguments and proxy all agree. A missing
// proxy and an empty one give the same key: folder D with no arguments and no proxy becomes D
// followed by two line feeds.
std::wstring environment_key(const WindowOptions& options) {
    return options.data_directory.wstring() + L"\n" + wide(options.browser_arguments) + L"\n" +
           wide(options.proxy_url.value_or(""));
}

// The engine's switches: the program's text as it stands, and the proxy as its own switch.
std::string switches_for(const WindowOptions& options) {
    std::string switches = options.browser_arguments;
    // A proxy switch already in the program's own arguments wins, and proxy_url is then left out.
    // Otherwise arguments "--x" with proxy P give "--x --proxy-server=P", and empty arguments give
    // no leading space.
    if (options.proxy_url && !options.proxy_url->empty() && switches.find("--proxy-server=") == std::string::npos) {
        if (!switches.empty()) switches += ' ';
        switches += "--proxy-server=" + *options.proxy_url;
    }
    return switches;
}

}  // namespace

std::string hresult_text(HRESULT result) {
    // "0x", eight digits and the terminator take 11 bytes. E_POINTER, for example, starts the text
    // with "0x80004003: ".
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(code) + ": " + platform::system_error_text(static_cast<std::uint32_t>(result));
}

std::wstring wide(std::string_view text) { return path_from_utf8(text).wstring(); }

std::string narrow(std::wstring_view text) { return utf8_from_path(std::filesystem::path(std::wstring(text))); }

// capabilities_ is copied from the member context_, since the parameter has been moved from by
// then; context_ must therefore stay declared before it. A constructor cannot return an error, so
// create_platform_app checks message_window() afterwards.
Win32AppImpl::Win32AppImpl(Context context, detail::Hooks hooks)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      ui_thread_(std::this_thread::get_id()),
      capabilities_(context_.capabilities) {
    message_window_ = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (message_window_) SetWindowLongPtrW(message_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32AppImpl::~Win32AppImpl() {
    if (message_window_) {
        SetWindowLongPtrW(message_window_, GWLP_USERDATA, 0);
        DestroyWindow(message_window_);
    }
}

std::optional<Window> Win32AppImpl::get_window(std::string_view label) { return windows_.find(label); }

std::vector<Window> Win32AppImpl::windows() { return windows_.all(); }

Result<Window> Win32AppImpl::create_window_impl(WindowOptions options) {
    return detail::create_registered_window(
        windows_, std::move(options),
        [this](const std::string& label) { return std::make_shared<Win32WindowImpl>(shared_from_this(), label); },
        [this](const std::shared_ptr<Win32WindowImpl>& window) {
            window->destroy();
            window_destroyed(window->label());
        });
}

void Win32AppImpl::window_destroyed(const std::string& label) {
    VELD_ASSERT_UI(*this);
    // Outside the loop, losing the last window asks for no exit: run() clears loop_running_ before
    // it destroys the remaining windows.
    bool none_left = windows_.remove(label);
    // The last window closed ends the run, as on every desktop.
    if (none_left && loop_running_) exit(0);
}

Result<std::filesystem::path> Win32AppImpl::config_dir() { return platform::roaming_folder(); }

Result<std::filesystem::path> Win32AppImpl::download_dir() { return platform::downloads_folder(); }

Result<std::filesystem::path> Win32AppImpl::home_dir() { return platform::home_folder(); }

Result<double> Win32AppImpl::primary_monitor_scale_factor_impl() {
    // The primary monitor's top left corner is the origin of the desktop's coordinates, so this
    // point picks it.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpi_x = 96, dpi_y = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) return 1.0;
    // 96 dots per inch is a scale of 1, so 144 gives 1.5.
    return dpi_x / 96.0;
}

Result<void> Win32AppImpl::add_capability_impl(Capability capability) {
    return detail::add_permission_set(capabilities_, std::move(capability));
}

void Win32AppImpl::add_service_impl(std::shared_ptr<Service> service) { hooks_.services.push_back(std::move(service)); }

void Win32AppImpl::post(std::function<void()> work) {
    // Nothing runs posted work once the run is over: dropping it at once answers a waiting caller
    // now instead of at its time limit.
    if (finished_) return;
    bool first = false;
    {
        std::lock_guard lock(posted_mutex_);
        // Emptiness is read under the same lock as the push, so of several threads posting at once
        // just one sees an empty queue and sends the message.
        first = posted_.empty();
        posted_.push_back(std::move(work));
    }
    // One message wakes the loop for everything queued before it is handled.
    if (first) PostMessageW(message_window_, kRunPostedMessage, 0, 0);
}

void Win32AppImpl::run_posted() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(posted_mutex_);
        // The queue is emptied under the lock but run without it, so work may call post() itself.
        // What it adds lands in the fresh queue with a message of its own and waits for a later
        // turn.
        std::swap(ready, posted_);
    }
    for (auto& work : ready) (void)detail::guarded("A call on the user-interface thread", work);
}

void Win32AppImpl::exit(int code) {
    run_on_ui([self = shared_from_this(), code] {
        // The first exit wins: after exit(0), a later exit(3) changes neither the code nor
        // announces anything again.
        if (self->exiting_.exchange(true)) return;
        self->exit_code_ = code;
        detail::announce_exit(App(self), self->on_run_event_, self->hooks_.services);
        // Before the loop runs there is nothing to quit; run() sees exiting_ and skips the loop.
        if (self->loop_running_) PostQuitMessage(code);
    });
}

int Win32AppImpl::run(std::function<void(const App&, RunEvent)> on_event) {
    on_run_event_ = std::move(on_event);
    if (!exiting_) {
        loop_running_ = true;
        MSG message{};
        // GetMessageW answers 0 for the quit message and -1 for an error, and both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        loop_running_ = false;
    }
    // Moved out first, so work that adds to run_end_ does not disturb the list being walked.
    auto run_end = std::move(run_end_);
    for (auto& work : run_end) (void)detail::guarded("The end of the run", work);
    // A snapshot is walked because destroying a window may take it out of windows_.
    for (const auto& window : windows_.snapshot()) window->destroy();
    // Set before the last drain, so that work posted from within it is dropped instead of staying
    // in a queue nobody reads again.
    finished_ = true;
    run_posted();
    std::vector<std::shared_ptr<Service>> services;
    // hooks_.services is already empty while the services are destroyed. The environments go after
    // them.
    std::swap(services, hooks_.services);
    services.clear();
    environments_.clear();
    return exit_code_;
}

void Win32AppImpl::manage_any(std::type_index type, std::shared_ptr<void> value) { state_.put(type, std::move(value)); }

std::shared_ptr<void> Win32AppImpl::state_any(std::type_index type) { return state_.get(type); }

void Win32AppImpl::environment_for(const WindowOptions& options,
                                   std::function<void(Result<Ref<ICoreWebView2Environment>>)> ready) {
    VELD_ASSERT_UI(*this);
    const std::wstring key = environment_key(options);
    // The slot has three states: null (nobody asked yet), present without `made` (the engine is
    // starting and callers queue up), and made. A result stays for later windows with the same
    // key, an error too.
    auto& entry = environments_[key];
    if (entry && entry->made) {
        ready(*entry->made);
        return;
    }
    if (entry) {
        entry->waiting.push_back(std::move(ready));
        return;
    }
    entry = std::make_shared<Environment>();
    // Queued before the engine is called, so the first caller is answered however soon the outcome
    // comes, even when the start is refused at once.
    entry->waiting.push_back(std::move(ready));
    // The weak pointer lets a completion that arrives after run() has cleared environments_ end
    // without effect.
    auto finish = [weak = std::weak_ptr<Environment>(entry)](Result<Ref<ICoreWebView2Environment>> made) {
        auto environment = weak.lock();
        if (!environment) return;
        environment->made = made;
        // `made` is set and the list moved out before any callback runs: a callback that asks for
        // the same key is answered directly and does not change the list being walked.
        auto waiting = std::move(environment->waiting);
        for (auto& callback : waiting) (void)detail::guarded("A web view's start", [&] { callback(made); });
    };
    auto engine_options = make_environment_options(switches_for(options));
    auto done = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [finish](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (FAILED(result) || !environment) {
                // Success without an environment counts as a failure too; E_POINTER stands in so
                // that the text does not describe a success code.
                finish(error("the engine could not start: " + hresult_text(FAILED(result) ? result : E_POINTER)));
            } else {
                finish(Ref<ICoreWebView2Environment>::borrow(environment));
            }
            return S_OK;
        });
    std::error_code ignored;
    std::filesystem::create_directories(options.data_directory, ignored);
    HRESULT started = engine().create_environment(options.data_directory.wstring(), engine_options.get(), done.get());
    if (FAILED(started)) finish(error("the engine could not start: " + hresult_text(started)));
}

}  // namespace veld::win32

namespace veld::detail {

Result<std::shared_ptr<AppImpl>> create_platform_app(Context context, Hooks hooks) {
    // One apartment for the thread that runs the loop: every engine object lives there.
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A thread already in such an apartment gets S_FALSE, which is no failure. RPC_E_CHANGED_MODE,
    // COM already started there in another mode, is let through as well.
    if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) {
        return error("cannot start COM: " + win32::hresult_text(apartment));
    }
    // Comes before this function creates its window, because the awareness has to be settled
    // before windows exist.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (auto runtime = win32::engine().runtime_version(); !runtime) {
        std::string text = win32::missing_runtime_text(runtime.error());
        win32::tell_user(context.identity.product_name.value_or(context.identity.identifier), text);
        return error(text);
    }
    // The classes must exist before the constructor below creates the message window from one of
    // them.
    if (auto registered = win32::register_classes(); !registered) return error(registered.error());
    // Without the application id the program still starts, and the failure is only logged. The
    // identity is read here because context is moved away on the next line.
    if (auto id = win32::set_application_id(context.identity.identifier); !id) veld::log(id.error());
    auto app = std::make_shared<win32::Win32AppImpl>(std::move(context), std::move(hooks));
    if (!app->message_window()) return error("cannot create the application's message window");
    return app;
}

}  // namespace veld::detail
