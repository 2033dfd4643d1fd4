/*
 * Routes a page's call to the window commands, a service or the program's own handler, by the form
 * of its name. A handler returns true once it has taken the call, even if it answered with a
 * rejection. When none takes it, route_call rejects it as unknown.
 */
#include "detail/bridge_routes.hpp"

namespace veld::detail {
namespace {

void answer(const Responder& responder, const Result<void>& done) {
    if (done) {
        responder.resolve(nullptr);
    } else {
        responder.reject(done.error());
    }
}

// The page's window handle (`getCurrentWindow()`).
bool handle_window_command(std::string_view command, Invoke& call) {
    if (command == "is_fullscreen") {
        auto fullscreen = call.window.is_fullscreen();
        if (fullscreen) {
            call.responder.resolve(*fullscreen);
        } else {
            call.responder.reject(fullscreen.error());
        }
        return true;
    }
    if (command == "set_fullscreen") {
        // The argument is looked up only in an object that has the key; a missing flag and one of
        // the wrong type get the same rejection.
        const Json* flag =
            call.args.is_object() && call.args.contains("fullscreen") ? &call.args["fullscreen"] : nullptr;
        if (!flag || !flag->is_boolean()) {
            call.responder.reject("invalid args `fullscreen` for command `set_fullscreen`: expected a boolean");
            return true;
        }
        answer(call.responder, call.window.set_fullscreen(flag->get<bool>()));
        return true;
    }
    if (command == "start_dragging") {
        answer(call.responder, call.window.start_dragging());
        return true;
    }
    // Leaves the call unanswered, so that route_call rejects it.
    return false;
}

}  // namespace

std::string unknown_command_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void route_call(const std::vector<std::shared_ptr<Service>>& services, const CommandHandler& program, Invoke& call) {
    std::string_view name = call.command;
    if (name.starts_with("plugin:")) {
        // Drops the seven characters of "plugin:". For "plugin:window|start_dragging" the bar is
        // then at 6, giving service "window" and command "start_dragging". Without a bar the call
        // is rejected.
        std::string_view rest = name.substr(7);
        std::size_t bar = rest.find('|');
        if (bar != std::string_view::npos) {
            std::string_view service = rest.substr(0, bar);
            std::string_view command = rest.substr(bar + 1);
            // "window" is taken here, so a registered service of that name is not asked.
            if (service == "window") {
                if (handle_window_command(command, call)) return;
            } else {
                for (const auto& candidate : services) {
                    // A service that declines does not end the search; a later one with the same
                    // name may still take the command.
                    if (candidate->name() == service && candidate->handle_command(command, call)) return;
                }
            }
        }
    } else if (program && program(call)) {
        return;
    }
    call.responder.reject(unknown_command_text(name));
}

}  // namespace veld::detail
