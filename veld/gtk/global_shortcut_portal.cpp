// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), where no key
// can be grabbed (Wayland). The portal answers each call later, as a Response signal on a Request
// object whose path the caller can know beforehand from its own bus name and a token: the answer is
// subscribed to before the call, so it cannot come first.
#include <unistd.h>

#include <string_view>
#include <utility>

#include "global_shortcut_parts.hpp"
#include "session_bus.hpp"
#include "shortcut_keys.hpp"

namespace veld::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// One id serves every shortcut, because each session binds a single one: on_press tells the
// sessions apart by path.
constexpr const char* kShortcutId = "activate";

// "veld_<pid>_<n>": unique among this process's requests and sessions.
std::string next_token() {
    // The counter has no lock, so tokens must be made on one thread. In process 4242 the first is
    // "veld_4242_1".
    static unsigned counter = 0;
    return "veld_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// The sender part of a Request path: the unique name without ':' and with '_' for '.'.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    // The bus must be a message bus connection: GLib returns null for any other, which std::string
    // cannot take.
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    // With the unique name ":1.42" and the token "veld_4242_1" the path ends in
    // "/request/1_42/veld_4242_1".
    for (auto& c : sender) c = c == '.' ? '_' : c;
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

}  // namespace

// One shortcut's session with the portal. Its steps run on the user-interface thread; the bus
// knows it only weakly.
struct PortalShortcuts::Binding : std::enable_shared_from_this<Binding> {
    using Weak = std::weak_ptr<Binding>;
    using Answer = void (Binding::*)(guint32 response, GVariant* results);

    Accelerator accelerator;
    std::string trigger;
    std::function<void(Result<void>)> done;
    ShortcutEvent on_event;
    glib::Ref<GDBusConnection> bus;
    // Empty until CreateSession is answered, so the destructor closes only a session that exists.
    std::string session;
    guint response_subscription = 0;
    guint activated_subscription = 0;
    guint deactivated_subscription = 0;
    // The step that takes the next Response; null while none is expected.
    Answer awaiting = nullptr;

