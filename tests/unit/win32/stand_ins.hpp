/*
 * Implements the engine's COM interfaces in memory, on one reference-counted base, StandIn, which
 * answers QueryInterface from a list of interface ids. A test drives it from two sides: the
 * backend's calls land in plain public fields that the test reads, and the test raises events
 * through Subscribers with argument objects whose fields hold the handler's verdict afterwards.
 * FakeEngine has to exist before the backend asks for an environment; from there the environment
 * leads to controllers and views. Completions pass through Later, which takes no lock, so adding
 * and pumping belong on one thread.
 */
#pragma once
// Stand-in engine objects for the Windows backend's tests: they implement the SDK's interfaces
// (every method the backend does not call answers E_NOTIMPL, from the generated bases), record
// what the backend asks of them, and raise the engine's events when a test says so. Like the real
// engine, they answer the backend's asynchronous calls later, when the test lets the loop run.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "webview2_stand_in_bases.hpp"
#include "win32/com.hpp"

namespace veld::win32::testing {

// Calls the engine makes "later": the test runs them while it pumps the message loop.
class Later {
public:
    static Later& queue();
    void add(std::function<void()> work) { waiting_.push_back(std::move(work)); }
    // Runs what is waiting (and what that queues) and the thread's window messages, until `done`
    // holds or nothing is left to do for a while. False when `done` never held.
    bool pump_until(const std::function<bool()>& done, int rounds = 200);

private:
    // Work in the order it was added; pump_until takes the whole content as one batch.
    std::deque<std::function<void()>> waiting_;
};

// A null pointer becomes an empty string, so a recorded empty text does not tell whether the
// backend passed null or "".
std::wstring copy_of(LPCWSTR text);
// Allocates the copy with CoTaskMemAlloc for the caller to free. Answers E_POINTER for a null
// `out` and E_OUTOFMEMORY when the allocation fails.
HRESULT give_text(const std::wstring& text, LPWSTR* out);
// A property's value, handed out as a getter does.
template <class Value>
HRESULT give(Value value, Value* out) {
    // Both parameters share the type Value, so a bool field needs the type spelled out, as in
    // `give<BOOL>(start.redirected, out)`: deduction would find bool in one place and BOOL in the
    // other.
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

template <class Interface>
class StandIn : public Unimplemented<Interface> {
public:
    // The list must name each interface the object admits to, older versions included:
    // FakeSettings derives from Settings4 but lists all four, because a query is matched by id and
    // not by inheritance.
    explicit StandIn(std::vector<const IID*> iids) : iids_(std::move(iids)) {}
    // Virtual because Release deletes through this base, and a derived destructor such as
    // FakeWebView's has a reference to give back.
    virtual ~StandIn() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is known to every object, so the constructors do not list it.
        bool known = IsEqualIID(iid, IID_IUnknown);
        for (const IID* candidate : iids_) known = known || IsEqualIID(iid, *candidate);
        if (!known) {
            *object = nullptr;
            // The out pointer is cleared first, as COM requires of a failed query, so the caller
            // never keeps a stale pointer.
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        // A successful query hands out a counted reference. One pointer serves for every listed id
        // because the versions of an interface derive from one another in a single chain.
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local, since the member is gone once the object has deleted
        // itself.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<const IID*> iids_;
    std::atomic<ULONG> references_{1};
};

// A handler the backend registered for one event, kept with its own reference.
template <class Handler>
struct Subscribers {
    std::vector<Ref<Handler>> handlers;
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        handlers.push_back(Ref<Handler>::borrow(handler));
        // The token is the handler's position counted from 1: the first registration gets 1, the
        // second 2. A null token is accepted.
        if (token) token->value = static_cast<INT64>(handlers.size());
        return S_OK;
    }
    // Calls the handlers synchronously and ignores their results, so on return each has had its
    // say. A handler must not register another one for the same event meanwhile: the vector could
    // grow and invalidate the loop.
    template <class... Args>
    void raise(Args... args) {
        for (auto& handler : handlers) handler->Invoke(args...);
    }
};

// Records that the backend finished the decision it had put off. Completing resumes nothing; a
// test reads `completed`.
class FakeDeferral final : public StandIn<ICoreWebView2Deferral> {
public:
    FakeDeferral() : StandIn({&IID_ICoreWebView2Deferral}) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        completed = true;
        return S_OK;
    }
    bool completed = false;
};

// Keeps only the settings that tests can read back. The developer tools and status bar switches
// are accepted and forgotten.
class FakeSettings final : public StandIn<ICoreWebView2Settings4> {
public:
    FakeSettings()
        : StandIn({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                   &IID_ICoreWebView2Settings4}) {}
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
        user_agent = copy_of(agent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL enabled) override {
        // A BOOL is an int in which any nonzero value means true, hence the comparison with FALSE
        // instead of with TRUE.
        password_autosave = enabled != FALSE;
        return S_OK;
    }
    std::wstring user_agent;
    // Empty until the backend sets it, which tells "never touched" apart from "turned off".
    std::optional<bool> password_autosave;
};

// A response whose body is read from the stream at construction, so a test can compare it as a
// plain string without holding the stream. Without a stream the body stays empty.
class FakeResponse final : public StandIn<ICoreWebView2WebResourceResponse> {
public:
    FakeResponse(IStream* content, int status, std::wstring headers)
        : StandIn({&IID_ICoreWebView2WebResourceResponse}), status(status), headers(std::move(headers)) {
        if (content) {
            STATSTG stat{};
            // STATFLAG_NONAME leaves the stream's name out, so there is no allocated string to
            // free.
            content->Stat(&stat, STATFLAG_NONAME);
            body.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
            ULONG read = 0;
            content->Read(body.data(), static_cast<ULONG>(body.size()), &read);
            // Stat gives the size of the whole stream, but Read starts at its current position. A
            // 10-byte stream standing at byte 4 gives a buffer of 10 and a read of 6, and this
            // cuts the body to those 6.
            body.resize(read);
        }
    }
    int status;
    std::wstring headers;
    std::string body;
};

// How a navigation of the top document started, as the engine tells it: by default a page
// script's load of a new document.
struct NavigationStart {
    bool user_initiated = false;
    bool redirected = false;
    // Reaches a handler only through the event arguments' third interface, so it has no effect
    // when `has_kind` is false.
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    bool has_kind = true;  // false: a runtime older than the navigation's kind
};

class FakeEnvironment;

// The engine's view of one window: what was added, loaded and posted, and its events.
class FakeWebView final : public StandIn<ICoreWebView2_4> {
public:
    // Takes a reference on the environment, which the destructor releases.
    explicit FakeWebView(FakeEnvironment* environment);
    ~FakeWebView() override;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_text(source, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    // Succeeds without a trace: no entry in `navigations` and no event.
    HRESULT STDMETHODCALLTYPE Reload() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        posted.push_back(copy_of(json));
        return S_OK;
    }
    // Only the pattern is kept; the resource context is dropped. Filters do not gate anything
    // here, since a test raises WebResourceRequested itself.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        filters.push_back(copy_of(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
    // The view keeps no history to go through, so both directions are reported closed whatever was
    // loaded.
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
        *can = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override {
        *can = FALSE;
        return S_OK;
    }

// Each use makes two things from one name: VELD_STAND_IN_EVENT(ProcessFailed, ...) defines the
// override add_ProcessFailed, which the backend calls, and a public member ProcessFailed, on which
// a test calls `raise`. The name must match the SDK's event exactly, or the `override` does not
// compile.
#define VELD_STAND_IN_EVENT(Name, Handler)                                                           \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
        return Name.add(handler, token);                                                             \
    }                                                                                                \
    Subscribers<Handler> Name;
    VELD_STAND_IN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    VELD_STAND_IN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    VELD_STAND_IN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    VELD_STAND_IN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    VELD_STAND_IN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
    VELD_STAND_IN_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    VELD_STAND_IN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    VELD_STAND_IN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    VELD_STAND_IN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    VELD_STAND_IN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
    VELD_STAND_IN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
#undef VELD_STAND_IN_EVENT

