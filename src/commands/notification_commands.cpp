// "send_notification" and "close_notification": the page's notifications on the desktop.
#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"
#include "commands/notification_icon.hpp"
#include "commands/notification_rules.hpp"
#include "util/url.hpp"
#include "veld/services.hpp"
#include "windows/window_icon.hpp"

namespace tarn {
namespace {

// An address that cannot be parsed gives the text "null", so callers always have something to
// compare.
std::string origin_of(const std::string& url) {
    auto parsed = parse_url(url);
    return parsed ? parsed->origin() : "null";
}

// The user clicked the notification: the page that raised it hears of it, and its window comes
// forward. A page that has since gone to another site is not told.
void on_notification_click(const veld::App& app, const std::string& label, const std::string& id,
                           const std::string& raised_from_origin) {
    auto window = app.get_window(label);
    if (!window) return;
    auto webview = window->webview();
    if (auto url = webview.url(); url && origin_of(*url) == raised_from_origin) {
        // dump() turns the id into a quoted, escaped string literal, so its characters cannot
        // break the script. The typeof test makes this a no-op on a page without the handler.
        webview.eval("if (typeof window.__tarnNotificationClick === \"function\") window.__tarnNotificationClick(" +
                     veld::Json(id).dump() + ");");
    }
    (void)window->show();
    (void)window->unminimize();
    apply_taskbar_icon(*window);
    (void)window->set_focus();
}

}  // namespace

// Each failed check rejects the call and returns before anything is shown. After the checks the
// answer comes later, from the service's callback, once the notification has been handed over;
// with a web icon that is after the fetch has ended.
void dispatch_send_notification(veld::Invoke& call) {
    auto params_arg = object_arg(call, "params");
    if (!params_arg) {
        call.responder.reject(params_arg.error());
        return;
    }
    auto params = read_notification_params(*params_arg);
    if (!params) {
        call.responder.reject(invalid_args(call.command, "params", params.error()));
        return;
    }
    if (auto valid = check_notification_id(params->id); !valid) {
        call.responder.reject(valid.error());
        return;
    }
    veld::App app = call.window.app();
    auto service = app.service<veld::NotificationService>();
    if (!service) {
        call.responder.reject("Failed to show notification: the notification service is not installed");
        return;
    }
    veld::NotificationContent content{params->title, params->body, params->icon, std::nullopt};
    if (!params->silent) content.sound_name = "Default";

    std::string label = call.window.label();
    // Holds the label rather than the window, which may be closed by the time of the click; the
    // lookup then finds none. The origin is taken now, since the page may have moved on by then.
    auto on_click = [app, label, id = params->id, origin = origin_of(call.page_url)] {
        on_notification_click(app, label, id, origin);
    };
    // Moves on_click out when it runs, so it may be called once only; the two paths below each do
    // so.
    auto show = [service, owner = page_notification_owner(label), id = params->id, on_click,
                 responder = call.responder](veld::NotificationContent content) mutable {
        service->show(owner, id, std::move(content), std::move(on_click),
                      [responder](veld::Result<bool> clicks_reported) {
                          if (!clicks_reported) {
                              responder.reject("Failed to show notification: " + clicks_reported.error());
                              return;
                          }
                          responder.resolve(outcome_json({.native_click = *clicks_reported, .suppressed = false}));
                      });
    };
    // Any other icon text goes to the service unchanged, without a fetch.
    if (!is_web_icon(content.icon)) {
        show(std::move(content));
        return;
    }
    // A copy, because content is moved into the callback within the same call, and the order in
    // which arguments are evaluated is not fixed.
    std::string icon = content.icon;
    fetch_notification_icon(
        call.window, icon, call.page_url,
        [show = std::move(show), content = std::move(content)](std::optional<veld::Image> image) mutable {
            // A failed or late fetch brings nullopt here, and the notification is shown without an
            // image.
            content.image = std::move(image);
            show(std::move(content));
        });
}

void dispatch_close_notification(veld::Invoke& call) {
    auto id = string_arg(call, "id");
    if (!id) {
        call.responder.reject(id.error());
        return;
    }
    if (auto valid = check_notification_id(*id); !valid) {
        call.responder.reject(valid.error());
        return;
    }
    // The owner is built from the label as in dispatch_send_notification, so the id is looked for
    // among this window's notifications. Without a service there is nothing to withdraw, and the
    // call still succeeds.
    if (auto service = call.window.app().service<veld::NotificationService>())
        service->withdraw(page_notification_owner(call.window.label()), *id);
    call.responder.resolve(nullptr);
}

}  // namespace tarn