    ~Binding() {
        // Still empty if the session bus never came: then there is nothing to unsubscribe or
        // close.
        if (!bus) return;
        for (guint id : {response_subscription, activated_subscription, deactivated_subscription}) {
            if (id) g_dbus_connection_signal_unsubscribe(bus.get(), id);
        }
        if (!session.empty()) {
            g_dbus_connection_call(bus.get(), kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close",
                                   nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        }
    }

    void finish(Result<void> outcome) {
        if (!done) return;
        // Emptied before the call, so the first outcome is the only one told, even if the handler
        // leads back here. A moved-from std::function has no guaranteed state, hence the explicit
        // null.
        auto told = std::move(done);
        done = nullptr;
        told(std::move(outcome));
    }

    // Calls `method` with `parameters`, whose options carry `token`; `answer` gets the Response.
    void ask(const char* method, GVariant* parameters, const std::string& token, Answer answer) {
        // The last step's Request path is done with. This may run inside on_response, which no
        // longer touches its data once it has locked the binding.
        if (response_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), response_subscription);
        awaiting = answer;
        // The subscription owns a weak pointer: a strong one would keep the binding alive, and its
        // destructor, which ends the subscription, would never run.
        response_subscription = g_dbus_connection_signal_subscribe(
            bus.get(), kPortalName, "org.freedesktop.portal.Request", "Response",
            request_path(bus.get(), token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
            new Weak(weak_from_this()), free_weak);
        // A call has no destroy hook for its data, so on_call_reply frees this second pointer. The
        // default timeout (-1) covers only the method's reply, not the Response signal.
        g_dbus_connection_call(bus.get(), kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_call_reply,
                               new Weak(weak_from_this()));
    }

    // The chain starts here: CreateSession's Response leads to session_created, which asks for
    // BindShortcuts, whose Response leads to shortcuts_bound and the final report.
    void create_session() {
        std::string token = next_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // The session gets a token of its own, apart from the request's: if the request has "_1",
        // the session has "_2".
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
        // g_variant_new ends and clears the builder, and the call takes over the floating result,
        // so neither is freed here.
        ask("CreateSession", g_variant_new("(a{sv})", &options), token, &Binding::session_created);
    }

    void session_created(guint32 response, GVariant* results) {
        if (response != 0) {
            finish(error("the desktop portal refused a shortcut session (response " + std::to_string(response) + ")"));
            return;
        }
        const char* handle = nullptr;
        // The handle is accepted as a string or as an object path; a lookup with the wrong type
        // simply fails.
        if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
            !g_variant_lookup(results, "session_handle", "&o", &handle)) {
            finish(error("the desktop portal answered without a session"));
            return;
        }
        // Copied, because the handle points into the results, which on_response releases when it
        // returns.
        session = handle;
        // After the session is stored, since on_press compares with it, and before the binding is
        // asked for, so that an early press is not missed.
        listen_for_presses();
        std::string token = next_token();
        GVariantBuilder shortcut;
        g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string("Show or hide the windows"));
        // Only a preference: on_press goes by session and id, so the handler gets the registered
        // accelerator even if the desktop assigns other keys.
        g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &shortcut);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        ask("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), token,
            &Binding::shortcuts_bound);
    }

    void shortcuts_bound(guint32 response, GVariant*) {
        if (response != 0) {
            finish(error("the desktop portal refused the shortcut (response " + std::to_string(response) + ")"));
            return;
        }
        finish({});
    }

    void listen_for_presses() {
        // Both signals go to on_press, which passes them on alike: the handler is not told which
        // was a press.
        for (auto [signal, id] :
             {std::pair{"Activated", &activated_subscription}, std::pair{"Deactivated", &deactivated_subscription}}) {
            // The session is the first argument, an object path, which a match on arg0 does not see.
            *id = g_dbus_connection_signal_subscribe(bus.get(), kPortalName, kShortcutsInterface, signal, kPortalPath,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_press,
                                                     new Weak(weak_from_this()), free_weak);
        }
    }

    static void free_weak(gpointer data) { delete static_cast<Weak*>(data); }

    static void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
        glib::ErrorSlot failure;
        // Finished before the binding is looked up, so the reply or the error is freed even when
        // the binding is gone.
        glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, failure.out()));
        auto self = weak->lock();
        // A reply means only that the request was accepted; the outcome comes with the Response.
        // Just a failed call ends the attempt here.
        if (!self || reply) return;
        self->finish(error(dbus_error_text(failure.get())));
    }

    static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                            gpointer data) {
        auto self = static_cast<Weak*>(data)->lock();
        // The type is checked first because g_variant_get must not be given a format that does not
        // match. A repeated Response finds no step waiting and is dropped.
        if (!self || !self->awaiting || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 response = 0;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        glib::VariantPtr owned(results);
        // Cleared before the step runs: session_created calls ask, which sets the next step, and
        // clearing afterwards would wipe that out.
        auto answer = std::exchange(self->awaiting, nullptr);
        (self.get()->*answer)(response, results);
    }

    static void on_press(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                         gpointer data) {
        auto self = static_cast<Weak*>(data)->lock();
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get_child(parameters, 0, "&o", &session);
        g_variant_get_child(parameters, 1, "&s", &id);
        // The subscriptions do not filter by session, so each binding also hears the presses meant
        // for the others.
        if (self->session != session || std::string_view(id) != kShortcutId || !self->on_event) return;
        // The portal's timestamp has no clock this process can compare with: the signal's arrival stands in.
        self->on_event(self->accelerator, std::chrono::steady_clock::now());
    }
};

PortalShortcuts::PortalShortcuts(ShortcutEvent on_event) : on_event_(std::move(on_event)) {}

PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::bind(const Accelerator& accelerator, std::function<void(Result<void>)> done) {
    auto trigger = portal_trigger(accelerator);
    // A key with no portal trigger is reported at once, before any binding is made.
    if (!trigger) {
        done(error(trigger.error()));
        return;
    }
    auto binding = std::make_shared<Binding>();
    binding->accelerator = accelerator;
    binding->trigger = *trigger;
    binding->done = std::move(done);
    binding->on_event = on_event_;
    // This list keeps the binding alive between steps, as the bus callbacks hold it weakly.
    bindings_.push_back(binding);
    with_session_bus([weak = weak_from_this(), binding](Result<GDBusConnection*> bus) {
        auto self = weak.lock();
        // If the owner went before the bus arrived, no session is started and `done` is not
        // called.
        if (!self) return;
        if (!bus) {
            binding->finish(error("no session bus for the desktop portal: " + bus.error()));
            return;
        }
        self->start(*bus, binding);
    });
}

void PortalShortcuts::start(GDBusConnection* bus, std::shared_ptr<Binding> binding) {
    // Set before the first request, which needs it; the binding's own reference keeps the
    // connection for its destructor.
    binding->bus = glib::Ref<GDBusConnection>::borrow(bus);
    binding->create_session();
}

}  // namespace veld::gtk
