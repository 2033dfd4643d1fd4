// The web view: the engine's controller in the window, the document-creation scripts in their order,
// and the engine events the shell answers (navigation, new windows, renderer ends, the page's own
// close and full-screen requests). Until the engine has made its view, calls wait for it.
#include <string>

#include "backend.hpp"
#include "engine_events.hpp"
#include "scripts/scripts.hpp"
#include "veld/log.hpp"
#include "veld/url.hpp"

namespace veld::win32 {
namespace {

// Failures that mean the network could not be reached, not that the site answered with an error.
bool is_network_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // Only these statuses may lead to `network_failure_shown`; any other failure, a certificate
    // error for instance, is treated as a finished load.
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
            return true;
        default:
            return false;
    }
}

// The address the view names now, or an empty text when there is no view or the engine does not
// tell.
std::string source_of(ICoreWebView2* core) {
    CoText source;
    if (!core || FAILED(core->get_Source(source.put()))) return "";
    return narrow(source.get());
}

}  // namespace

// --- web view --------------------------------------------------------------------------------------

Win32WebViewImpl::Win32WebViewImpl(std::weak_ptr<Win32WindowImpl> window, std::string label,
                                   std::shared_ptr<Win32AppImpl> app)
    : window_(std::move(window)), label_(std::move(label)), app_(std::move(app)) {}

Win32WebViewImpl::~Win32WebViewImpl() = default;

// Null once the window is gone. The window holds its web view, so a strong pointer back would keep
// both alive.
std::shared_ptr<detail::WindowImpl> Win32WebViewImpl::window() const { return window_.lock(); }

std::shared_ptr<detail::AppImpl> Win32WebViewImpl::app() const { return app_; }

// Runs the work at once when the engine's view exists, otherwise queues it for `attach`. After
// `close` it is dropped silently, so work that owes someone an answer gives none then.
void Win32WebViewImpl::when_ready(std::function<void(ICoreWebView2*)> work) {
    if (closed_) return;
    if (engine_.core) {
        work(engine_.core.get());
    } else {
        waiting_.push_back(std::move(work));
    }
}

// The view is stored first, so calls made by the waiting work run directly instead of queuing
// again. The list is moved out before the loop, and each item is guarded on its own so that one
// failure does not hold up the rest.
void Win32WebViewImpl::attach(EngineView engine) {
    engine_ = std::move(engine);
    auto waiting = std::move(waiting_);
    for (auto& work : waiting) (void)detail::guarded("A web view call", [&] { work(engine_.core.get()); });
}

// Marks the view closed before anything else, so that no later call can queue work. Work still
// waiting is discarded without running, and the controller is closed before its reference is
// released.
void Win32WebViewImpl::close() {
    closed_ = true;
    waiting_.clear();
    if (engine_.controller) engine_.controller->Close();
    engine_ = {};
}

void Win32WebViewImpl::eval_impl(const std::string& script) {
    // The text is converted and owned by the closure because the call may wait long after `script`
    // is gone. The script's result is ignored.
    when_ready([text = wide(script)](ICoreWebView2* core) {
        core->ExecuteScript(text.c_str(), callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                              IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                              [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; })
                                              .get());
    });
}

// The answer depends on the stage: before the engine is ready, the address waiting to be loaded;
// while an error page is up, the address it stands for; otherwise what the engine reports.
Result<std::string> Win32WebViewImpl::url_impl() {
    if (!engine_.core) return pending_url_;
    if (error_page_for_) return *error_page_for_;
    return source_of(engine_.core.get());
}

// Before the engine is ready only the latest address is kept: after calls for one page and then
// another, only the second is loaded. `engine_ready` starts that load once the scripts are in
// place.
Result<void> Win32WebViewImpl::navigate_impl(const std::string& url) {
    if (!engine_.core) {
        pending_url_ = url;
        return {};
    }
    // Noted before the call, so that `take_own_navigation` can tell the program's navigation from
    // one the page began. A refused call clears the note, or it could be matched against a later
    // navigation.
    own_navigation_ = url;
    auto asked = checked(engine_.core->Navigate(wide(url).c_str()), "the engine refused the address");
    if (!asked) own_navigation_.reset();
    return asked;
}

