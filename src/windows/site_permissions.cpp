#include "windows/site_permissions.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>

#include "util/download_messages.hpp"
#include "util/permission_answers.hpp"
#include "util/permission_messages.hpp"
#include "veld/files.hpp"

namespace tarn {
namespace {

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The answers of this run, shared by its windows; read from the data folder on the first request.
class SitePermissionMemory {
public:
    std::optional<bool> answer_for(const veld::App& app, const std::string& origin, veld::PermissionKind kind) {
        load(app);
        // The engine asks for the device list before every camera or microphone request and
        // whenever a page lists the devices: answered silently, never a prompt of its own.
        if (kind == veld::PermissionKind::DeviceList) return answers_.shows_device_list(origin);
        return answers_.answer_for(origin, kind);
    }

    void remember(const veld::App& app, const std::string& origin, veld::PermissionKind kind, bool allow,
                  bool persist) {
        load(app);
        if (!answers_.remember(origin, kind, allow) || !persist) return;
        auto folder = app.app_config_dir();
        if (!folder) {
            log_line("[Tarn] Could not save the site permissions: " + folder.error());
            return;
        }
        std::error_code made;
        std::filesystem::create_directories(*folder, made);
        if (made) {
            log_line("[Tarn] Could not save the site permissions: " + made.message());
            return;
        }
        if (auto saved = veld::replace_file(*folder / kPermissionAnswersFile, answers_.to_file_text()); !saved) {
            log_line("[Tarn] Could not save the site permissions: " + saved.error());
        }
    }

    // With `incognito` nothing earlier is read either: the run starts as if new.
    void forget_saved() { loaded_ = true; }

private:
    void load(const veld::App& app) {
        if (loaded_) return;
        loaded_ = true;
        auto folder = app.app_config_dir();
        if (!folder) return;
        auto path = *folder / kPermissionAnswersFile;
        std::error_code missing;
        if (!std::filesystem::exists(path, missing)) return;
        std::ifstream file(path, std::ios::binary);
        std::stringstream content;
        if (!file || !(content << file.rdbuf())) {
            log_line("[Tarn] Could not read the site permissions: " + path.string());
            return;
        }
        auto read = read_permission_answers(content.str());
        for (const auto& problem : read.problems) log_line("[Tarn] Site permissions: skipped " + problem);
        answers_ = std::move(read.answers);
    }

    PermissionAnswers answers_;
    bool loaded_ = false;
};

std::shared_ptr<SitePermissionMemory> memory_of(const veld::App& app, bool incognito) {
    auto memory = app.state<SitePermissionMemory>();
    if (!memory) {
        memory = std::make_shared<SitePermissionMemory>();
        if (incognito) memory->forget_saved();
        app.manage(memory);
    }
    return memory;
}

bool prompts_in_chinese() {
    return messages_in_chinese(std::nullopt, [](const char* name) { return std::getenv(name); });
}

}  // namespace

std::function<void(const veld::PermissionRequest&)> make_permission_hook(const veld::App& app, bool incognito) {
    auto memory = memory_of(app, incognito);
    // The hook lives inside a window the application owns: a weak reference keeps them apart.
    return [weak_app = app.weak(), memory, incognito](const veld::PermissionRequest& request) {
        auto app = weak_app.lock();
        if (!app || request.origin.empty()) {
            request.decision.deny();
            return;
        }
        if (auto known = memory->answer_for(*app, request.origin, request.kind)) {
            if (*known) {
                request.decision.allow();
            } else {
                request.decision.deny();
            }
            return;
        }
        bool chinese = prompts_in_chinese();
        veld::Prompt prompt{permission_question(request.kind, host_for_prompt(request.origin), chinese),
                            std::string(allow_label(chinese)), std::string(deny_label(chinese))};
        auto answered = [weak_app, memory, incognito, origin = request.origin, kind = request.kind,
                         decision = request.decision](veld::PromptAnswer answer) {
            if (answer == veld::PromptAnswer::Allow) {
                decision.allow();
            } else {
                decision.deny();
            }
            // A prompt closed without a choice asks again next time.
            if (answer == veld::PromptAnswer::Dismissed) return;
            if (auto app = weak_app.lock()) {
                memory->remember(*app, origin, kind, answer == veld::PromptAnswer::Allow, !incognito);
            }
        };
        if (!request.webview.window().show_prompt(std::move(prompt), answered)) request.decision.deny();
    };
}

bool mock_capture_devices_requested() {
    const char* value = std::getenv("TARN_TEST_MOCK_CAPTURE_DEVICES");
    return value && std::string_view(value) == "1";
}

}  // namespace tarn