    FakeEnvironment* environment;
    // One object for the life of the view, so what the backend sets through get_Settings is what a
    // test reads here.
    Ref<FakeSettings> settings;
    // Scripts for new documents, recorded but not run; the position counted from 1 is the number
    // in the id handed back.
    std::vector<std::wstring> scripts;
    // Filled by Navigate alone, so a test's direct call of `load` adds nothing.
    std::vector<std::wstring> navigations;  // in the order asked
    std::vector<std::wstring> posted;       // web messages to the top document
    // Scripts the backend asked to run at once; none of them is executed.
    std::vector<std::wstring> evaluated;
    std::vector<std::wstring> filters;
    // The address get_Source reports. Navigate changes it at once when `loads` is off, a load
    // changes it only if not cancelled, and a test may assign it directly, as NotifyingProgram
    // does.
    std::wstring source = L"about:blank";
    // Set: the view loads what it is asked to as the engine does, later, through the events of
    // `load` (a navigation the engine's own call started counts as the user's).
    bool loads = false;

    // Raises what the engine raises for a navigation of the top document: its start and, unless a
    // handler cancelled it, the new address and the finished load. True when it went on.
    bool load(const std::wstring& uri, const NavigationStart& start);
};

// The window's side of a view: it records where the backend put the page and hands out the view
// behind it. It holds a reference to the view, so the view lives at least as long.
class FakeController final : public StandIn<ICoreWebView2Controller> {
public:
    explicit FakeController(Ref<FakeWebView> view) : StandIn({&IID_ICoreWebView2Controller}), view(std::move(view)) {}
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override {
        *core = view.get();
        // The returned pointer carries a reference of its own, which the caller releases.
        view->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
        zoom = factor;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Only notes the call. The view stays usable, so a test can still inspect it after the window
    // has closed.
    HRESULT STDMETHODCALLTYPE Close() override {
        closed = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
        return AcceleratorKeyPressed.add(handler, token);
    }
    Subscribers<ICoreWebView2AcceleratorKeyPressedEventHandler> AcceleratorKeyPressed;
    Ref<FakeWebView> view;
    RECT bounds{};  // where the page was last put in the window
    double zoom = 1.0;
    bool closed = false;
};

// The source of views and controllers, keeping a reference to each one it makes so that tests find
// them by index. What Program::view returns is an entry of `views`.
class FakeEnvironment final : public StandIn<ICoreWebView2Environment> {
public:
    FakeEnvironment() : StandIn({&IID_ICoreWebView2Environment}) {}
    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
    // The reason phrase is ignored, while the status, headers and content go into the response.
    // The new object's first reference belongs to the caller.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        *response = new FakeResponse(content, status, copy_of(headers));
        return S_OK;
    }
    // Every view made, in order.
    std::vector<Ref<FakeWebView>> views;
    // Filled together with `views`, so the same index gives a window's view and its controller.
    std::vector<Ref<FakeController>> controllers;
    std::wstring data_folder;
    // The extra browser arguments as the backend passed them, unparsed in one string; unchanged by
    // a request without options.
    std::wstring switches;
};