// Tells whether a starting navigation is the one `navigate_impl` asked for. The note is used up by
// the first question, whether it matches or not, so it cannot vouch for a second navigation.
bool Win32WebViewImpl::take_own_navigation(const std::string& url) {
    auto own = std::exchange(own_navigation_, std::nullopt);
    if (!own) return false;
    // The engine reports the address as it parsed it.
    auto asked = Url::parse(*own);
    auto started = Url::parse(url);
    // The parsed forms are compared when both addresses parse, so a difference in spelling alone
    // does not matter; otherwise the raw texts must be equal.
    return asked && started ? asked->text == started->text : *own == url;
}

Result<void> Win32WebViewImpl::reload_impl() {
    // With no view there is no page to reload, and that counts as success.
    if (!engine_.core) return {};
    return checked(engine_.core->Reload(), "the engine cannot reload");
}

Result<void> Win32WebViewImpl::set_zoom_impl(double factor) {
    // Remembered even without a controller: `engine_ready` applies it before the first page loads.
    zoom_ = factor;
    if (!engine_.controller) return {};
    return checked(engine_.controller->put_ZoomFactor(factor), "the engine refused the zoom");
}

// Having no earlier page, or no engine yet, is not an error: the call does nothing and succeeds.
Result<void> Win32WebViewImpl::go_back_impl() {
    BOOL possible = FALSE;
    if (engine_.core && SUCCEEDED(engine_.core->get_CanGoBack(&possible)) && possible) engine_.core->GoBack();
    return {};
}

Result<void> Win32WebViewImpl::go_forward_impl() {
    BOOL possible = FALSE;
    if (engine_.core && SUCCEEDED(engine_.core->get_CanGoForward(&possible)) && possible) engine_.core->GoForward();
    return {};
}

// Answers through `done` with the cookies for the address in the form of a Cookie header, such as
// "a=1; b=2". No cookies gives an empty text, which is a success and not an error. The answer
// comes later, from the engine's completion handler, unless the request fails at once.
void Win32WebViewImpl::cookies_for_url_impl(const std::string& url, std::function<void(Result<std::string>)> done) {
    when_ready([url, done = std::move(done)](ICoreWebView2* core) {
        // The cookie manager belongs to a later interface than the basic view, so an older engine
        // may lack it; the caller then gets an error text.
        auto with_cookies = Ref<ICoreWebView2>::borrow(core).query<ICoreWebView2_2>(IID_ICoreWebView2_2);
        Ref<ICoreWebView2CookieManager> cookies;
        if (!with_cookies || FAILED(with_cookies->get_CookieManager(cookies.put())) || !cookies) {
            done(error("this engine does not share its cookies"));
            return;
        }
        auto answer = callback<ICoreWebView2GetCookiesCompletedHandler>(
            IID_ICoreWebView2GetCookiesCompletedHandler,
            [done](HRESULT result, ICoreWebView2CookieList* list) -> HRESULT {
                if (FAILED(result) || !list) {
                    // The engine may report success and still hand over no list; E_POINTER then
                    // stands in as the reason in the text.
                    done(error("the cookies cannot be read: " + hresult_text(FAILED(result) ? result : E_POINTER)));
                    return S_OK;
                }
                UINT count = 0;
                list->get_Count(&count);
                std::string header;
                for (UINT i = 0; i < count; ++i) {
                    Ref<ICoreWebView2Cookie> cookie;
                    // A cookie that cannot be fetched is left out, and the others are still
                    // returned.
                    if (FAILED(list->GetValueAtIndex(i, cookie.put())) || !cookie) continue;
                    CoText name, value;
                    cookie->get_Name(name.put());
                    cookie->get_Value(value.put());
                    if (!header.empty()) header += "; ";
                    header += narrow(name.get()) + "=" + narrow(value.get());
                }
                done(std::move(header));
                return S_OK;
            });
        // The request only starts here. `answer` gives up its own reference at the end of this
        // scope, and the engine holds one for as long as it needs the handler.
        HRESULT asked = cookies->GetCookies(wide(url).c_str(), answer.get());
        if (FAILED(asked)) done(error("the cookies cannot be read: " + hresult_text(asked)));
    });
}

