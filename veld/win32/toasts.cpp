// Toasts through the Windows Runtime's notification manager: a notifier under the application's
// id, one toast per notification built from its XML, and the toast's events (activated, dismissed,
// failed), which arrive on the system's threads and are carried over to the user-interface thread.
// The Runtime's functions come from combase.dll at run time: the program also starts where there is
// none, and the caller shows balloons there.
#include "toasts.hpp"

// clang-format off
#include "toast_abi.hpp"  // first: it brings the COM declarations com.hpp takes as given
// clang-format on

#include <map>
#include <optional>
#include <utility>

#include "com.hpp"
#include "detail/guard.hpp"

namespace veld::win32 {

namespace {

using namespace toast_abi;

// The Runtime's string and factory functions, from combase.dll (absent: all null).
struct Runtime {
    // Needed only by the open that is given no factories of its own, so has_strings leaves it out.
    decltype(&RoGetActivationFactory) get_factory = nullptr;
    decltype(&WindowsCreateString) create_string = nullptr;
    decltype(&WindowsDeleteString) delete_string = nullptr;
    decltype(&WindowsGetStringRawBuffer) string_buffer = nullptr;
    // HString calls these three without looking for null, so open refuses to go on unless all of
    // them were found.
    bool has_strings() const { return create_string && delete_string && string_buffer; }
};

// A null module or a name the module does not export both give null. The cast goes through void*
// because GetProcAddress returns one generic function type for everything.
template <class Function>
Function find(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const Runtime& runtime() {
    // Looked up once, on the first call. The initialisation of a local static is thread-safe, so
    // the event handlers on the system's threads may come through here too.
    static const Runtime found = [] {
        // Kept loaded for the process: the toasts' objects come from it.
        HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return Runtime{find<decltype(&RoGetActivationFactory)>(module, "RoGetActivationFactory"),
                       find<decltype(&WindowsCreateString)>(module, "WindowsCreateString"),
                       find<decltype(&WindowsDeleteString)>(module, "WindowsDeleteString"),
                       find<decltype(&WindowsGetStringRawBuffer)>(module, "WindowsGetStringRawBuffer")};
    }();
    return found;
}

// A Runtime string, deleted when it goes.
class HString {
public:
    // Needs has_strings to be true. The length is passed along, so the view need not end in a null
    // character. A null HSTRING is the Runtime's own form of the empty string, so a creation that
    // fails reads as empty text.
    explicit HString(std::wstring_view text) {
        if (runtime().create_string(text.data(), static_cast<UINT32>(text.size()), &string_) != S_OK) string_ = nullptr;
    }
    // A copy would delete the same string twice.
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() {
        if (string_) runtime().delete_string(string_);
    }
    HSTRING get() const { return string_; }
    // The slot for a call that returns a string. What it held before is overwritten, not deleted,
    // so it is meant for an object whose string is still null.
    HSTRING* put() { return &string_; }
    // Takes the length from the Runtime instead of looking for the end, so null characters inside
    // the text survive.
    std::wstring text() const {
        UINT32 length = 0;
        const wchar_t* characters = string_ ? runtime().string_buffer(string_, &length) : nullptr;
        return characters ? std::wstring(characters, length) : std::wstring();
    }

private:
    HSTRING string_ = nullptr;
};

std::string failure(const char* step, HRESULT result) { return std::string(step) + " (" + hresult_text(result) + ")"; }

// One of the toast's event handlers. The system calls it on a thread of its own, so it is agile
// (it says so to the system) and only reads what the event carries before it posts the rest.
template <class Interface, class Sender, class Args>
Ref<Interface> handler(std::function<void(Args* args)> function) {
    // The sender is dropped: the functions passed in know their toast by the key and number they
    // captured. The system is told S_OK whatever the function made of the event.
    return callback<Interface>(
        __uuidof(Interface),
        [function = std::move(function)](Sender*, Args* args) {
            function(args);
            return S_OK;
        },
        true, "A toast's event handler");
}

// Serves element text and attribute values alike, which is why both kinds of quotes are replaced
// as well.
void escape_into(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII
            // would be negative there, count as below 0x20 and be lost.
            default:
                // XML has no place for the other control characters: the document would not load.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
        }
    }
}

// Written by toast_xml and looked for again when a toast is activated: arguments that begin with
// it mean a button, anything else a click on the toast itself.
constexpr std::string_view kButtonArgument = "button=";
// The most toasts whose events are still heard; older ones stay on the screen, unheard.
constexpr std::size_t kMostHeard = 64;

}  // namespace

