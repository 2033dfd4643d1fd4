#include "web_sandbox.hpp"

#include <glib.h>
#include <unistd.h>

#include "glib/handles.hpp"

namespace veld::gtk {
namespace {

// Where the engine was built to find them: it does not search PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

std::string first_line(const char* text) {
    std::string line = text ? text : "";
    if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

}  // namespace

std::optional<std::string> web_sandbox_unavailable() {
    // Inside Flatpak the engine asks Flatpak for the sandbox instead.
    if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return std::nullopt;
    if (access(kBubblewrap, X_OK) != 0) return std::string("bubblewrap is not installed (") + kBubblewrap + ")";
    if (access(kDbusProxy, X_OK) != 0) return std::string("xdg-dbus-proxy is not installed (") + kDbusProxy + ")";
    // The namespaces the engine asks for, and its D-Bus proxy started inside them.
    const char* argv[] = {
        kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/",     "/", "--proc", "/proc",
        "--dev",     "/dev",          kDbusProxy,          "--version", nullptr,
    };
    char* captured_error = nullptr;
    int status = 0;
    glib::ErrorSlot failure;
    gboolean spawned = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                    nullptr, nullptr, &captured_error, &status, failure.out());
    glib::GCharPtr error_text(captured_error);
    if (!spawned) return "bubblewrap cannot be started: " + failure.message();
    if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
    std::string said = first_line(error_text.get());
    return said.empty() ? std::string("bubblewrap cannot make the sandbox here") : said;
}

void add_display_to_sandbox(WebKitWebContext* context) {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    if (display && g_path_is_absolute(display)) webkit_web_context_add_path_to_sandbox(context, display, TRUE);
}

}  // namespace veld::gtk