// Succeeds at once, even when the setting still has to wait for the engine. An engine without the
// needed settings interface keeps its own behaviour, and the caller is not told.
Result<void> Win32WebViewImpl::set_password_autosave_impl(bool enabled) {
    password_autosave_ = enabled;
    when_ready([enabled](ICoreWebView2* core) {
        Ref<ICoreWebView2Settings> settings;
        if (FAILED(core->get_Settings(settings.put()))) return;
        if (auto passwords = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
            passwords->put_IsPasswordAutosaveEnabled(enabled ? TRUE : FALSE);
        }
    });
    return {};
}

// --- the engine's view in the window ------------------------------------------------------------

void Win32WindowImpl::engine_ready(EngineView engine) {
    // Sets up the new view in a fixed order: place and settings, then the event handlers, then the
    // scripts one by one, and last `attach` and the first page. The scripts are added
    // asynchronously, so this method returns before the view is attached, and calls to the web
    // view go on queuing until then.
    ICoreWebView2* core = engine.core.get();
    engine.controller->put_Bounds(page_bounds());
    // The controller has a visibility of its own, which is matched here to the window's present
    // state.
    engine.controller->put_IsVisible(IsWindowVisible(hwnd_) ? TRUE : FALSE);
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(core->get_Settings(settings.put())) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(TRUE);
        // An empty user agent leaves the engine's own in place.
        if (!options_.user_agent.empty()) {
            if (auto agent = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
                agent->put_UserAgent(wide(options_.user_agent).c_str());
            }
        }
    }
    // The handlers are in place before anything is loaded, so the first navigation passes through
    // them too.
    connect_engine_events(core);
    // The bars' access keys: the keyboard is the page's, and the engine hands on Alt with a key.
    EventRegistrationToken keys{};
    // The handler acts only while the window has a prompt or a site bar, and only on a system key
    // going down, which is a key pressed together with Alt. Anything else is left to the engine
    // and the page.
    engine.controller->add_AcceleratorKeyPressed(
        callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [weak = weak_from_this()](ICoreWebView2Controller*,
                                      ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
                auto self = weak.lock();
                COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
                UINT key = 0;
                if (!self || !self->hwnd_ || !args || (!self->prompt_ && !self->site_bar_) ||
                    FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN ||
                    FAILED(args->get_VirtualKey(&key))) {
                    return S_OK;
                }
                // Marked as handled only when a control took the key; otherwise the engine goes on
                // with it as usual.
                if (press_access_key(self->hwnd_, key)) args->put_Handled(TRUE);
                return S_OK;
            })
            .get(),
        &keys);

    // The page bridge first, then the program's scripts, then the services': each added once the
    // one before is in place, and the first page loaded only once all of them are.
    std::vector<std::wstring> scripts;
    // The engine's channel, handed the bridge every engine installs.
    scripts.push_back(wide(std::string(scripts::find("bridge_webview2.js")) + "\n(" +
                           std::string(scripts::find("bridge.js")) + "\n);"));
    for (const auto& script : options_.init_scripts) scripts.push_back(wide(script.source));
    for (const auto& service : app_->hooks().services) {
        for (const auto& script : service->init_scripts()) scripts.push_back(wide(script.source));
    }
    auto weak = weak_from_this();
    // The list and the step function live on the heap because the engine's completions arrive
    // after this method has returned.
    auto queue = std::make_shared<std::vector<std::wstring>>(std::move(scripts));
    // The function holds a pointer to itself, which keeps it alive between completions. With the
    // bridge, two program scripts and one service script it runs for 0 to 4: the first four calls
    // add a script each, and the fifth finds `next` equal to the size and finishes.
    auto added = std::make_shared<std::function<void(std::size_t)>>();
    *added = [weak, queue, added, engine](std::size_t next) {
        auto self = weak.lock();
        // If the window was closed while the scripts were being added, the chain stops and no page
        // is loaded.
        if (!self || !self->hwnd_) return;
        if (next == queue->size()) {
            // A local copy on purpose. Clearing `*added` below destroys the running function's
            // captures, so after that line only locals such as `self` and `webview` may be used,
            // not `engine`, `queue` or `added`.
            auto webview = self->webview_;
            const double zoom = webview->zoom_;
            // The view starts at a factor of 1, so only another value needs to be set. It is read
            // here, at the end of the chain, to include changes made while the scripts were being
            // added.
            if (zoom != 1.0) engine.controller->put_ZoomFactor(zoom);
            // Must come before the navigation below: until the view is attached, `navigate_impl`
            // only stores the address and loads nothing.
            webview->attach(engine);
            *added = nullptr;  // the chain holds itself until here
            // A pop-up is given its page by the engine, once its opener's request is answered.
            if (!self->options_.related_to) {
                // No caller is left to take the error at this point, so it goes to the log.
                if (auto navigated = webview->navigate_impl(webview->pending_url_); !navigated) {
                    veld::log("The window `" + self->label_ + "` cannot load its page: " + navigated.error());
                }
            }
            return;
        }
        // The engine confirms each script through the handler, and only then is the next one
        // handed over; this is what keeps the bridge ahead of the scripts that rely on it.
        HRESULT result = engine.core->AddScriptToExecuteOnDocumentCreated(
            (*queue)[next].c_str(),
            callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [added, next, weak](HRESULT result, LPCWSTR) -> HRESULT {
                    // A refused script is logged and passed over. Stopping here would leave the
                    // window without a page and the queued calls without a view.
                    if (FAILED(result)) {
                        if (auto self = weak.lock())
                            veld::log("A page script of `" + self->label_ + "` was refused: " + hresult_text(result));
                    }
                    if (*added) (*added)(next + 1);
                    return S_OK;
                })
                .get());
        // When the call itself fails no completion is to be expected, so the chain is moved on
        // from here.
        if (FAILED(result)) {
            veld::log("A page script of `" + self->label_ + "` was refused: " + hresult_text(result));
            (*added)(next + 1);
        }
    };
    (*added)(0);
}