// Puts a fresh stand-in engine in place of the runtime for the life of this object.
class FakeEngine {
public:
    // Sets the process-wide hooks, so it must run before the backend asks for an environment.
    // Program holds its engine as its first data member, which puts it in place before the
    // constructor body builds the application.
    FakeEngine();
    ~FakeEngine();
    // Exists from construction on, even before the backend has asked for it; `environments_made`
    // tells whether it did.
    FakeEnvironment& environment() { return *environment_.get(); }
    // Counts requests, not objects: two requests give 2 here but hand out the same environment.
    int environments_made = 0;

private:
    Ref<FakeEnvironment> environment_;
};

// --- event arguments -----------------------------------------------------------------------------

class FakeWebMessage final : public StandIn<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // The source is the sender's address as the event reports it. It is separate from the view's
    // own `source`, so a test can make the two agree or differ.
    FakeWebMessage(std::wstring source, std::wstring json)
        : StandIn({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source(std::move(source)), json(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_text(source, uri); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* text) override { return give_text(json, text); }
    std::wstring source, json;
};

// A navigation about to start, described by `start`, with the handler's verdict in `cancelled`,
// which FakeWebView::load reads after raising the event.
class FakeNavigationStarting final : public StandIn<ICoreWebView2NavigationStartingEventArgs3> {
public:
    explicit FakeNavigationStarting(std::wstring uri, NavigationStart start = {});
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return give<BOOL>(start.user_initiated, out); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return give<BOOL>(start.redirected, out); }
    HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override {
        return give(start.kind, out);
    }
    // The last call wins: a later handler that passes FALSE takes back an earlier cancel.
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value != FALSE;
        return S_OK;
    }
    std::wstring uri;
    NavigationStart start;
    bool cancelled = false;
};

