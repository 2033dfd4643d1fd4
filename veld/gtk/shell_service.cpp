// "plugin:shell|open": hands an address to the system's default handler. Only addresses that
// belong to a browser, a mail program or a telephone are handed on: a file path or a file: URL
// would let a page start any program that opens files.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "glib/handles.hpp"
#include "scripts/scripts.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

// The address to launch, as GLib reads it back, or why it is refused.
Result<std::string> openable_address(const std::string& text) {
    static constexpr const char* kRefused = "only http, https, mailto and tel addresses can be opened";
    glib::ErrorSlot failure;
    glib::Handle<GUri, g_uri_unref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, failure.out()));
    if (!uri) return error("Not allowed to open `" + text + "`: " + kRefused);
    glib::GCharPtr lowered(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1));
    std::string scheme = lowered.get();
    bool web = scheme == "http" || scheme == "https";
    if (!web && scheme != "mailto" && scheme != "tel") return error("Not allowed to open `" + text + "`: " + kRefused);
    const char* host = g_uri_get_host(uri.get());
    if (web && (!host || !*host)) return error("Not allowed to open `" + text + "`: the address has no host");
    glib::GCharPtr normalised(g_uri_to_string(uri.get()));
    return std::string(normalised.get());
}

InitScript service_script(const char* name) { return InitScript{std::string(scripts::find(name)), false}; }

}  // namespace

std::vector<InitScript> ShellService::init_scripts() const { return {service_script("shell_links.js")}; }

bool ShellService::handle_command(std::string_view command, Invoke& call) {
    if (command != "open") return false;
    const Json* path = call.args.is_object() && call.args.contains("path") ? &call.args["path"] : nullptr;
    if (!path || !path->is_string()) {
        call.responder.reject("invalid args `path` for command `open`: expected a string");
        return true;
    }
    auto address = openable_address(path->get<std::string>());
    if (!address) {
        call.responder.reject(address.error());
        return true;
    }
    // Finding and starting the handler reads desktop files and starts a process: not on the
    // user-interface thread.
    call.window.app().tasks().spawn([address = *address, responder = call.responder] {
        glib::ErrorSlot failure;
        if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, failure.out())) {
            responder.resolve(nullptr);
        } else {
            responder.reject("Failed to open " + address + ": " + failure.message("no handler"));
        }
    });
    return true;
}

std::vector<InitScript> OpenerService::init_scripts() const {
    if (!handle_link_clicks_) return {};
    return {service_script("opener_links.js")};
}

}  // namespace veld