void Win32WindowImpl::connect_engine_events(ICoreWebView2* core) {
    // The engine keeps the handlers and the window keeps the engine, so a strong pointer in them
    // would be a cycle. Each handler locks this one and does nothing once the window is gone.
    auto weak = weak_from_this();
    // A subscription that fails is logged by its name and the rest still go ahead, so the window
    // works without that one event.
    auto subscribe = [this](HRESULT result, EventRegistrationToken token, const char* what) {
        if (FAILED(result)) {
            veld::log(std::string("The window `") + label_ + "` hears no " + what + ": " + hresult_text(result));
        } else {
            tokens_.push_back(token);
        }
    };
    EventRegistrationToken token{};

    // Every navigation is put to `navigation_allowed` with the target and the page being left. A
    // refused one is cancelled and never reported as started.
    subscribe(core->add_NavigationStarting(
                  callback<ICoreWebView2NavigationStartingEventHandler>(
                      IID_ICoreWebView2NavigationStartingEventHandler,
                      [weak](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                          auto self = weak.lock();
                          if (!self || !args) return S_OK;
                          CoText uri;
                          args->get_Uri(uri.put());
                          const std::string url = narrow(uri.get());
                          // The view still names the page being left until the new one commits.
                          if (!navigation_allowed(*self, args, url, source_of(sender))) {
                              args->put_Cancel(TRUE);
                              return S_OK;
                          }
                          page_load_started(*self, url);
                          return S_OK;
                      })
                      .get(),
                  &token),
              token, "navigations");

    // The address comes from the view, as these arguments carry none. An unreachable network is
    // offered to `network_failure_shown` first, and when that takes it the load is not reported as
    // finished. Every other outcome, failures included, goes to `page_load_finished`.
    subscribe(core->add_NavigationCompleted(
                  callback<ICoreWebView2NavigationCompletedEventHandler>(
                      IID_ICoreWebView2NavigationCompletedEventHandler,
                      [weak](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
                          auto self = weak.lock();
                          if (!self || !args) return S_OK;
                          // Starting from TRUE means that a load counts as successful if the
                          // engine does not say otherwise.
                          BOOL success = TRUE;
                          args->get_IsSuccess(&success);
                          COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                          args->get_WebErrorStatus(&status);
                          const std::string url = source_of(sender);
                          if (!success && is_network_failure(status) && network_failure_shown(*self, url, status)) {
                              return S_OK;
                          }
                          page_load_finished(*self, url);
                          return S_OK;
                      })
                      .get(),
                  &token),
              token, "finished loads");

    subscribe(core->add_NewWindowRequested(
                  callback<ICoreWebView2NewWindowRequestedEventHandler>(
                      IID_ICoreWebView2NewWindowRequestedEventHandler,
                      [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                          auto self = weak.lock();
                          if (!self || !args) return S_OK;
                          answer_new_window(*self, args);
                          return S_OK;
                      })
                      .get(),
                  &token),
              token, "new-window requests");

    subscribe(core->add_ProcessFailed(callback<ICoreWebView2ProcessFailedEventHandler>(
                                          IID_ICoreWebView2ProcessFailedEventHandler,
                                          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                                              auto self = weak.lock();
                                              if (!self || !args) return S_OK;
                                              renderer_failed(*self, args);
                                              return S_OK;
                                          })
                                          .get(),
                                      &token),
              token, "renderer ends");

    // The close is posted, not sent, so the window is taken down after the engine's handler has
    // returned and not from inside it.
    subscribe(core->add_WindowCloseRequested(callback<ICoreWebView2WindowCloseRequestedEventHandler>(
                                                 IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                                 [weak](ICoreWebView2*, IUnknown*) -> HRESULT {
                                                     auto self = weak.lock();
                                                     // As in a browser, a page may close only a window a script opened.
                                                     if (self && self->hwnd_ && self->options_.related_to)
                                                         PostMessageW(self->hwnd_, WM_CLOSE, 0, 0);
                                                     return S_OK;
                                                 })
                                                 .get(),
                                             &token),
              token, "close requests");

    // Raised both when an element takes the full screen and when it gives it up, so the present
    // state is asked for and the window follows it either way.
    subscribe(core->add_ContainsFullScreenElementChanged(
                  callback<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                      IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                      [weak](ICoreWebView2* sender, IUnknown*) -> HRESULT {
                          auto self = weak.lock();
                          BOOL full = FALSE;
                          if (!self || !self->hwnd_ || FAILED(sender->get_ContainsFullScreenElement(&full)))
                              return S_OK;
                          (void)self->set_fullscreen_impl(full != FALSE);
                          return S_OK;
                      })
                      .get(),
                  &token),
              token, "full-screen requests");

    // These connect the remaining handlers to the same view. As `engine_ready` calls this method
    // before the script chain, they too are in place when the first page loads.
    connect_page_bridge(*this, core);
    connect_permission_requests(*this, core);
    connect_local_pages(*this, core);
    connect_downloads(*this, core);
}

}  // namespace veld::win32
