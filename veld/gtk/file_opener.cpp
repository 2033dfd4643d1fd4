// Reaching a saved file: its default application, or its folder in the file manager. Inside a
// sandbox the desktop portal does both, since the sandbox neither sees the host's applications nor
// may start them.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>

#include "backend.hpp"
#include "detail/guard.hpp"
#include "session_bus.hpp"
#include "veld/download_ui.hpp"

namespace veld {
namespace {

constexpr int kCallTimeoutMs = 10000;
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Flatpak places this file at the root of its sandboxes, so its presence tells where the program
// runs.
bool sandboxed() { return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS); }

std::string file_uri(const std::filesystem::path& path) {
    glib::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

// Answers on the user-interface thread while the application is there.
Opened on_ui(const App& app, Opened done) {
    // The callback is held in shared storage, so every copy of the returned function leads to the
    // same one. Once the application is gone the answer is dropped and the callback does not run.
    return [weak = app.weak(), done = std::make_shared<Opened>(std::move(done))](Result<void> result) {
        auto app = weak.lock();
        if (!app) return;
        app->run_on_ui([done, result = std::move(result)] {
            (void)detail::guarded("A file opening answer", [&] { (*done)(result); });
        });
    };
}

using Reply = std::function<void(Result<void>)>;

// Ends both the portal and the file manager calls. It takes over the Reply allocated for the call
// and frees it on either path. Only success or failure is passed on; the returned value is
// released unread.
void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    glib::ErrorSlot failure;
    glib::VariantPtr value(
        g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, failure.out()));
    if (!value) {
        (*reply)(error(gtk::dbus_error_text(failure.get())));
        return;
    }
    (*reply)({});
}

// The portal's OpenFile or OpenDirectory for the file, handed over as a descriptor.
void ask_portal(const char* method, const std::filesystem::path& file, Reply reply) {
    // O_PATH gives a descriptor that merely identifies the file, so read permission on it is not
    // needed. O_CLOEXEC keeps it out of programs started meanwhile.
    int fd = open(file.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        reply(error("the file cannot be opened"));
        return;
    }
    // The list takes ownership of the descriptor and closes it when its last reference goes, so
    // there is no close() here, not even when the bus cannot be reached.
    glib::Ref<GUnixFDList> fds = glib::Ref<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
    gtk::with_session_bus([method, fds, reply = std::move(reply)](Result<GDBusConnection*> bus) mutable {
        if (!bus) {
            reply(error(bus.error()));
            return;
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        // The 0 is not the descriptor itself but its index in the list sent along. The portal
        // answers with the object path of a request, so success here means that it accepted the
        // request, not that an application has opened.
        g_dbus_connection_call_with_unix_fd_list(*bus, kPortalName, kPortalPath, kOpenUriInterface, method,
                                                 g_variant_new("(sha{sv})", "", 0, &options), G_VARIANT_TYPE("(o)"),
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, fds.get(), nullptr,
                                                 on_call_done, new Reply(std::move(reply)));
    });
}

// Finding and starting the handler reads desktop files and starts a process: not on the
// user-interface thread.
void launch_default(const App& app, const std::filesystem::path& path, Reply reply) {
    // The address is worked out before the task starts. The reply is called from the task, and the
    // wrapper made by on_ui brings the answer back to the user-interface thread.
    app.tasks().spawn([uri = file_uri(path), reply = std::move(reply)] {
        glib::ErrorSlot failure;
        // An empty address means the path could not be converted; it skips the launch and is
        // reported as a failure.
        if (!uri.empty() && g_app_info_launch_default_for_uri(uri.c_str(), nullptr, failure.out())) {
            reply({});
        } else {
            reply(error(failure.message(("no application opens " + uri).c_str())));
        }
    });
}

}  // namespace

// The callback is wrapped by on_ui before either way is chosen, so both can report from wherever
// they finish.
void open_with_default_application(const App& app, const std::filesystem::path& file, Opened done) {
    VELD_ASSERT_UI(*app.impl());
    Reply reply = on_ui(app, std::move(done));
    if (sandboxed()) {
        ask_portal("OpenFile", file, std::move(reply));
    } else {
        launch_default(app, file, std::move(reply));
    }
}

// Asks the file manager first, sandboxed or not, because it can select the file. If that fails,
// the fallback makes a second attempt, and the caller hears only how that one ended.
void show_in_folder(const App& app, const std::filesystem::path& file, Opened done) {
    VELD_ASSERT_UI(*app.impl());
    Reply reply = on_ui(app, std::move(done));
    // The first error is dropped, as the second attempt gives its own answer. If the application
    // is gone by then, nothing more is tried.
    auto fallback = [weak = app.weak(), file, reply](const std::string&) {
        auto app = weak.lock();
        if (!app) return;
        app->run_on_ui([app = *app, file, reply] {
            if (sandboxed()) {
                // The portal is given the file itself and finds the folder from it. The default
                // handler has to be given the folder: for "/home/u/a.pdf" that is "/home/u".
                ask_portal("OpenDirectory", file, reply);
            } else {
                launch_default(app, file.parent_path(), reply);
            }
        });
    };
    gtk::with_session_bus([uri = file_uri(file), reply, fallback](Result<GDBusConnection*> bus) {
        if (!bus) {
            fallback(bus.error());
            return;
        }
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", uri.c_str());
        // No file manager on the bus, or one that fails: the folder opens without the selection.
        Reply answered = [reply, fallback](Result<void> shown) {
            if (shown) {
                reply({});
            } else {
                fallback(shown.error());
            }
        };
        // The file manager's interface has the same name as its bus name, hence the constant
        // twice. No descriptors are sent; this form of the call is used so that on_call_done can
        // finish it as well.
        g_dbus_connection_call_with_unix_fd_list(*bus, kFileManagerName, kFileManagerPath, kFileManagerName,
                                                 "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, on_call_done,
                                                 new Reply(std::move(answered)));
    });
}

}  // namespace veld
