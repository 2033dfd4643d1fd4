/*
 * Plays the browser engine on one queue: a call that finishes asynchronously records its
 * arguments, queues its completion handler on Later and returns at once, and the handler runs when
 * somebody pumps. FakeEngine installs the hooks through which the backend reaches the
 * FakeEnvironment, the environment makes views and controllers, and a view raises its navigation
 * events from `load`. Queued work holds its own references, so the objects it touches live until
 * it has run. Without a call to pump_until no completion handler here is called.
 */
#include "win32/stand_ins.hpp"

#include "win32/engine.hpp"

namespace veld::win32::testing {

// The function-local static makes one queue for the whole process, so work left unrun by one test
// would run in the next pump, whoever calls it.
Later& Later::queue() {
    static Later later;
    return later;
}

// Each round tests `done`, then drains the thread's window messages, then runs one batch of queued
// work. The limit counts rounds, busy or idle: 200 idle rounds sleep 5 ms each, so a condition
// that never holds costs about a second or more.
bool Later::pump_until(const std::function<bool()>& done, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        if (done()) return true;
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The batch is taken out before it runs, because work may call `add`, and growing the
        // deque during the loop would invalidate its iterators. What is added now waits for the
        // next round, after `done` has been tested again.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& work : waiting) work();
        // The moved-out batch still has its items here, so this sleeps only after a round that had
        // no queued work, which keeps an idle wait from spinning.
        if (waiting.empty()) Sleep(5);
    }
    // The last round's work may have made the condition true, so it is tested once more after the
    // loop.
    return done();
}

std::wstring copy_of(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

// Hands out a string as COM getters do: the copy comes from CoTaskMemAlloc and the caller frees it
// with CoTaskMemFree. On failure `*out` is left as it was.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // One more character than the text holds, for the terminator: "ab" takes 3 wchar_t, and the
    // copy below takes the same 3 from c_str().
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    *out = copy;
    return S_OK;
}

// --- web view ----------------------------------------------------------------------------------

FakeWebView::FakeWebView(FakeEnvironment* environment)
    : StandIn({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4}),
      environment(environment),
      settings(Ref<FakeSettings>::adopt(new FakeSettings)) {
    // The environment is a raw pointer, so its reference is counted by hand: taken here and given
    // back in the destructor.
    environment->AddRef();
}

FakeWebView::~FakeWebView() { environment->Release(); }

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** out) {
    *out = settings.get();
    // The caller receives a reference of its own and releases it, so one is added to the view's.
    settings->AddRef();
    return S_OK;
}

HRESULT FakeWebView::Navigate(LPCWSTR uri) {
    // Recorded in both modes and before the load is tried, so a navigation that a handler later
    // cancels is listed too.
    navigations.push_back(copy_of(uri));
    // Without `loads` the address changes at once and no event is raised; a test that wants the
    // events calls `load` itself.
    if (!loads) {
        source = copy_of(uri);
        return S_OK;
    }
    auto self = Ref<FakeWebView>::borrow(this);
    // The address is copied into the work, since the caller's `uri` need not outlive this call,
    // and `self` keeps the view alive until the load runs.
    Later::queue().add(
        [self, address = copy_of(uri)] { self->load(address, NavigationStart{.user_initiated = true}); });
    return S_OK;
}

bool FakeWebView::load(const std::wstring& uri, const NavigationStart& start) {
    auto starting = Ref<FakeNavigationStarting>::adopt(new FakeNavigationStarting(uri, start));
    // Handlers run inside this call, so their verdict can be read from `starting` as soon as it
    // returns.
    NavigationStarting.raise(static_cast<ICoreWebView2*>(this),
                             static_cast<ICoreWebView2NavigationStartingEventArgs*>(starting.get()));
    // A cancelled navigation leaves `source` at the old address and raises no completion.
    if (starting->cancelled) return false;
    source = uri;
    auto completed = Ref<FakeNavigationCompleted>::adopt(new FakeNavigationCompleted);
    NavigationCompleted.raise(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed.get()));
    return true;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
    scripts.push_back(copy_of(script));
    auto handler = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::borrow(done);
    // The size is read after the push, so the first script gets "script-1", the second "script-2".
    std::wstring id = L"script-" + std::to_wstring(scripts.size());
    Later::queue().add([handler, id] {
        if (handler) handler->Invoke(S_OK, id.c_str());
    });
    return S_OK;
}

