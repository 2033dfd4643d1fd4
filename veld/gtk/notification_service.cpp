// Desktop notifications through the desktop's notification server on the session bus. Where the
// server offers actions, a click on a notification comes back as its "default" action and is handed
// to whoever raised it.
#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "activation_token.hpp"
#include "desktop_entry.hpp"
#include "detail/guard.hpp"
#include "glib/handles.hpp"
#include "session_bus.hpp"
#include "ui_thread.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

// The notification protocol's raw picture: width, height, row length, alpha, bits per sample,
// channels, pixels.
GVariant* image_data_hint(const Image& image) {
    // The bytes are copied into the variant, so the picture need not outlive this call. The
    // element size is 1, which makes the element count the plain number of bytes.
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.rgba.data(), image.rgba.size(), 1);
    // Rows are packed without padding: a picture 48 pixels wide has a row length of 48 * 4 = 192,
    // and at 48 rows it needs 9216 bytes. The result is floating and is taken over by the hints it
    // is added to.
    return g_variant_new("(iiibii@ay)", image.width, image.height, image.width * 4, TRUE, 8, 4, pixels);
}

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;
constexpr const char* kClickAction = "default";
// Servers that show action labels show this one for the click on the notification itself.
constexpr const char* kClickActionLabel = "Open";
// The sound theme's name for the usual sound of an incoming message.
constexpr const char* kDesktopDefaultSound = "message-new-instant";
// Notifications the server never reports as closed must not pile up for the life of the process.
constexpr std::size_t kMaxTracked = 1000;

using glib::VariantPtr;

using Reply = std::function<void(Result<VariantPtr>)>;

// Takes back the Reply that call_server put on the heap, so it is freed on both paths. The
// callback runs under a guard because an exception must not unwind through GLib's C frames.
void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    glib::ErrorSlot failure;
    VariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, failure.out()));
    if (!value) {
        (void)detail::guarded("A notification answer", [&] { (*reply)(error(gtk::dbus_error_text(failure.get()))); });
        return;
    }
    (void)detail::guarded("A notification answer", [&] { (*reply)(std::move(value)); });
}

// `parameters` may be floating; the call takes it over.
void call_server(GDBusConnection* bus, const char* method, GVariant* parameters, const char* reply_type, Reply reply) {
    // The reply type makes GDBus turn an answer of another shape into an error, so the callbacks
    // can unpack a successful reply without checking its type again.
    g_dbus_connection_call(bus, kServerName, kServerPath, kServerInterface, method, parameters,
                           G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_call_done,
                           new Reply(std::move(reply)));
}

}  // namespace

// What the notification server said it can do.
struct ServerFeatures {
    bool actions = false;
    bool body_markup = false;
};

// Signal subscriptions and the name watch hold this weakly, so they don't keep it alive; calls
// awaiting an answer hold it strongly, so their replies still find it after the service is gone.
// There is no lock: the maps belong to the user-interface thread.
struct NotificationService::State : std::enable_shared_from_this<State> {
    using Key = std::pair<std::string, std::string>;  // owner, id
    struct Tracked {
        Key key;
        std::function<void()> on_click;
        // Grows with each tracked notification, so the lowest value marks the oldest one when room
        // has to be made.
        std::uint64_t order = 0;
        std::map<std::string, std::function<void()>> actions;
    };

    std::string app_name;
    std::string desktop_entry;
    glib::Ref<GDBusConnection> bus;
    guint closed_subscription = 0;
    guint action_subscription = 0;
    guint token_subscription = 0;
    std::map<std::uint32_t, std::string> activation_tokens;  // sent ahead of a click, by the server's id
    guint name_watch = 0;
    std::string server;  // unique bus name of the server that owns the well-known name now
    // Empty until the present server has answered, and emptied again when the name changes hands.
    std::optional<ServerFeatures> server_features;
    bool asking_capabilities = false;
    std::vector<std::function<void(ServerFeatures)>> waiting_for_capabilities;
    std::map<std::uint32_t, Tracked> shown;  // by the server's id
    // The way back from a key to the id now standing for it. Entries change together with `shown`,
    // through track and untrack, or are cleared with it.
    std::map<Key, std::uint32_t> shown_by_key;
    std::map<Key, std::set<std::uint64_t>> in_flight;  // serials of Notify calls not answered yet
    // Serials whose notification was withdrawn before the server had given it an id. The reply to
    // that Notify call closes it and removes the serial.
    std::set<std::uint64_t> withdraw_on_arrival;
    std::uint64_t next_serial = 1;
    std::uint64_t next_order = 0;