// The toast element gets no launch arguments of its own, so a click outside the buttons arrives
// without the button prefix. Every text from the caller goes through escape_into; the rest is
// fixed markup.
std::string toast_xml(const ToastContent& content) {
    std::string xml = "<toast><visual><binding template=\"ToastGeneric\"><text>";
    escape_into(xml, content.title);
    xml += "</text><text>";
    escape_into(xml, content.body);
    xml += "</text>";
    if (!content.picture.empty()) {
        xml += "<image placement=\"appLogoOverride\" src=\"";
        escape_into(xml, narrow(content.picture));
        xml += "\"/>";
    }
    xml += "</binding></visual>";
    if (!content.buttons.empty()) {
        xml += "<actions>";
        for (std::size_t i = 0; i < content.buttons.size(); ++i) {
            xml += "<action content=\"";
            escape_into(xml, content.buttons[i]);
            // The button's position is its identity: the second button carries "button=1", and the
            // activation handler turns that back into 1 for the chosen outcome.
            xml += "\" arguments=\"" + std::string(kButtonArgument) + std::to_string(i) + "\"/>";
        }
        xml += "</actions>";
    }
    if (content.silent) xml += "<audio silent=\"true\"/>";
    xml += "</toast>";
    return xml;
}

// What the toasts share with their event handlers. The handlers hold it only weakly, so an event
// that comes after Toasts is gone does nothing. There is no lock: show, withdraw and the
// destruction belong on the same thread that post runs its work on.
struct Toasts::State : std::enable_shared_from_this<Toasts::State> {
    Factories factories;
    // Called from the system's event threads, so it has to accept work from any thread.
    Post post;
    Ref<notifications::IToastNotifier> notifier;
    Ref<notifications::IToastNotificationFactory> toast_factory;
    Ref<IActivationFactory> documents;

    struct Entry {
        Ref<notifications::IToastNotification> toast;
        // What add_ returned for each event; remove_ needs the same token to take the handler off
        // again.
        EventRegistrationToken activated{}, dismissed{}, failed{};
        ToastOutcomes outcomes;
        // Tells apart toasts that used the same key one after the other.
        unsigned long long number = 0;
    };
    // One entry for each key, from a successful Show until the toast is chosen, dismissed, failed,
    // withdrawn or pushed out by newer ones.
    std::map<std::string, Entry> heard;
    // Raised before use, so the first toast is number 1. A toast that fails later in show has
    // still used up its number.
    unsigned long long shown = 0;

    // Stops listening to a toast but leaves it on the screen; hiding is withdraw's part. An
    // unknown key is ignored.
    void forget(const std::string& key) {
        auto it = heard.find(key);
        if (it == heard.end()) return;
        auto& toast = it->second.toast;
        toast->remove_Activated(it->second.activated);
        toast->remove_Dismissed(it->second.dismissed);
        toast->remove_Failed(it->second.failed);
        // Callers may pass the map's own key, as the destructor does. The erase ends that string's
        // life, so `key` must not be used after this line.
        heard.erase(it);
    }

    // The entry, if it is still the toast numbered so (not replaced or forgotten since).
    Entry* find(const std::string& key, unsigned long long number) {
        // If a key was shown as number 3 and then replaced by number 4, a late event of number 3
        // finds nothing here and cannot touch the new toast.
        auto it = heard.find(key);
        return it != heard.end() && it->second.number == number ? &it->second : nullptr;
    }

    // Runs `work` on the user-interface thread with the toast's entry, if it is still heard then.
    void later(const std::string& key, unsigned long long number, std::function<void(State&, Entry&)> work) {
        // Key and number travel instead of a pointer to the entry, because the entry may be gone
        // by the time the work runs. The entry handed to `work` is valid only until `work` forgets
        // it.
        post([weak = weak_from_this(), key, number, work = std::move(work)] {
            auto state = weak.lock();
            if (!state) return;
            if (Entry* entry = state->find(key, number)) work(*state, *entry);
        });
    }

    // Makes an empty document and fills it from the text. One object is asked for two interfaces:
    // one loads the XML, the other is what the toast factory takes.
    Result<Ref<dom::IXmlDocument>> document(const std::string& xml) {
        Ref<IInspectable> made;
        HRESULT result = documents->ActivateInstance(made.put());
        if (FAILED(result) || !made) return error(failure("the XML document could not be made", result));
        auto io = made.query<dom::IXmlDocumentIO>(__uuidof(dom::IXmlDocumentIO));
        auto document = made.query<dom::IXmlDocument>(__uuidof(dom::IXmlDocument));
        if (!io || !document) return error("the XML document has not the expected interfaces");
        HString text(wide(xml));
        if (result = io->LoadXml(text.get()); FAILED(result))
            return error(failure("the toast's XML did not load", result));
        return document;
    }