// Reports success in every case, so `load` ends either cancelled or loaded and never in a failed
// load.
class FakeNavigationCompleted final : public StandIn<ICoreWebView2NavigationCompletedEventArgs> {
public:
    FakeNavigationCompleted() : StandIn({&IID_ICoreWebView2NavigationCompletedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return give<BOOL>(TRUE, out); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
        return give(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, out);
    }
};

// A key the engine hands on while the page has the keyboard.
class FakeAcceleratorKey final : public StandIn<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    FakeAcceleratorKey(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key)
        : StandIn({&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), kind(kind), key(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override { return give(kind, out); }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override { return give(key, out); }
    // The backend's claim on the key, read by the test after raising AcceleratorKeyPressed;
    // nothing here passes on a key that was left unhandled.
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    bool handled = false;
};

// A page's request for a new window. The backend answers by setting a window, marking the request
// handled, or taking a deferral to answer later; the fields keep these answers apart for the test
// to check.
class FakeNewWindowRequest final : public StandIn<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit FakeNewWindowRequest(std::wstring uri)
        : StandIn({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        // Keeps a reference, so the view the backend supplied remains valid for the test even if
        // the backend lets go of it.
        new_window = Ref<ICoreWebView2>::borrow(window);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        // One reference stays here for the test and another goes to the caller. A second call
        // would replace the kept deferral, and the first could then no longer be checked.
        deferral = Ref<FakeDeferral>::adopt(new FakeDeferral);
        *out = deferral.get();
        deferral->AddRef();
        return S_OK;
    }
    // Asking for the features gives an error and leaves the out pointer unwritten, so the result
    // must be checked before the pointer is used.
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
    std::wstring uri;
    Ref<ICoreWebView2> new_window;
    bool handled = false;
    // Null until the backend asks for one, which shows whether it answered at once or put the
    // answer off.
    Ref<FakeDeferral> deferral;
};

// A page's request for a permission. A test raises it and reads `state`; after a deferral, the
// state counts as decided once `deferral->completed` is true.
class FakePermissionRequest final : public StandIn<ICoreWebView2PermissionRequestedEventArgs> {
public:
    FakePermissionRequest(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
        : StandIn({&IID_ICoreWebView2PermissionRequestedEventArgs}), uri(std::move(uri)), kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        *out = kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        deferral = Ref<FakeDeferral>::adopt(new FakeDeferral);
        *out = deferral.get();
        deferral->AddRef();
        return S_OK;
    }
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    // The value that stays when no handler decides, distinct from both an allow and a deny.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    Ref<FakeDeferral> deferral;
};

class FakeResourceRequest final : public StandIn<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit FakeResourceRequest(std::wstring uri);
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // Held by reference because the backend may release its own as soon as it has set the
        // response.
        response = Ref<ICoreWebView2WebResourceResponse>::borrow(value);
        return S_OK;
    }
    // The cast holds only for responses made by FakeEnvironment::CreateWebResourceResponse. It
    // gives null when nothing answered the request, and the pointer is valid only while this
    // request keeps that response.
    FakeResponse* answer() const { return static_cast<FakeResponse*>(response.get()); }
    std::wstring uri;
    Ref<ICoreWebView2WebResourceResponse> response;
};