    ~State() { detach(); }

    void attach(GDBusConnection* connection);
    void detach();
    void server_changed(const std::string& owner);
    void with_capabilities(std::function<void(ServerFeatures)> then);
    void notify(Key key, NotificationContent content, ServerFeatures features, std::function<void()> on_click,
                Shown done);
    void withdraw(const Key& key);
    void close_on_server(std::uint32_t id);
    void track(const Key& key, std::uint32_t id, std::function<void()> on_click);
    void untrack(std::uint32_t id);

    static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                          const char* signal, GVariant* parameters, gpointer data);
    static void on_name_appeared(GDBusConnection*, const char* name, const char* owner, gpointer data);
    static void on_name_vanished(GDBusConnection*, const char* name, gpointer data);
};

namespace {

using WeakState = std::weak_ptr<NotificationService::State>;

// Each subscription has its own heap copy of the weak pointer, and GLib calls this once it no
// longer needs that copy.
void free_weak_state(gpointer data) { delete static_cast<WeakState*>(data); }

std::shared_ptr<NotificationService::State> lock_state(gpointer data) { return static_cast<WeakState*>(data)->lock(); }

}  // namespace

// Every show comes through here, so the same connection must be a cheap no-op; a different one
// first drops everything tied to the old. The object must already be held by a shared_ptr, or the
// weak pointers made here would be empty.
void NotificationService::State::attach(GDBusConnection* connection) {
    if (bus.get() == connection) return;
    detach();
    bus = glib::Ref<GDBusConnection>::borrow(connection);
    closed_subscription = g_dbus_connection_signal_subscribe(
        connection, kServerName, kServerInterface, "NotificationClosed", kServerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, new WeakState(weak_from_this()), free_weak_state);
    action_subscription = g_dbus_connection_signal_subscribe(connection, kServerName, kServerInterface, "ActionInvoked",
                                                             kServerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                             new WeakState(weak_from_this()), free_weak_state);
    token_subscription = g_dbus_connection_signal_subscribe(
        connection, kServerName, kServerInterface, "ActivationToken", kServerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, new WeakState(weak_from_this()), free_weak_state);
    // Supplies the unique name that on_signal compares senders with. Until the first report
    // `server` is empty and signals are ignored.
    name_watch =
        g_bus_watch_name_on_connection(connection, kServerName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared,
                                       on_name_vanished, new WeakState(weak_from_this()), free_weak_state);
}

// Subscription ids belong to their connection, so they are removed before the reference to it is
// dropped. `in_flight` and `withdraw_on_arrival` stay, since replies still under way look their
// serials up there. A second call returns at once.
void NotificationService::State::detach() {
    if (!bus) return;
    if (closed_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), closed_subscription);
    if (action_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), action_subscription);
    if (token_subscription) g_dbus_connection_signal_unsubscribe(bus.get(), token_subscription);
    if (name_watch) g_bus_unwatch_name(name_watch);
    closed_subscription = action_subscription = token_subscription = name_watch = 0;
    bus.reset();
    server.clear();
    server_features.reset();
    shown.clear();
    activation_tokens.clear();
    shown_by_key.clear();
}

// Another server (or none) took the name: what the previous one showed and offered is gone.
void NotificationService::State::server_changed(const std::string& owner) {
    // A repeated report of the same owner must not throw away live handlers. For a new owner the
    // old ids are meaningless: it may hand out a number that the previous server had already used.
    if (owner == server) return;
    server = owner;
    server_features.reset();
    shown.clear();
    activation_tokens.clear();
    shown_by_key.clear();
}

void NotificationService::State::on_name_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
    if (auto self = lock_state(data)) self->server_changed(owner ? owner : "");
}

void NotificationService::State::on_name_vanished(GDBusConnection*, const char*, gpointer data) {
    if (auto self = lock_state(data)) self->server_changed("");
}