    // Puts the three handlers on the toast before it is shown. They capture the key and the
    // number, never the entry: it is still a local of show here and moves into the map later. Its
    // number must therefore be set already.
    Result<void> subscribe(const std::string& key, Entry& entry) {
        unsigned long long number = entry.number;
        // Runs on a system thread: it reads the arguments while the event is at hand, then leaves
        // the rest to the user-interface thread.
        auto activated = handler<ActivatedHandler, notifications::IToastNotification, IInspectable>(
            [weak = weak_from_this(), key, number](IInspectable* args) {
                std::wstring arguments;
                // Without arguments, or without the activation interface, the text stays empty and
                // the event counts as a click on the toast itself.
                if (args) {
                    Ref<notifications::IToastActivatedEventArgs> activation;
                    args->QueryInterface(__uuidof(notifications::IToastActivatedEventArgs),
                                         reinterpret_cast<void**>(activation.put()));
                    HString text(L"");
                    if (activation && SUCCEEDED(activation->get_Arguments(text.put()))) arguments = text.text();
                }
                auto state = weak.lock();
                if (!state) return;
                state->later(key, number, [arguments, key](State& state, Entry& entry) {
                    // Copied first, because forget destroys the entry that owns the outcomes. The
                    // callbacks then run with the key already free, so they may show a new toast
                    // under it.
                    ToastOutcomes outcomes = entry.outcomes;
                    std::string chosen = narrow(arguments);
                    // Windows takes a toast away once it is chosen; nothing more comes from it.
                    state.forget(key);
                    if (chosen.starts_with(kButtonArgument)) {
                        // Reads the digits after the prefix: "button=2" gives 2.
                        std::size_t button = std::strtoull(chosen.c_str() + kButtonArgument.size(), nullptr, 10);
                        if (outcomes.chosen) outcomes.chosen(button);
                    } else if (outcomes.clicked) {
                        outcomes.clicked();
                    }
                });
            });
        auto dismissed =
            handler<DismissedHandler, notifications::IToastNotification, notifications::IToastDismissedEventArgs>(
                [weak = weak_from_this(), key, number](notifications::IToastDismissedEventArgs* args) {
                    // Stands when the event brings no reason: the toast then counts as dismissed
                    // and is forgotten.
                    notifications::ToastDismissalReason reason = notifications::ToastDismissalReason_UserCanceled;
                    if (args) args->get_Reason(&reason);
                    // A toast that timed out waits in the notification centre, where it can still be chosen.
                    if (reason == notifications::ToastDismissalReason_TimedOut) return;
                    // A dismissal has no outcome to report; the entry is just dropped.
                    if (auto state = weak.lock())
                        state->later(key, number, [key](State& state, Entry&) { state.forget(key); });
                });
        auto failed = handler<FailedHandler, notifications::IToastNotification, notifications::IToastFailedEventArgs>(
            [weak = weak_from_this(), key, number](notifications::IToastFailedEventArgs* args) {
                // Reported when the event brings no code of its own.
                HRESULT code = E_FAIL;
                if (args) args->get_ErrorCode(&code);
                auto state = weak.lock();
                if (!state) return;
                state->later(key, number, [key, code](State& state, Entry& entry) {
                    // Copied for the same reason as in the activation handler: forget destroys the
                    // entry.
                    auto on_failed = entry.outcomes.failed;
                    state.forget(key);
                    if (on_failed) on_failed(code);
                });
            });
        auto& toast = entry.toast;
        // A toast that cannot report a click is not shown at all: show returns this error before
        // it touches the earlier toast.
        if (HRESULT result = toast->add_Activated(activated.get(), &entry.activated); FAILED(result))
            return error(failure("the toast did not take its handlers", result));
        toast->add_Dismissed(dismissed.get(), &entry.dismissed);
        toast->add_Failed(failed.get(), &entry.failed);
        return {};
    }
};

