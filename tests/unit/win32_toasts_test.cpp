// The toasts of the Windows backend: under Wine, which has no Runtime toasts, for real (opening them
// fails, so the notifications go to balloons: the balloon test in win32_desktop_test.cpp); their
// logic on stand-in Runtime objects that implement the SDK's interfaces: the XML built, the
// notifier under the application's id, the toast's events coming back on the user-interface
// thread as the outcomes the balloon also reports, and the program's notification service on them.
#include <gtest/gtest.h>

// clang-format off
#include "win32/toast_abi.hpp"  // first: it brings the COM declarations com.hpp takes as given
#include "winrt_stand_in_bases.hpp"
// clang-format on

#include <deque>
#include <thread>

#include "win32/com.hpp"
#include "win32/notification_calls.hpp"
#include "win32/toasts.hpp"

namespace veld::win32::testing {
namespace {

using namespace toast_abi;

// Copies the HSTRING into an owned string. The length comes from the call and not from a
// terminator, so embedded nulls survive, and a null HSTRING, which is how the Runtime represents
// an empty string, gives an empty result.
std::wstring text_of(HSTRING string) {
    UINT32 length = 0;
    const wchar_t* characters = WindowsGetStringRawBuffer(string, &length);
    return std::wstring(characters, length);
}

template <class Interface>
class StandIn : public UnimplementedRuntime<Interface> {
public:
    // Virtual because Release deletes through this base, and the derived structs own strings,
    // vectors and Refs that must be destroyed with them.
    virtual ~StandIn() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IInspectable)) ||
            IsEqualIID(iid, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            // The reference is taken on the caller's behalf: each successful query has to be
            // matched by one Release.
            this->AddRef();
            return S_OK;
        }
        return other(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the member no longer exists once the object has
        // deleted itself.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual HRESULT other(REFIID, void** object) {
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Atomic because raise() invokes handlers on a second thread, where references to the toast
    // and the event arguments may be taken and dropped.
    std::atomic<ULONG> references_{1};
};

struct Document final : StandIn<dom::IXmlDocument> {
    std::wstring xml;
};

// Parses nothing: LoadXml stores the text verbatim in a separate Document, which is what a query
// for IXmlDocument returns. The tests can therefore compare the exact string that was loaded, and
// the Document can outlive its loader through the references others hold.
struct DocumentLoader final : StandIn<dom::IXmlDocumentIO> {
    Ref<Document> document = Ref<Document>::adopt(new Document);
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
        document->xml = text_of(xml);
        return S_OK;
    }
    // Forwards only the document interface; other ids fall through to the refusing base version.
    // The link runs one way, since the Document does not answer for IXmlDocumentIO.
    HRESULT other(REFIID iid, void** object) override {
        if (!IsEqualIID(iid, __uuidof(dom::IXmlDocument))) return StandIn::other(iid, object);
        return document->QueryInterface(iid, object);
    }
};

// The activation factory for the XML document class. The loader's initial reference passes to the
// caller with the pointer.
struct Documents final : StandIn<IActivationFactory> {
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        *instance = new DocumentLoader;
        return S_OK;
    }
};