// Runs `then` at once when the features are known, otherwise after the server's answer, so callers
// must cope with both. Without a bus it passes on empty features and leaves it to notify to report
// the closed connection.
void NotificationService::State::with_capabilities(std::function<void(ServerFeatures)> then) {
    if (server_features || !bus) {
        then(server_features.value_or(ServerFeatures{}));
        return;
    }
    waiting_for_capabilities.push_back(std::move(then));
    // One question serves everybody: three notifications shown before the answer arrives send a
    // single GetCapabilities and all wait in the list.
    if (asking_capabilities) return;
    asking_capabilities = true;
    call_server(bus.get(), "GetCapabilities", nullptr, "(as)", [self = shared_from_this()](Result<VariantPtr> reply) {
        self->asking_capabilities = false;
        ServerFeatures features;
        if (reply) {
            GVariantIter* listed = nullptr;
            const char* capability = nullptr;
            g_variant_get(reply->get(), "(as)", &listed);
            glib::Handle<GVariantIter, g_variant_iter_free> capabilities(listed);
            // The "&s" format borrows each string from the reply, which outlives the loop, so
            // there is nothing to free or copy.
            while (g_variant_iter_loop(capabilities.get(), "&s", &capability)) {
                if (std::string_view(capability) == "actions") features.actions = true;
                if (std::string_view(capability) == "body-markup") features.body_markup = true;
            }
            self->server_features = features;
        }
        // Without an answer nothing is remembered: the next notification asks again, and this one
        // goes out without actions and meets the server's error itself.
        auto waiting = std::move(self->waiting_for_capabilities);
        // The list is taken out before any callback runs, so one that asks for the features again
        // adds to a fresh list and does not disturb the loop below. Clearing is needed because a
        // moved-from vector has no promised content.
        self->waiting_for_capabilities.clear();
        for (auto& next : waiting) next(features);
    });
}

// Sends one Notify call and files the handlers only when the server's reply brings the id. Until
// then the notification is known by its serial alone, which is how withdraw can reach it.
void NotificationService::State::notify(Key key, NotificationContent content, ServerFeatures features,
                                        std::function<void()> on_click, Shown done) {
    bool with_actions = features.actions;
    if (!bus) {
        done(error("the session bus connection is closed"));
        return;
    }
    std::uint64_t serial = next_serial++;
    in_flight[key].insert(serial);
    std::uint32_t replaces = 0;
    // Zero asks for a new notification. If this key is already shown as 42, 42 is sent and the
    // server updates that one in place.
    if (auto it = shown_by_key.find(key); it != shown_by_key.end()) replaces = it->second;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The protocol wants one flat list of id and label in turn, so a single "reply" action gives
    // four strings: default, Open, reply and its label.
    if (with_actions) {
        g_variant_builder_add(&actions, "s", kClickAction);
        g_variant_builder_add(&actions, "s", kClickActionLabel);
        for (const auto& action : content.actions) {
            g_variant_builder_add(&actions, "s", action.id.c_str());
            g_variant_builder_add(&actions, "s", action.label.c_str());
        }
    }
    std::map<std::string, std::function<void()>> action_runs;
    // Comes after the ids and labels were read for the message, because it moves the functions out
    // of `content`. If two actions share an id, the later one's function stands.
    for (auto& action : content.actions) action_runs[action.id] = std::move(action.run);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!desktop_entry.empty()) {
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
    }
    if (content.sound_name) {
        // The branches differ in type, so the result is a temporary string, which the reference
        // keeps alive to the end of the block. A name other than "Default" goes out unchanged.
        const std::string& sound = *content.sound_name == "Default" ? kDesktopDefaultSound : *content.sound_name;
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound.c_str()));
    } else {
        // No sound name means a silent notification, which has to be requested, as the server
        // might otherwise play a sound of its own.
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    if (content.image) g_variant_builder_add(&hints, "{sv}", "image-data", image_data_hint(*content.image));
    // A server that reads markup in the body would take the page's text for tags and entities.
    std::string body = content.body;
    // The escaped copy is freed at the end of this statement, after the assignment has copied it.
    // Only the body is escaped, as the capability speaks of the body alone.
    if (features.body_markup) body = glib::Handle<char, g_free>(g_markup_escape_text(body.c_str(), -1)).get();
    // Building the tuple consumes both builders, so they need no clearing. The final -1 leaves the
    // time on screen to the server.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces, content.icon.c_str(),
                                         content.title.c_str(), body.c_str(), &actions, &hints, -1);

    call_server(
        bus.get(), "Notify", parameters, "(u)",
        [self = shared_from_this(), key, serial, with_actions, on_click = std::move(on_click),
         action_runs = std::move(action_runs), done = std::move(done)](Result<VariantPtr> reply) mutable {
            // Removes the serial whatever the outcome, and the key with its last serial, so
            // finished calls leave nothing behind.
            if (auto pending = self->in_flight.find(key); pending != self->in_flight.end()) {
                pending->second.erase(serial);
                if (pending->second.empty()) self->in_flight.erase(pending);
            }
            // Done before the error check: a withdrawn call that fails must not leave its serial
            // in the set.
            bool withdrawn = self->withdraw_on_arrival.erase(serial) > 0;
            if (!reply) {
                done(error(reply.error()));
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply->get(), "(u)", &id);
            if (withdrawn) {
                // Closed by its page while the server was still taking it.
                self->close_on_server(id);
                // The entry goes only if it names the id just closed; another notification tracked
                // under the same key stays.
                if (auto it = self->shown_by_key.find(key); it != self->shown_by_key.end() && it->second == id) {
                    self->untrack(id);
                }
            } else {
                // Two calls for a new key sent before either is answered both carry 0 and may come
                // back as 7 and 8. When 8 arrives, 7 is closed and forgotten. A replacement in
                // place returns the same id, so nothing is closed.
                if (auto it = self->shown_by_key.find(key); it != self->shown_by_key.end() && it->second != id) {
                    // Two notifications under one id: the newer one stands.
                    std::uint32_t older = it->second;
                    self->close_on_server(older);
                    self->untrack(older);
                }
                self->track(key, id, with_actions ? std::move(on_click) : nullptr);
                // Must follow track, which creates the entry anew and would drop actions set
                // earlier.
                if (with_actions) self->shown[id].actions = std::move(action_runs);
            }
            // Tells the caller whether clicks can come back. A notification withdrawn on the way
            // also ends here, as the server did accept it.
            done(with_actions);
        });
}