HRESULT FakeWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
    evaluated.push_back(copy_of(script));
    auto handler = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::borrow(done);
    Later::queue().add([handler] {
        // The script is never run: every evaluation succeeds with the JSON text `null`. A caller
        // that passed no handler is passed over.
        if (handler) handler->Invoke(S_OK, L"null");
    });
    return S_OK;
}

HRESULT FakeWebView::get_Environment(ICoreWebView2Environment** out) {
    *out = environment;
    environment->AddRef();
    return S_OK;
}

// --- environment -------------------------------------------------------------------------------

HRESULT FakeEnvironment::CreateCoreWebView2Controller(HWND parent,
                                                      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    // Refused at once: no view is recorded and the handler is not called later.
    if (!parent) return E_INVALIDARG;
    auto view = Ref<FakeWebView>::adopt(new FakeWebView(this));
    auto controller = Ref<FakeController>::adopt(new FakeController(view));
    // View and controller are listed before the completion handler has run. A test that waits only
    // for `views` to grow can therefore see the view before the backend has received its
    // controller.
    views.push_back(view);
    controllers.push_back(controller);
    auto handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::borrow(done);
    Later::queue().add([handler, controller] { handler->Invoke(S_OK, controller.get()); });
    return S_OK;
}

FakeEngine::FakeEngine() : environment_(Ref<FakeEnvironment>::adopt(new FakeEnvironment)) {
    Engine engine;
    // `this` is used only while the hook itself runs. The queued completion takes its own
    // reference to the environment, so it can still run after the FakeEngine is gone.
    engine.create_environment = [this](const std::wstring& data_folder, ICoreWebView2EnvironmentOptions* options,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
        ++environments_made;
        // Repeated calls share the one environment, so its folder, and its switches when options
        // are given, are those of the latest call.
        environment_->data_folder = data_folder;
        LPWSTR switches = nullptr;
        if (options && SUCCEEDED(options->get_AdditionalBrowserArguments(&switches))) {
            environment_->switches = copy_of(switches);
            // The getter allocated the text for its caller, so it is freed here once copied.
            CoTaskMemFree(switches);
        }
        auto handler = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::borrow(done);
        auto environment = environment_;
        Later::queue().add([handler, environment] { handler->Invoke(S_OK, environment.get()); });
        return S_OK;
    };
    engine.runtime_version = []() -> Result<std::string> { return std::string("stand-in"); };
    set_engine(std::move(engine));
}

// Replaces the hooks rather than leaving them, because create_environment holds a pointer to this
// object. Afterwards a request for an environment fails with E_FAIL until another engine is set.
FakeEngine::~FakeEngine() {
    Engine none;
    none.create_environment = [](const std::wstring&, ICoreWebView2EnvironmentOptions*,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) { return E_FAIL; };
    none.runtime_version = []() -> Result<std::string> { return error("no engine in this test"); };
    set_engine(std::move(none));
}

// --- event arguments -----------------------------------------------------------------------------

namespace {

class FakeRequestObject final : public StandIn<ICoreWebView2WebResourceRequest> {
public:
    explicit FakeRequestObject(std::wstring uri)
        : StandIn({&IID_ICoreWebView2WebResourceRequest}), uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
    std::wstring uri;
};

// The list decides what QueryInterface admits to. Without a kind only the first interface is
// named, so a handler asking for the later ones gets E_NOINTERFACE, as on a runtime that lacks
// them.
std::vector<const IID*> navigation_starting_interfaces(bool has_kind) {
    if (!has_kind) return {&IID_ICoreWebView2NavigationStartingEventArgs};
    return {&IID_ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs2,
            &IID_ICoreWebView2NavigationStartingEventArgs3};
}

}  // namespace

FakeNavigationStarting::FakeNavigationStarting(std::wstring uri, NavigationStart start)
    : StandIn(navigation_starting_interfaces(start.has_kind)), uri(std::move(uri)), start(start) {}

FakeResourceRequest::FakeResourceRequest(std::wstring uri)
    : StandIn({&IID_ICoreWebView2WebResourceRequestedEventArgs}), uri(std::move(uri)) {}

// Makes a new object on each call. Its count starts at 1 and that reference goes to the caller, so
// no AddRef follows.
HRESULT FakeResourceRequest::get_Request(ICoreWebView2WebResourceRequest** out) {
    *out = new FakeRequestObject(uri);
    return S_OK;
}

}  // namespace veld::win32::testing