Toasts::Toasts(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Takes the handlers off every toast still heard, without hiding any. Work already posted finds
// the state gone and does nothing.
Toasts::~Toasts() {
    while (!state_->heard.empty()) state_->forget(state_->heard.begin()->first);
}

namespace {
// Empty until use_toast_factories sets it; while it is empty, open goes to the system.
Toasts::Factories& factories_instead() {
    static Toasts::Factories factories;
    return factories;
}
}  // namespace

// Counts for later calls of open only: a Toasts already open keeps the factories it was given.
// Passing an empty function goes back to the system's.
void use_toast_factories(Toasts::Factories factories) { factories_instead() = std::move(factories); }

Result<std::unique_ptr<Toasts>> Toasts::open(const std::wstring& app_id, Post post) {
    if (factories_instead()) return open(app_id, factories_instead(), std::move(post));
    if (!runtime().get_factory) return error("the system has no Windows Runtime (combase.dll)");
    return open(
        app_id,
        [](const wchar_t* class_name, const IID& iid, void** factory) {
            // The other open checks the string functions before it calls this, so the string can
            // be made here.
            HString name(class_name);
            return runtime().get_factory(name.get(), iid, factory);
        },
        std::move(post));
}

// Gathers everything show needs and fails if any of it is missing, so show uses the notifier and
// both factories without checking them for null.
Result<std::unique_ptr<Toasts>> Toasts::open(const std::wstring& app_id, Factories factories, Post post) {
    if (!runtime().has_strings()) return error("the system has no Windows Runtime strings (combase.dll)");
    auto state = std::make_shared<State>();
    state->factories = std::move(factories);
    state->post = std::move(post);
    Ref<notifications::IToastNotificationManagerStatics> manager;
    HRESULT result = state->factories(L"Windows.UI.Notifications.ToastNotificationManager",
                                      __uuidof(notifications::IToastNotificationManagerStatics),
                                      reinterpret_cast<void**>(manager.put()));
    if (FAILED(result) || !manager) return error(failure("the system has no toast notification manager", result));
    HString id(app_id);
    result = manager->CreateToastNotifierWithId(id.get(), state->notifier.put());
    if (FAILED(result) || !state->notifier)
        return error(failure("the system gave no toast notifier for the application", result));
    result = state->factories(L"Windows.UI.Notifications.ToastNotification",
                              __uuidof(notifications::IToastNotificationFactory),
                              reinterpret_cast<void**>(state->toast_factory.put()));
    if (FAILED(result) || !state->toast_factory) return error(failure("the system has no toast notifications", result));
    // A document is made without parameters, so the general activation factory is enough here,
    // while toasts have a factory interface of their own that takes the document.
    result = state->factories(L"Windows.Data.Xml.Dom.XmlDocument", __uuidof(IActivationFactory),
                              reinterpret_cast<void**>(state->documents.put()));
    if (FAILED(result) || !state->documents)
        return error(failure("the system has no XML documents for toasts", result));
    return std::unique_ptr<Toasts>(new Toasts(std::move(state)));
}

// The order protects the toast already shown under this key: it stays until the new one is built
// and has its handlers. Only a refusal by Show itself leaves the key with no toast.
Result<void> Toasts::show(const std::string& key, const ToastContent& content, ToastOutcomes outcomes) {
    State& state = *state_;
    notifications::NotificationSetting setting = notifications::NotificationSetting_Enabled;
    if (HRESULT result = state.notifier->get_Setting(&setting); FAILED(result))
        return error(failure(
            "Windows does not know the application's notifications (no Start menu shortcut with its id?)", result));
    if (setting != notifications::NotificationSetting_Enabled)
        return error("the application's toasts are turned off (setting " + std::to_string(static_cast<int>(setting)) +
                     ")");
    auto document = state.document(toast_xml(content));
    if (!document) return error(document.error());
    State::Entry entry;
    HRESULT result = state.toast_factory->CreateToastNotification(document->get(), entry.toast.put());
    if (FAILED(result) || !entry.toast) return error(failure("the toast could not be made", result));
    entry.outcomes = std::move(outcomes);
    // Set before subscribe, which copies the number into the handlers.
    entry.number = ++state.shown;
    if (auto subscribed = state.subscribe(key, entry); !subscribed) return subscribed;
    // The toast shown before under this key goes first.
    withdraw(key);
    // The handlers are on by now, so no event of the new toast is missed.
    if (result = state.notifier->Show(entry.toast.get()); FAILED(result)) {
        // This entry never reached the map, so forget cannot find it and the handlers are taken
        // off by hand.
        entry.toast->remove_Activated(entry.activated);
        entry.toast->remove_Dismissed(entry.dismissed);
        entry.toast->remove_Failed(entry.failed);
        return error(failure("Windows did not take the toast", result));
    }
    // emplace would keep an existing entry; the withdraw above has made sure there is none under
    // this key.
    state.heard.emplace(key, std::move(entry));
    // The map is sorted by key, not by age, so the lowest number has to be searched for. With the
    // 65th toast the size passes 64 and the one shown earliest is forgotten.
    while (state.heard.size() > kMostHeard) {
        auto oldest = state.heard.begin();
        for (auto it = state.heard.begin(); it != state.heard.end(); ++it)
            if (it->second.number < oldest->second.number) oldest = it;
        state.forget(oldest->first);
    }
    return {};
}

// Takes the toast off the screen and stops listening to it; none of its outcomes is called. A key
// that is not heard, such as one pushed out by newer toasts, is ignored.
void Toasts::withdraw(const std::string& key) {
    auto it = state_->heard.find(key);
    if (it == state_->heard.end()) return;
    // Before forget, which lets go of the toast that Hide needs.
    state_->notifier->Hide(it->second.toast.get());
    state_->forget(key);
}

}  // namespace veld::win32