// Both parts can apply at once: the old notification is on screen while its replacement awaits an
// answer. Marking the serials catches the replacement when it arrives. An unknown key does
// nothing.
void NotificationService::State::withdraw(const Key& key) {
    if (auto pending = in_flight.find(key); pending != in_flight.end()) {
        withdraw_on_arrival.insert(pending->second.begin(), pending->second.end());
    }
    if (auto it = shown_by_key.find(key); it != shown_by_key.end()) {
        std::uint32_t id = it->second;
        // The id was copied out first, because untrack erases the entry that `it` points to.
        untrack(id);
        close_on_server(id);
    }
}

void NotificationService::State::close_on_server(std::uint32_t id) {
    if (!bus) return;
    // Nobody waits for this: a notification that is already gone is just as withdrawn.
    g_dbus_connection_call(bus.get(), kServerName, kServerPath, kServerInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr,
                           nullptr);
}

void NotificationService::State::track(const Key& key, std::uint32_t id, std::function<void()> on_click) {
    // A replacement usually keeps its id, so the old entry goes first, along with the key that
    // pointed to it.
    untrack(id);
    // Checked before inserting, so the table holds at most 1000 entries. The oldest is found by
    // scanning, as the map is sorted by id and not by age. A dropped notification may still be on
    // screen, but its click no longer finds a handler.
    if (shown.size() >= kMaxTracked) {
        auto oldest = shown.begin();
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            if (it->second.order < oldest->second.order) oldest = it;
        }
        untrack(oldest->first);
    }
    shown[id] = Tracked{key, std::move(on_click), ++next_order};
    shown_by_key[key] = id;
}

void NotificationService::State::untrack(std::uint32_t id) {
    auto it = shown.find(id);
    if (it == shown.end()) return;
    // The key may already stand for a newer id: if it points to 8 while 7 is being dropped, the
    // link to 8 must survive.
    if (auto by_key = shown_by_key.find(it->second.key); by_key != shown_by_key.end() && by_key->second == id) {
        shown_by_key.erase(by_key);
    }
    shown.erase(it);
}