// Keeps one handler per event, so the tests can raise an event by calling the slot directly. An
// empty slot means that nobody is subscribed, which is how the tests see whether a toast is still
// being listened to.
struct Toast final : StandIn<notifications::IToastNotification> {
    Ref<dom::IXmlDocument> content;
    Ref<ActivatedHandler> activated;
    Ref<DismissedHandler> dismissed;
    Ref<FailedHandler> failed;
    // A second subscription to the same event would overwrite the first. The token can be the
    // constant 1 because the remove methods ignore it and simply clear their slot.
    template <class Handler>
    static HRESULT hold(Ref<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
        slot = Ref<Handler>::borrow(handler);
        token->value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Activated(ActivatedHandler* handler, EventRegistrationToken* token) override {
        return hold(activated, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_Dismissed(DismissedHandler* handler, EventRegistrationToken* token) override {
        return hold(dismissed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE add_Failed(FailedHandler* handler, EventRegistrationToken* token) override {
        return hold(failed, handler, token);
    }
    // The comma expression empties the slot first and then yields S_OK as the result; the two
    // removals below work the same way.
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken) override { return activated = {}, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return dismissed = {}, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return failed = {}, S_OK; }
    // The downcast holds only because the content comes from DocumentLoader, whose answer for
    // IXmlDocument is a Document.
    std::wstring xml() const { return static_cast<Document*>(content.get())->xml; }
};

struct ToastFactory final : StandIn<notifications::IToastNotificationFactory> {
    HRESULT STDMETHODCALLTYPE CreateToastNotification(dom::IXmlDocument* content,
                                                      notifications::IToastNotification** toast) override {
        auto* made = new Toast;
        // The content remains the caller's, so it is borrowed, while the new toast's initial
        // reference goes out through the parameter.
        made->content = Ref<dom::IXmlDocument>::borrow(content);
        *toast = made;
        return S_OK;
    }
};

// Records calls instead of displaying anything. Hiding a toast does not take it out of the shown
// list, so both lists only grow and a Toast reference taken from them stays valid for the rest of
// the test.
struct Notifier final : StandIn<notifications::IToastNotifier> {
    std::vector<Ref<Toast>> shown, hidden;
    // Separate from the setting itself so that a test can make the query fail, which is a
    // different case from a query that succeeds and reports notifications as disabled.
    HRESULT setting_answer = S_OK;
    notifications::NotificationSetting setting = notifications::NotificationSetting_Enabled;
    HRESULT STDMETHODCALLTYPE Show(notifications::IToastNotification* toast) override {
        shown.push_back(Ref<Toast>::borrow(static_cast<Toast*>(toast)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(notifications::IToastNotification* toast) override {
        hidden.push_back(Ref<Toast>::borrow(static_cast<Toast*>(toast)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Setting(notifications::NotificationSetting* value) override {
        *value = setting;
        return setting_answer;
    }
};

// Hands out the same notifier on each call and remembers the id it was asked for, so a test can
// inspect both after the code under test has opened its toasts.
struct Manager final : StandIn<notifications::IToastNotificationManagerStatics> {
    Ref<Notifier> notifier = Ref<Notifier>::adopt(new Notifier);
    std::wstring id;
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                        notifications::IToastNotifier** made) override {
        id = text_of(application_id);
        return notifier->QueryInterface(__uuidof(notifications::IToastNotifier), reinterpret_cast<void**>(made));
    }
};

struct Activation final : StandIn<notifications::IToastActivatedEventArgs> {
    explicit Activation(std::wstring arguments) : arguments(std::move(arguments)) {}
    std::wstring arguments;
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) override {
        // Creates a fresh HSTRING on each call, which the caller must delete. Empty arguments
        // produce a null HSTRING and still succeed.
        return WindowsCreateString(arguments.data(), static_cast<UINT32>(arguments.size()), value);
    }
};

struct Dismissal final : StandIn<notifications::IToastDismissedEventArgs> {
    explicit Dismissal(notifications::ToastDismissalReason reason) : reason(reason) {}
    notifications::ToastDismissalReason reason;
    HRESULT STDMETHODCALLTYPE get_Reason(notifications::ToastDismissalReason* value) override {
        *value = reason;
        return S_OK;
    }
};

struct Failure final : StandIn<notifications::IToastFailedEventArgs> {
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* value) override {
        *value = E_ACCESSDENIED;
        return S_OK;
    }
};

// The system's side: the three Runtime classes as stand-ins, and the user-interface thread's queue.
struct System {
    Ref<Manager> manager = Ref<Manager>::adopt(new Manager);
    Ref<ToastFactory> toasts = Ref<ToastFactory>::adopt(new ToastFactory);
    Ref<Documents> documents = Ref<Documents>::adopt(new Documents);
    std::deque<std::function<void()>> posted;

    Toasts::Factories factories() {
        // Stands in for the Runtime's lookup by class name. The requested interface is passed on
        // to the object's own query, so a wrong interface id fails as well as a wrong name.
        return [this](const wchar_t* name, const IID& iid, void** factory) -> HRESULT {
            std::wstring_view class_name(name);
            if (class_name == L"Windows.UI.Notifications.ToastNotificationManager")
                return manager->QueryInterface(iid, factory);
            if (class_name == L"Windows.UI.Notifications.ToastNotification")
                return toasts->QueryInterface(iid, factory);
            if (class_name == L"Windows.Data.Xml.Dom.XmlDocument") return documents->QueryInterface(iid, factory);
            // A name outside the three gets the error Windows gives for an unregistered class.
            return REGDB_E_CLASSNOTREG;
        };
    }
    std::unique_ptr<Toasts> open() {
        auto opened = Toasts::open(L"Example.Mail", factories(),
                                   [this](std::function<void()> work) { posted.push_back(std::move(work)); });
        EXPECT_TRUE(opened) << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }
    Notifier& notifier() { return *manager->notifier.get(); }
    // The toast shown most recently; at least one must have been shown, since back() on an empty
    // vector is undefined.
    Toast& last() { return *notifier().shown.back().get(); }
    // Runs what the events posted, as the user-interface thread's loop would.
    void run_posted() {
        while (!posted.empty()) {
            // The work is moved out and removed before it runs, because it may post more work to
            // the same queue; the loop then runs that too.
            auto work = std::move(posted.front());
            posted.pop_front();
            work();
        }
    }
};

// Raises the event on a thread of its own, as the system does.
template <class Handler, class Args>
void raise(const Ref<Handler>& handler, Toast& toast, Args* args) {
    // A failed assertion leaves only this helper, so the calling test carries on to its next
    // check.
    ASSERT_TRUE(handler) << "no handler subscribed";
    // Joining makes the handler finish before the test continues. The posted queue has no lock, so
    // this is what keeps the two threads from touching it at once.
    std::thread([&] { handler->Invoke(&toast, args); }).join();
}

// Passes the arguments as a plain IInspectable, the type the activated event declares, so the
// handler has to query for the interface that holds the string. Empty arguments are a click on the
// toast itself, and "button=1" is the second button.
void activate(Toast& toast, const wchar_t* arguments) {
    auto args = Ref<Activation>::adopt(new Activation(arguments));
    raise(toast.activated, toast, static_cast<IInspectable*>(args.get()));
}

// Totals accumulate over all the toasts of a test, so a later check also shows that an earlier
// toast reported nothing more. The callbacks capture this object and must not run after it is
// gone.
struct Heard {
    int clicks = 0;
    std::vector<std::size_t> buttons;
    std::vector<HRESULT> failures;
    ToastOutcomes outcomes() {
        return {[this] { ++clicks; }, [this](std::size_t button) { buttons.push_back(button); },
                [this](HRESULT error) { failures.push_back(error); }};
    }
};

// The cases cover plain text, empty texts with the sound off, and every optional part except the
// sound. Empty texts still yield their two elements, whereas the image and the actions appear only
// when given. In the last case the five XML special characters are escaped, the control characters
// \x01 and \x1f are dropped because XML 1.0 forbids them, and %20 in the image address stays as it
// is.
TEST(Win32Toasts, TheXmlCarriesEveryTextEscaped) {
    struct Case {
        ToastContent content;
        std::string xml;
    } cases[] = {
        {{"New mail", "From Ann", L"", false, {}},
         "<toast><visual><binding template=\"ToastGeneric\"><text>New mail</text><text>From "
         "Ann</text></binding></visual>"
         "</toast>"},
        {{"", "", L"", true, {}},
         "<toast><visual><binding template=\"ToastGeneric\"><text></text><text></text></binding></visual>"
         "<audio silent=\"true\"/></toast>"},
        {{"<b>Tom & \"Jerry\"</b>",
          "it's </text><text>x\x01\x1f",
          L"file:///C:/Pictures/a&b%20c.png",
          false,
          {"Open", "Show in \"folder\""}},
         "<toast><visual><binding template=\"ToastGeneric\"><text>&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;</text>"
         "<text>it&apos;s &lt;/text&gt;&lt;text&gt;x</text>"
         "<image placement=\"appLogoOverride\" src=\"file:///C:/Pictures/a&amp;b%20c.png\"/></binding></visual>"
         "<actions><action content=\"Open\" arguments=\"button=0\"/>"
         "<action content=\"Show in &quot;folder&quot;\" arguments=\"button=1\"/></actions></toast>"},
    };
    for (const auto& test : cases) EXPECT_EQ(toast_xml(test.content), test.xml);
}

// The overload without factories goes to the real system, so this depends on running where the
// Runtime's toasts are absent.
TEST(Win32Toasts, WithoutTheRuntimesToastsOpeningFailsAndSaysWhy) {
    // Wine: combase.dll is there, the notification manager is not.
    auto opened = Toasts::open(L"Example.Mail", [](std::function<void()>) {});
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("toast"), std::string::npos) << opened.error();
}

TEST(Win32Toasts, AToastIsShownUnderTheApplicationsIdAndItsClickComesBackOnTheUiThread) {
    System system;
    auto toasts = system.open();
    ASSERT_TRUE(toasts);
    EXPECT_EQ(system.manager->id, L"Example.Mail");
    Heard heard;
    ToastContent content{"New mail", "From <Ann>", L"", false, {}};
    ASSERT_TRUE(toasts->show("tarn\nn1", content, heard.outcomes()));
    ASSERT_EQ(system.notifier().shown.size(), 1u);
    Toast& toast = system.last();
    // The text has travelled through LoadXml, the document query and the toast factory by now, so
    // equality shows that nothing on that path changed it. The exact form is checked in the XML
    // test above.
    EXPECT_EQ(narrow(toast.xml()), toast_xml(content));

    activate(toast, L"");
    // Invoke has already returned here, so a count of zero proves the handler only posted its
    // work.
    EXPECT_EQ(heard.clicks, 0) << "the click ran on the system's thread";
    system.run_posted();
    EXPECT_EQ(heard.clicks, 1);
    // A chosen toast is gone: nothing more is heard from it.
    EXPECT_FALSE(toast.activated);

    // A button's choice comes back as that button.
    ASSERT_TRUE(
        toasts->show("download\nd1", {"Saved", "report.pdf", L"", true, {"Open", "Show in folder"}}, heard.outcomes()));
    activate(system.last(), L"button=1");
    system.run_posted();
    // "button=1" is parsed back to index 1, the second label. The click count staying at 1 shows
    // that a button's choice is not also reported as a click.
    EXPECT_EQ(heard.buttons, std::vector<std::size_t>{1});
    EXPECT_EQ(heard.clicks, 1);
}

TEST(Win32Toasts, DismissedTimedOutAndFailedToastsReportWhatTheBalloonDoes) {
    System system;
    auto toasts = system.open();
    ASSERT_TRUE(toasts);
    Heard heard;

    // Closed by the user: forgotten, nothing reaches the page.
    ASSERT_TRUE(toasts->show("tarn\nn1", {"a", "b", L"", false, {}}, heard.outcomes()));
    // The reference stays usable after the toast is forgotten because the notifier's shown list
    // still holds it.
    Toast& closed = system.last();
    auto cancel = Ref<Dismissal>::adopt(new Dismissal(notifications::ToastDismissalReason_UserCanceled));
    raise(closed.dismissed, closed, cancel.get());
    system.run_posted();
    EXPECT_FALSE(closed.activated) << "a closed toast is still heard";
    EXPECT_EQ(heard.clicks, 0);

    // Timed out: it waits in the notification centre, and a click there still comes back.
    ASSERT_TRUE(toasts->show("tarn\nn2", {"a", "b", L"", false, {}}, heard.outcomes()));
    Toast& waiting = system.last();
    auto timeout = Ref<Dismissal>::adopt(new Dismissal(notifications::ToastDismissalReason_TimedOut));
    raise(waiting.dismissed, waiting, timeout.get());
    system.run_posted();
    // This works only if the timeout left the activated handler subscribed; raise() would
    // otherwise fail its assertion.
    activate(waiting, L"");
    system.run_posted();
    // The count goes from 0 to 1, so the click belongs to this toast and the closed one added
    // nothing.
    EXPECT_EQ(heard.clicks, 1);

    // Failed: the caller hears the system's code (and shows the balloon), nothing else comes.
    ASSERT_TRUE(toasts->show("tarn\nn3", {"a", "b", L"", false, {}}, heard.outcomes()));
    Toast& failed = system.last();
    auto failure = Ref<Failure>::adopt(new Failure);
    raise(failed.failed, failed, failure.get());
    EXPECT_TRUE(heard.failures.empty()) << "the failure ran on the system's thread";
    system.run_posted();
    EXPECT_EQ(heard.failures, std::vector<HRESULT>{E_ACCESSDENIED});
    EXPECT_FALSE(failed.activated);
}

TEST(Win32Toasts, ReplacedWithdrawnAndRefusedToasts) {
    System system;
    auto toasts = system.open();
    ASSERT_TRUE(toasts);
    Heard heard;
    ASSERT_TRUE(toasts->show("tarn\nn1", {"first", "", L"", false, {}}, heard.outcomes()));
    Toast& first = system.last();
    // The same key as the first toast, so this replaces it: the old one is hidden and its handlers
    // are removed.
    ASSERT_TRUE(toasts->show("tarn\nn1", {"second", "", L"", false, {}}, heard.outcomes()));
    Toast& second = system.last();
    ASSERT_EQ(system.notifier().hidden.size(), 1u);
    // Compared by address, which is reliable because both toasts are still alive in the notifier's
    // lists.
    EXPECT_EQ(system.notifier().hidden[0].get(), &first) << "the toast it replaces stays up";
    // The replaced toast's late click does not reach the page.
    ASSERT_FALSE(first.activated);

    toasts->withdraw("tarn\nn1");
    ASSERT_EQ(system.notifier().hidden.size(), 2u);
    EXPECT_EQ(system.notifier().hidden[1].get(), &second);
    // Withdrawing a key with no toast does nothing, so the hidden count stays at 2.
    toasts->withdraw("tarn\nnever-shown");
    EXPECT_EQ(system.notifier().hidden.size(), 2u);

    // Turned off for the application, or unknown to Windows (no shortcut with its id): nothing is
    // shown, and the caller hears why (and shows the balloon).
    system.notifier().setting = notifications::NotificationSetting_DisabledForUser;
    auto off = toasts->show("tarn\nn2", {"a", "", L"", false, {}}, heard.outcomes());
    ASSERT_FALSE(off);
    EXPECT_NE(off.error().find("turned off"), std::string::npos) << off.error();
    system.notifier().setting = notifications::NotificationSetting_Enabled;
    // The setting still reads as enabled while the call itself fails, so this passes only if the
    // result code is checked as well as the value.
    system.notifier().setting_answer = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    auto unknown = toasts->show("tarn\nn3", {"a", "", L"", false, {}}, heard.outcomes());
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().find("Start menu shortcut"), std::string::npos) << unknown.error();
    // Still the two from the start of the test: both refusals came before anything was handed to
    // the notifier.
    EXPECT_EQ(system.notifier().shown.size(), 2u);
}

// The program's own notification service, driven by the page's call: a toast under the
// application's id, and its click back in the page.
TEST(Win32Toasts, ThePagesNotificationIsAToastWhoseClickReachesThePage) {
    System system;
    // Only the factories are replaced. The queue in System is filled by open() alone, so here the
    // program posts the events its own way and run_posted() plays no part.
    use_toast_factories(system.factories());
    // Declared between the System and the program, so on every exit, a failed assertion included,
    // the program is destroyed first, then the factories are reset, and only then does the System
    // they point to go away.
    struct Restore {
        ~Restore() { use_toast_factories({}); }
    } restore;
    NotifyingProgram program;
    FakeWebView& view = program.view();

    Json reply = program.notify("c:1", "n1");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["value"], (Json{{"nativeClick", true}, {"suppressed", false}}));
    EXPECT_EQ(system.manager->id, wide(program.app().identity().identifier));
    ASSERT_EQ(system.notifier().shown.size(), 1u);
    EXPECT_NE(system.last().xml().find(L"<text>Hello</text><text>World</text>"), std::wstring::npos);

    activate(system.last(), L"");
    // The click crosses from the raising thread to the program's own before any script runs, so
    // the test waits for a script to appear instead of checking at once.
    ASSERT_TRUE(program.settle([&] { return !view.evaluated.empty(); }));
    // The page is called with "n1", the id it gave when it asked for the notification, so it can
    // tell which one was clicked.
    EXPECT_NE(view.evaluated.back().find(L"__tarnNotificationClick(\"n1\")"), std::wstring::npos);
}

}  // namespace
}  // namespace veld::win32::testing
