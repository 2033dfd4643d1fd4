#include "windows/native_downloads.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "util/download_files.hpp"
#include "util/download_messages.hpp"
#include "util/download_names.hpp"
#include "veld/files.hpp"
#include "windows/download_folder.hpp"
#include "windows/download_progress.hpp"
#include "windows/downloads_in_progress.hpp"
#include "windows/page_toast.hpp"

namespace tarn {
namespace {

struct Reservation {
    veld::FileIdentity identity;
    // The engine's working file, until it has been seen.
    std::optional<std::filesystem::path> working_to_see;
};

// The files this window's engine downloads are writing to. User-interface thread only.
struct NativeDownloads {
    // Weak: the handler lives in the window, which the application owns.
    veld::WeakApp app;
    veld::WeakWindow window;
    std::map<std::filesystem::path, Reservation> reserved;
    std::map<std::filesystem::path, std::shared_ptr<DownloadTicket>> running;
};

// The engine's downloads name no language: the environment decides, as for the command without one.
std::string_view message(DownloadStatus status) { return choose_status_message(status, std::nullopt); }

bool chinese_by_environment() {
    return messages_in_chinese(std::nullopt, [](const char* name) { return std::getenv(name); });
}

void toast(const NativeDownloads& downloads, DownloadStatus status) {
    if (auto window = downloads.window.lock()) show_toast(*window, message(status));
}

void change_journal(const NativeDownloads& downloads, std::function<veld::Result<void>(DownloadJournal&)> change) {
    if (auto app = downloads.app.lock()) change_download_journal(*app, std::move(change));
}

// The download's ticket, no longer running.
std::shared_ptr<DownloadTicket> take_ticket(NativeDownloads& downloads, const std::filesystem::path& path) {
    auto found = downloads.running.find(path);
    if (found == downloads.running.end()) return nullptr;
    auto ticket = std::move(found->second);
    downloads.running.erase(found);
    return ticket;
}

void end_download(NativeDownloads& downloads, const std::filesystem::path& path, DownloadOutcome outcome) {
    auto ticket = take_ticket(downloads, path);
    auto app = downloads.app.lock();
    if (ticket && app) finish_download(*app, ticket, outcome);
}

// Claims a free name for the download by creating the file: the engine then writes over our own
// empty file, never over one that was there, and two downloads of one name that start together
// get two names.
veld::Result<std::filesystem::path> reserve_destination(NativeDownloads& downloads,
                                                        const veld::DownloadRequest& request) {
    auto app = downloads.app.lock();
    if (!app) return veld::error("the application has ended");
    auto folder = resolve_download_destination(*app);
    if (!folder) return veld::error(folder.error());
    std::filesystem::path wanted =
        *folder / make_file_name(request.suggested_name.empty() ? "download" : request.suggested_name);
    if (!path_is_utf8(wanted)) return veld::error("Download destination is not valid UTF-8");
    auto working_name_free = [&](const std::filesystem::path& candidate) {
        return request.working_suffix.empty() ||
               !path_is_taken(std::filesystem::path(candidate) += veld::path_from_utf8(request.working_suffix));
    };
    auto created = create_free_file(wanted, working_name_free);
    if (!created) return veld::error("Failed to create file: " + created.error());
    veld::FileIdentity identity{created->device, created->inode};
    std::optional<std::filesystem::path> working;
    if (!request.working_suffix.empty()) working = std::filesystem::path(created->path) += request.working_suffix;
    // Asked for before the engine has the name, so that a program killed once the record is
    // written leaves nothing behind after its next start.
    change_download_journal(*app, [path = created->path, identity, working](DownloadJournal& journal) {
        return journal.reserve(path, identity, working);
    });
    downloads.reserved[created->path] = Reservation{identity, working};
    return created->path;
}

veld::DownloadHandler make_handler(const veld::Window& window) {
    auto downloads = std::make_shared<NativeDownloads>(NativeDownloads{window.app().weak(), window.weak(), {}, {}});
    veld::DownloadHandler handler;
    handler.destination = [downloads](const veld::DownloadRequest& request) -> veld::Result<std::filesystem::path> {
        auto reserved = reserve_destination(*downloads, request);
        if (reserved) {
            toast(*downloads, DownloadStatus::Start);
            return reserved;
        }
        std::fprintf(stderr, "[Tarn] Failed to resolve download destination: %s\n", reserved.error().c_str());
        toast(*downloads, DownloadStatus::CannotSave);
        return reserved;
    };
    handler.started = [downloads](const std::filesystem::path& path, std::function<void()> cancel) {
        auto window = downloads->window.lock();
        if (!window) return;
        auto ticket = std::make_shared<DownloadTicket>();
        downloads->running[path] = ticket;
        track_download(*window, path, chinese_by_environment(), ticket, std::move(cancel));
    };
    handler.progress = [downloads](const std::filesystem::path& path, std::uint64_t received,
                                   std::optional<std::uint64_t> size) {
        if (auto found = downloads->running.find(path); found != downloads->running.end()) {
            found->second->report(received, size);
        }
        // The working file the engine made is recorded as it is, so that a later start removes it
        // only while it is still that file.
        auto reserved = downloads->reserved.find(path);
        if (reserved == downloads->reserved.end() || !reserved->second.working_to_see) return;
        if (!veld::path_taken(*reserved->second.working_to_see)) return;
        reserved->second.working_to_see.reset();
        change_journal(*downloads, [path](DownloadJournal& journal) { return journal.working_file_started(path); });
    };
    handler.finished = [downloads](const std::filesystem::path& path) {
        downloads->reserved.erase(path);
        change_journal(*downloads, [path](DownloadJournal& journal) { return journal.release(path); });
        toast(*downloads, DownloadStatus::Success);
        end_download(*downloads, path, DownloadOutcome::Saved);
    };
    handler.failed = [downloads](const std::filesystem::path& path, const std::string&) {
        auto ticket = downloads->running.find(path);
        bool cancelled = ticket != downloads->running.end() && ticket->second->cancel_requested();
        // The user who stopped it knows; a failure the user did not ask for is told.
        if (!cancelled) toast(*downloads, DownloadStatus::Failure);
        end_download(*downloads, path, cancelled ? DownloadOutcome::Cancelled : DownloadOutcome::Failed);
        auto found = downloads->reserved.find(path);
        if (found == downloads->reserved.end()) return;
        Reservation reservation = found->second;
        downloads->reserved.erase(found);
        // The engine removes what it wrote; the empty reservation may still be there.
        if (auto removed = veld::remove_file_if_same(path, reservation.identity); !removed) {
            std::fprintf(stderr, "[Tarn] Failed to remove partial download %s: %s\n",
                         veld::utf8_from_path(path).c_str(), removed.error().c_str());
        }
        change_journal(*downloads, [path](DownloadJournal& journal) { return journal.release(path); });
    };
    return handler;
}

}  // namespace

void setup_native_downloads(const veld::Window& window, const std::optional<Url>& deferred_start) {
    if (auto installed = window.webview().set_download_handler(make_handler(window)); !installed) {
        std::fprintf(stderr, "[Tarn] Failed to initialize native Windows downloads: %s\n", installed.error().c_str());
    }
    // The window goes to its page even without the hook: downloads then land where the engine
    // puts them, which is better than a window stuck on a blank page.
    if (!deferred_start) return;
    if (auto navigated = window.webview().navigate(deferred_start->text); !navigated) {
        std::fprintf(stderr, "[Tarn] Failed to navigate to %s: %s\n", deferred_start->text.c_str(),
                     navigated.error().c_str());
    }
}

}  // namespace tarn