void NotificationService::State::on_signal(GDBusConnection*, const char* sender, const char*, const char*,
                                           const char* signal, GVariant* parameters, gpointer data) {
    auto self = lock_state(data);
    if (!self) return;
    // Only the server that owns the name speaks for the notifications; anyone else on the bus could
    // send the same signal.
    if (!sender || self->server.empty() || self->server != sender) return;
    std::string_view name(signal);
    // The type is checked in each branch because unpacking with a format that does not match the
    // value is an error in GLib.
    if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        self->untrack(id);
        self->activation_tokens.erase(id);
    } else if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t id = 0;
        const char* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        // Tokens are kept for tracked ids only, so signals about unknown notifications cannot fill
        // the map. The borrowed text is copied here, as it dies with the signal's parameters.
        if (self->shown.count(id)) self->activation_tokens[id] = token;
    } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        // The token is taken out of the map before the id is looked up, so it serves one click and
        // is not left behind if no handler is found.
        auto token_entry = self->activation_tokens.find(id);
        std::string token;
        if (token_entry != self->activation_tokens.end()) {
            token = std::move(token_entry->second);
            self->activation_tokens.erase(token_entry);
        }
        auto it = self->shown.find(id);
        if (it == self->shown.end()) return;
        // A copy: the handler may change what is tracked.
        std::function<void()> handler = it->second.on_click;
        // The click on the notification itself runs `on_click`; another action id is looked up
        // among the notification's own, and an unknown one runs nothing.
        if (std::string_view(action) != kClickAction) {
            auto chosen = it->second.actions.find(action);
            handler = chosen == it->second.actions.end() ? nullptr : chosen->second;
        }
        if (!handler) return;
        // Has to be in scope while the handler runs. The token is empty if no ActivationToken
        // signal came before the click.
        gtk::ActivationTokenScope focus_token(std::move(token));
        (void)detail::guarded("The notification click handler", handler);
    }
}

// --- the service ---------------------------------------------------------------------------------

NotificationService::NotificationService() : state_(std::make_shared<State>()) {}

NotificationService::~NotificationService() = default;

Result<void> NotificationService::setup(const App& app) {
    const Identity& identity = app.identity();
    state_->app_name = identity.product_name.value_or(identity.main_binary_name);
    state_->desktop_entry = gtk::desktop_entry_name(identity.identifier);
    // Opened now so that the first notification does not wait for the bus, and so that clicks can
    // be heard from the start.
    gtk::with_session_bus([weak = std::weak_ptr<State>(state_)](Result<GDBusConnection*> bus) {
        // A missing bus does not fail the setup: show asks for the bus again and reports the error
        // to its own caller.
        if (!bus) return;
        if (auto state = weak.lock()) state->attach(*bus);
    });
    return {};
}

// Unsubscribes here and not in the destructor alone, since unanswered calls can keep the state
// alive longer than the service.
void NotificationService::exiting(const App&) { state_->detach(); }

// Goes from the bus to the server's features to the Notify call, each step possibly finishing
// later. The closures own the content, the handlers and the state, so nothing depends on the
// caller's arguments or on the service still being there. `done` hears of a missing bus as well as
// of the server's answer.
void NotificationService::show(std::string owner, std::string id, NotificationContent content,
                               std::function<void()> on_click, Shown done) {
    VELD_ASSERT_UI(gtk::ui_thread());
    gtk::with_session_bus([state = state_, key = State::Key(std::move(owner), std::move(id)),
                           content = std::move(content), on_click = std::move(on_click),
                           done = std::move(done)](Result<GDBusConnection*> bus) mutable {
        if (!bus) {
            done(error(bus.error()));
            return;
        }
        // Repeated here because the connection may differ from the one seen at setup, or setup may
        // have got none.
        state->attach(*bus);
        state->with_capabilities([state, key = std::move(key), content = std::move(content),
                                  on_click = std::move(on_click),
                                  done = std::move(done)](ServerFeatures features) mutable {
            state->notify(std::move(key), std::move(content), features, std::move(on_click), std::move(done));
        });
    });
}

void NotificationService::withdraw(const std::string& owner, const std::string& id) {
    VELD_ASSERT_UI(gtk::ui_thread());
    state_->withdraw(State::Key(owner, id));
}

}  // namespace veld
