// "plugin:shell|open": hands an address to the system's default handler. Only addresses that
// belong to a browser, a mail program or a telephone are handed on: a file path or a file: URL
// would let a page start any program that opens files.
#include <string>
#include <string_view>

#include "detail/default_handler.hpp"
#include "scripts/scripts.hpp"
#include "veld/log.hpp"
#include "veld/services.hpp"
#include "veld/url.hpp"

namespace veld {
namespace {

// The parser reads "https:///path" or "https:host" as if a host had been written; an address
// handed to the system must name it itself.
bool writes_a_host(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    auto rest = text.substr(colon + 1);
    return rest.size() > 2 && rest.substr(0, 2) == "//" &&
           std::string_view("/\\?#").find(rest[2]) == std::string_view::npos;
}

// The address to launch, as the parser writes it back, or why it is refused.
Result<std::string> openable_address(const std::string& text) {
    static constexpr const char* kRefused = "only http, https, mailto and tel addresses can be opened";
    auto url = Url::parse(text);
    if (!url) return error("Not allowed to open `" + text + "`: " + kRefused);
    bool web = url->scheme == "http" || url->scheme == "https";
    if (!web && url->scheme != "mailto" && url->scheme != "tel") {
        return error("Not allowed to open `" + text + "`: " + kRefused);
    }
    if (web && (url->host.empty() || !writes_a_host(text))) {
        return error("Not allowed to open `" + text + "`: the address has no host");
    }
    return url->serialize();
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
    // Finding and starting the handler reads the system's configuration and starts a process: not
    // on the user-interface thread.
    call.window.app().tasks().spawn([address = *address, responder = call.responder] {
        if (auto opened = detail::open_with_default_handler(address)) {
            responder.resolve(nullptr);
        } else {
            responder.reject("Failed to open " + address + ": " + opened.error());
        }
    });
    return true;
}

void ShellService::open(const App& app, const std::string& address) {
    auto checked = openable_address(address);
    if (!checked) {
        veld::log(checked.error());
        return;
    }
    app.tasks().spawn([address = *checked] {
        if (auto opened = detail::open_with_default_handler(address); !opened) {
            veld::log("Failed to open " + address + ": " + opened.error());
        }
    });
}

std::vector<InitScript> OpenerService::init_scripts() const {
    if (!handle_link_clicks_) return {};
    return {service_script("opener_links.js")};
}

}  // namespace veld
