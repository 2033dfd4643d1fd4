/*
 * Assembles the shell and runs it until exit. Settings are first condensed into start values, then
 * the context is built, services and hooks are registered on the builder, and build and run
 * follow. The setup hook does the ordered work of permissions, state, windows, tray and first
 * show. The hooks share one visibility record through a shared pointer, while each takes its own
 * copy of the lifecycle settings it needs.
 */
#include "program/startup.hpp"

#include <cstdio>

#include "commands/commands.hpp"
#include "program/activation_shortcut.hpp"
#include "program/lifecycle.hpp"
#include "program/permissions.hpp"
#include "program/shell_context.hpp"
#include "program/tray.hpp"
#include "util/app_state.hpp"
#include "util/window_labels.hpp"
#include "veld/services.hpp"
#include "veld/single_instance.hpp"
#include "windows/app_folders.hpp"
#include "windows/build.hpp"
#include "windows/downloads_in_progress.hpp"
#include "windows/last_url.hpp"
#include "windows/site_bar.hpp"

namespace tarn {
namespace {

// Values taken once at start and captured by the hooks that need them.
struct StartValues {
    LifecycleSettings lifecycle;
    std::string shortcut_text;
    bool tray_enabled = false;
    bool single_instance = true;
};

// Without any window entry the window-driven settings keep their defaults and the shortcut text
// stays empty.
StartValues take_start_values(const TarnConfig& config) {
    StartValues values;
    values.tray_enabled = config.system_tray.current();
    values.single_instance = !config.multi_instance;
    values.lifecycle.multi_window = config.multi_window;
    values.lifecycle.tray = values.tray_enabled;
    if (const WindowConfig* window = first_window_config(config)) {
        values.lifecycle.hide_on_close = window->hide_on_close;
        values.lifecycle.last_url_memory = last_url_memory_active(*window);
        values.lifecycle.fullscreen = window->fullscreen;
        // Starting in the tray needs a tray to bring the window back from, so start_to_tray has no
        // effect when the tray is disabled.
        values.lifecycle.start_to_tray_mode = window->start_to_tray && values.tray_enabled;
        values.shortcut_text = window->activation_shortcut;
    }
    return values;
}

// Steps 1, 3 and 4 can fail, and the first failure is returned at once, so later steps do not run.
// The order matters: state is registered before the window is built, and the first show is
// scheduled once both window and tray exist.
veld::Result<void> setup_step(const veld::App& app, const TarnConfig& config, const StartValues& values,
                              const std::shared_ptr<Visibility>& visibility) {
    // 1. The permission set for the configured web origins.
    if (auto added = add_configured_origins_capability(app, config); !added) return added;
    // 2. Application state.
    auto state = std::make_shared<AppState>();
    // The state holds its own copy of the configuration, independent of the one captured by the
    // setup hook.
    state->config = config;
    state->identity = app.identity();
    app.manage(state);
    // What earlier runs left open to other users is closed before anything is added to it.
    prepare_app_folders(app);
    // Before any window can start a download: what killed runs left behind goes first.
    open_download_journal(app);
    // 3. The main window, invisible until its first page has loaded.
    auto main = build_configured_window(app, std::string(kMainWindowLabel));
    if (!main) return veld::error(main.error());
    // 4. Tray.
    if (auto tray = setup_tray(app, config, values.lifecycle, visibility); !tray) return tray;
    // 5. Activation shortcut.
    register_activation_shortcut(app, values.shortcut_text, visibility);
    // 6. The first show (in the tray, only when no panel shows the tray).
    start_first_show_timer(app, values.lifecycle, visibility);
    return {};
}

}  // namespace

int run_application(Payload payload, TarnConfig config, veld::Identity identity,
                    std::shared_ptr<veld::HeldInstance> held_instance) {
    // The values are taken while `config` is still whole; it is moved into the setup hook further
    // down, so anything needed from it here must be read before that.
    StartValues values = take_start_values(config);
    veld::Context context = construct_context_on_thread(identity, payload);
    context.require_web_sandbox = config.require_sandbox;
    context.gl_compositing_in_software = config.compositing_without_gpu;
    veld::Builder builder(std::move(context));

    // Tray events, page loads, window events and second launches all see the same record, so a
    // change made by one is visible to the others.
    auto visibility = std::make_shared<Visibility>();

    // A fullscreen app has just its fullscreen state tracked; otherwise size, position, maximized
    // state and decorations are tracked, and fullscreen is left out.
    std::uint32_t state_flags = values.lifecycle.fullscreen ? veld::kStateFullscreen
                                                            : veld::kStateSize | veld::kStatePosition |
                                                                  veld::kStateMaximized | veld::kStateDecorations;
    builder.service(std::make_shared<veld::WindowStateService>(state_flags));
    builder.service(std::make_shared<veld::OAuthService>());
    builder.service(std::make_shared<veld::HttpService>());
    builder.service(std::make_shared<veld::ShellService>());
    builder.service(std::make_shared<veld::NotificationService>());
    builder.service(std::make_shared<veld::OpenerService>(true));
    // With multi_instance the service is not registered, so a second launch is not routed to this
    // process. Otherwise the service takes over the claim that the launch already holds.
    if (values.single_instance) {
        builder.service(std::make_shared<veld::SingleInstanceService>(
            [lifecycle = values.lifecycle, visibility](const veld::App& app, std::vector<std::string>, std::string) {
                on_second_launch(app, lifecycle, *visibility);
            },
            std::move(held_instance)));
    }

    // The `site_pages` record is created once with the hook and lives as long as it does, so what
    // one page load stores is there for the next.
    builder.on_page_load([lifecycle = values.lifecycle, visibility, site_pages = std::make_shared<SitePages>()](
                             const veld::WebView& webview, const veld::PageLoadEvent& event) {
        on_page_load(webview, event, lifecycle, visibility);
        follow_page_for_site_bar(webview, event, site_pages);
    });
    builder.invoke_handler(dispatch_command);
    // `values` is copied rather than moved because the hooks registered below still read it.
    builder.setup([config = std::move(config), values, visibility](const veld::App& app) {
        return setup_step(app, config, values, visibility);
    });
    builder.on_window_event(
        [lifecycle = values.lifecycle, visibility](const veld::Window& window, veld::WindowEvent& event) {
            on_window_event(window, event, lifecycle, visibility);
        });

    auto app = builder.build();
    if (!app) {
        std::fprintf(stderr, "[Tarn] Fatal error while building Veld application: %s\n", app.error().c_str());
        return 1;
    }
    // Other run events are ignored; the value returned by the run becomes the process exit status.
    return app->run([lifecycle = values.lifecycle](const veld::App& running, veld::RunEvent event) {
        if (event == veld::RunEvent::Exit) on_exit(running, lifecycle);
    });
}

}  // namespace tarn
