#pragma once
// One running program on the stand-in engine, for the Windows backend's tests: its configuration
// with the site at https://app.example/, the main window built as the program builds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "commands/commands.hpp"
#include "detail/platform.hpp"
#include "program/permissions.hpp"
#include "util/app_state.hpp"
#include "util/config.hpp"
#include "util/embedded.hpp"
#include "veld/files.hpp"
#include "win32/stand_ins.hpp"
#include "windows/build.hpp"

namespace veld::win32::testing {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Program {
public:
    // `assemble` adds what the test needs (services) before the application is built.
    explicit Program(std::function<void(Json&)> configure = nullptr,
                     std::function<void(Program&)> before_start = nullptr,
                     std::function<void(Builder&)> assemble = nullptr) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tarn-win32-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count_));
        std::filesystem::create_directories(folder_);
        Json config = Json::parse(read_file(TARN_SOURCE_DIR "/config/tarn.json"));
        config["windows"][0]["url"] = "https://app.example/";
        config["windows"][0]["url_type"] = "web";
        config["download_dir"] = utf8_from_path(folder_ / "downloads");
        if (configure) configure(config);
        auto read = tarn::read_tarn_config(config.dump());
        EXPECT_TRUE(read) << (read ? "" : read.error());
        config_ = *read;
        // An identity of its own: what the program keeps goes to a folder of this test's alone.
        identifier_ = "com.example.app" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(count_);
        auto identity =
            read_identity(Json{{"productName", "Example"}, {"identifier", identifier_}, {"version", "1.0.0"}}.dump());
        EXPECT_TRUE(identity);
        if (before_start) before_start(*this);
        Context context{*identity, {{"/index.html", "<p>here</p>"}, {"/app.js", "void 0;"}}, {}, std::nullopt};
        for (const auto& file : tarn::embedded_permission_files()) {
            if (auto capability = parse_capability(file.content)) context.capabilities.push_back(*capability);
        }
        Builder builder(std::move(context));
        builder.invoke_handler(tarn::dispatch_command);
        builder.setup([this](const App& app) -> Result<void> {
            if (auto added = tarn::add_configured_origins_capability(app, config_); !added) return added;
            auto state = std::make_shared<tarn::AppState>();
            state->config = config_;
            state->identity = app.identity();
            app.manage(state);
            auto main = tarn::build_configured_window(app, "tarn");
            if (!main) return error(main.error());
            return {};
        });
        if (assemble) assemble(builder);
        auto built = builder.build();
        EXPECT_TRUE(built) << (built ? "" : built.error());
        if (built) app_ = *built;
    }
    ~Program() {
        if (app_) {
            for (auto& window : app_->windows()) (void)window.close();
            Later::queue().pump_until([&] { return app_->windows().empty(); });
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::remove_all(app_config_folder(), ignored);
    }

    // The per-application configuration folder, as the program names it.
    std::filesystem::path app_config_folder() const {
        auto roaming = platform::roaming_folder();
        return roaming ? *roaming / identifier_ : std::filesystem::path();
    }

    // The main window's engine view, once the engine has made it.
    FakeWebView& view(std::size_t index = 0) {
        EXPECT_TRUE(Later::queue().pump_until([&] { return engine.environment().views.size() > index; }));
        return *engine.environment().views.at(index).get();
    }
    // Lets the engine's and the loop's pending work run until `done`.
    bool settle(const std::function<bool()>& done, int rounds = 200) { return Later::queue().pump_until(done, rounds); }
    const App& app() const { return *app_; }
    const tarn::TarnConfig& config() const { return config_; }
    const std::string& identifier() const { return identifier_; }
    const std::filesystem::path& folder() const { return folder_; }

    FakeEngine engine;

private:
    static inline int count_ = 0;
    std::string identifier_;
    std::filesystem::path folder_;
    tarn::TarnConfig config_;
    std::optional<App> app_;
};

}  // namespace veld::win32::testing
