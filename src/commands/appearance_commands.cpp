#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"
#include "commands/zoom.hpp"

namespace tarn {
namespace {

constexpr double kMinZoom = 0.3;
constexpr double kMaxZoom = 2.0;

}  // namespace

double bounded_zoom_scale(double percent) {
    // JSON carries no NaN, but a caller inside the program might: it means "no zoom", not "none".
    if (std::isnan(percent)) return kMinZoom;
    return std::min(kMaxZoom, std::max(kMinZoom, percent / 100.0));
}

void dispatch_update_theme_mode(veld::Invoke& call) {
    auto mode = string_arg(call, "mode");
    if (!mode) {
        call.responder.reject(mode.error());
        return;
    }
    veld::Theme theme = *mode == "dark" ? veld::Theme::Dark : veld::Theme::Light;
    veld::App app = call.window.app();
    // Applied in the order the page asked, so that the last request wins; the posted work must not
    // be what keeps the application alive when the program ends.
    app.post([weak_app = app.weak(), theme, responder = call.responder] {
        if (auto alive = weak_app.lock()) {
            for (const auto& window : alive->windows()) (void)window.set_theme(theme);
        }
        responder.resolve(nullptr);
    });
}

void dispatch_set_zoom(veld::Invoke& call) {
    auto percent = number_arg(call, "percent");
    if (!percent) {
        call.responder.reject(percent.error());
        return;
    }
    if (auto set = call.window.webview().set_zoom(bounded_zoom_scale(*percent)); !set) {
        call.responder.reject("Failed to set zoom: " + set.error());
        return;
    }
    call.responder.resolve(nullptr);
}

void dispatch_webview_navigate(veld::Invoke& call) {
    auto action = string_arg(call, "action");
    if (!action) {
        call.responder.reject(action.error());
        return;
    }
    if (*action != "reload" && *action != "back" && *action != "forward") {
        call.responder.reject("Unknown webview_navigate action '" + *action + "' (expected reload|back|forward)");
        return;
    }
    veld::WebView webview = call.window.webview();
    if (*action == "reload") {
        if (auto reloaded = webview.reload(); !reloaded) {
            std::fprintf(stderr, "[Tarn] Failed to reload webview: %s\n", reloaded.error().c_str());
        }
        call.responder.resolve(nullptr);
        return;
    }
    bool back = *action == "back";
    // Stepped natively so that it also works on error pages that run no script; the step runs on a
    // later turn of the loop, after the page has its answer.
    call.window.app().post([webview, back] {
        auto stepped = back ? webview.go_back() : webview.go_forward();
        if (!stepped) webview.eval(back ? "window.history.back()" : "window.history.forward()");
    });
    call.responder.resolve(nullptr);
}

void dispatch_set_title_bar_color(veld::Invoke& call) {
    for (const char* key : {"red", "green", "blue"}) {
        if (auto value = byte_arg(call, key); !value) {
            call.responder.reject(value.error());
            return;
        }
    }
    // The window frame belongs to the window manager here, as on the desktops this command was
    // made for: the colour is accepted and not applied.
    call.responder.resolve(nullptr);
}

}  // namespace tarn
