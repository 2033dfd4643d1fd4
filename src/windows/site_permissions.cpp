#include "windows/site_permissions.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/download_messages.hpp"
#include "util/permission_answers.hpp"
#include "util/permission_messages.hpp"
#include "veld/files.hpp"
#include "windows/file_worker.hpp"

namespace tarn {
namespace {

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Larger files are not answers of ours.
constexpr std::size_t kMaxAnswersFileBytes = std::size_t{1} << 20;

// Runs on the file worker.
std::optional<ReadPermissionAnswers> read_answers_file(const std::filesystem::path& path) {
    auto facts = veld::file_facts(path);
    if (facts && !*facts) return std::nullopt;
    auto text = facts ? veld::read_small_file(path, kMaxAnswersFileBytes)
                      : veld::Result<std::string>(veld::error(facts.error()));
    if (!text) {
        log_line("[Tarn] Could not read the site permissions: " + path.string() + ": " + text.error());
        return std::nullopt;
    }
    return read_permission_answers(*text);
}

// Runs on the file worker.
void write_answers_file(const std::filesystem::path& folder, const std::string& text) {
    if (auto made = veld::create_private_folder(folder); !made) {
        log_line("[Tarn] Could not save the site permissions: " + made.error());
        return;
    }
    if (auto saved = veld::replace_file(folder / kPermissionAnswersFile, text); !saved) {
        log_line("[Tarn] Could not save the site permissions: " + saved.error());
    }
}

// The answers of this run, shared by its windows. The file is read and written on the
// application's file worker; requests that come before it has been read wait for it.
// User-interface thread only.
class SitePermissionMemory : public std::enable_shared_from_this<SitePermissionMemory> {
public:
    // With `incognito` nothing earlier is read either: the run starts as if new.
    void start(const veld::App& app, bool incognito) {
        if (incognito) {
            loaded_ = true;
            return;
        }
        auto folder = app.app_config_dir();
        if (!folder) {
            loaded_ = true;
            return;
        }
        file_worker(app)->spawn(
            [weak_app = app.weak(), weak = weak_from_this(), path = *folder / kPermissionAnswersFile] {
                auto read = read_answers_file(path);
                auto app = weak_app.lock();
                if (!app) return;
                app->post([weak, read = std::move(read)]() mutable {
                    if (auto self = weak.lock()) self->loaded(std::move(read));
                });
            });
    }

    void when_loaded(std::function<void()> work) {
        if (loaded_) {
            work();
        } else {
            waiting_.push_back(std::move(work));
        }
    }

    std::optional<bool> answer_for(const veld::PermissionRequest& request) const {
        // The engine asks for the device list before every camera or microphone request and
        // whenever a page lists the devices: answered silently, never a prompt of its own.
        if (request.kind == veld::PermissionKind::DeviceList) return answers_.shows_device_list(request.origin);
        return answers_.answer_for(request.origin, request.kind, request.top_level);
    }

    void remember(const veld::App& app, const std::string& origin, const std::string& top_level,
                  veld::PermissionKind kind, bool allow, bool persist) {
        if (!answers_.remember(origin, kind, allow, top_level) || !persist) return;
        auto folder = app.app_config_dir();
        if (!folder) {
            log_line("[Tarn] Could not save the site permissions: " + folder.error());
            return;
        }
        // The worker writes in the order asked: the last text is the one that stays.
        file_worker(app)->spawn(
            [folder = *folder, text = answers_.to_file_text()] { write_answers_file(folder, text); });
    }

private:
    void loaded(std::optional<ReadPermissionAnswers> read) {
        loaded_ = true;
        if (read) {
            for (const auto& problem : read->problems) log_line("[Tarn] Site permissions: skipped " + problem);
            answers_ = std::move(read->answers);
        }
        auto waiting = std::move(waiting_);
        for (auto& work : waiting) work();
    }

    PermissionAnswers answers_;
    bool loaded_ = false;
    std::vector<std::function<void()>> waiting_;
};

std::shared_ptr<SitePermissionMemory> memory_of(const veld::App& app, bool incognito) {
    auto memory = app.state<SitePermissionMemory>();
    if (!memory) {
        memory = std::make_shared<SitePermissionMemory>();
        app.manage(memory);
        memory->start(app, incognito);
    }
    return memory;
}

bool prompts_in_chinese() {
    return messages_in_chinese(std::nullopt, [](const char* name) { return std::getenv(name); });
}

}  // namespace

namespace {

void decide(const veld::App& app, const std::shared_ptr<SitePermissionMemory>& memory, bool incognito,
            const veld::PermissionRequest& request) {
    if (auto known = memory->answer_for(request)) {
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
    auto answered = [weak_app = app.weak(), memory, incognito, origin = request.origin, top_level = request.top_level,
                     kind = request.kind, decision = request.decision](veld::PromptAnswer answer) {
        if (answer == veld::PromptAnswer::Allow) {
            decision.allow();
        } else {
            decision.deny();
        }
        // A prompt closed without a choice asks again next time.
        if (answer == veld::PromptAnswer::Dismissed) return;
        if (auto app = weak_app.lock()) {
            memory->remember(*app, origin, top_level, kind, answer == veld::PromptAnswer::Allow, !incognito);
        }
    };
    if (!request.webview.window().show_prompt(std::move(prompt), answered)) request.decision.deny();
}

}  // namespace

std::function<void(const veld::PermissionRequest&)> make_permission_hook(const veld::App& app, bool incognito) {
    auto memory = memory_of(app, incognito);
    // The hook lives inside a window the application owns: a weak reference keeps them apart.
    return [weak_app = app.weak(), memory, incognito](const veld::PermissionRequest& request) {
        if (request.origin.empty()) {
            request.decision.deny();
            return;
        }
        memory->when_loaded([weak_app, memory, incognito, request] {
            auto app = weak_app.lock();
            if (!app) {
                request.decision.deny();
                return;
            }
            decide(*app, memory, incognito, request);
        });
    };
}

bool mock_capture_devices_requested() {
    const char* value = std::getenv("TARN_TEST_MOCK_CAPTURE_DEVICES");
    return value && std::string_view(value) == "1";
}

}  // namespace tarn