// A download that moves no bytes. Its state changes only through `finish`, which a test calls to
// play the end of the transfer.
class FakeDownload final : public StandIn<ICoreWebView2DownloadOperation> {
public:
    explicit FakeDownload(std::wstring uri) : StandIn({&IID_ICoreWebView2DownloadOperation}), uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give_text(uri, out); }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
        return state_changed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return bytes_changed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
        *out = state;
        return S_OK;
    }
    // Fixed whatever the state is, so it means something only after a finish with the interrupted
    // state.
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
        *out = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* out) override {
        *out = 0;
        return S_OK;
    }
    // -1 is the engine's way of saying that the total size is unknown, so a progress share cannot
    // be computed from it.
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* out) override {
        *out = -1;
        return S_OK;
    }
    // Accepted without effect: the state stays as it was and no event follows. A test that expects
    // the end of a cancelled download calls `finish` itself.
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    void finish(COREWEBVIEW2_DOWNLOAD_STATE ended) {
        // Set before the event is raised, because handlers are told only that the state changed
        // and read the new one through get_State.
        state = ended;
        state_changed.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }
    std::wstring uri;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    Subscribers<ICoreWebView2StateChangedEventHandler> state_changed;
    Subscribers<ICoreWebView2BytesReceivedChangedEventHandler> bytes_changed;
};

// The start of a download, with the operation that lives on after the event. The backend can
// redirect, cancel or claim it here, then follow `operation` until a test finishes it.
class FakeDownloadStarting final : public StandIn<ICoreWebView2DownloadStartingEventArgs> {
public:
    FakeDownloadStarting(std::wstring uri, std::wstring proposed)
        : StandIn({&IID_ICoreWebView2DownloadStartingEventArgs}),
          operation(Ref<FakeDownload>::adopt(new FakeDownload(std::move(uri)))),
          result_path(std::move(proposed)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
        *out = operation.get();
        // The backend keeps this reference past the event, while `operation` keeps the same object
        // at hand for the test.
        operation->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return give_text(result_path, out); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        result_path = copy_of(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    Ref<FakeDownload> operation;
    // Starts as the path the engine proposes and becomes the backend's choice once it sets one, so
    // an unchanged value may mean that no path was set.
    std::wstring result_path;
    bool cancelled = false;
    // Empty when the backend said nothing, as distinct from an explicit false.
    std::optional<bool> handled;
};

// An embedded frame with a message channel of its own. Messages and posting belong to the second
// version of the interface, hence the base; a reply to a frame lands in its own `posted` and not
// in the view's.
class FakeFrame final : public StandIn<ICoreWebView2Frame2> {
public:
    FakeFrame() : StandIn({&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2}) {}
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return messages.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                            EventRegistrationToken* token) override {
        return destroyed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        posted.push_back(copy_of(json));
        return S_OK;
    }
    Subscribers<ICoreWebView2FrameWebMessageReceivedEventHandler> messages;
    // Raised by a test to play the frame's removal. Raising it does not free the frame, which
    // lives by its references.
    Subscribers<ICoreWebView2FrameDestroyedEventHandler> destroyed;
    std::vector<std::wstring> posted;
};

// Announces a frame to the backend through the view's FrameCreated event. It shares the frame with
// the test, which then raises `messages` and reads `posted` on the same object.
class FakeFrameCreated final : public StandIn<ICoreWebView2FrameCreatedEventArgs> {
public:
    explicit FakeFrameCreated(Ref<FakeFrame> frame)
        : StandIn({&IID_ICoreWebView2FrameCreatedEventArgs}), frame(std::move(frame)) {}
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
        *out = frame.get();
        frame->AddRef();
        return S_OK;
    }
    Ref<FakeFrame> frame;
};

}  // namespace veld::win32::testing
