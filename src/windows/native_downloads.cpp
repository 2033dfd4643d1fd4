#include "windows/native_downloads.hpp"

#include <cstdio>
#include <map>

#include "util/download_files.hpp"
#include "util/download_messages.hpp"
#include "util/download_names.hpp"
#include "windows/download_folder.hpp"
#include "windows/page_toast.hpp"

namespace tarn {
namespace {

struct Reservation {
    dev_t device = 0;
    ino_t inode = 0;
};

// The files this window's engine downloads are writing to. User-interface thread only.
struct NativeDownloads {
    // Weak: the handler lives in the window, which the application owns.
    veld::WeakApp app;
    veld::WeakWindow window;
    std::map<std::filesystem::path, Reservation> reserved;
};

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
    if (!is_utf8(wanted.native())) return veld::error("Download destination is not valid UTF-8");
    auto working_name_free = [&](const std::filesystem::path& candidate) {
        return request.working_suffix.empty() || !path_is_taken(candidate.native() + request.working_suffix);
    };
    auto created = create_free_file(wanted, working_name_free);
    if (!created) return veld::error("Failed to create file: " + created.error());
    downloads.reserved[created->path] = Reservation{created->device, created->inode};
    return created->path;
}

veld::DownloadHandler make_handler(const veld::Window& window) {
    auto downloads = std::make_shared<NativeDownloads>(NativeDownloads{window.app().weak(), window.weak(), {}});
    veld::DownloadHandler handler;
    handler.destination = [downloads](const veld::DownloadRequest& request) -> veld::Result<std::filesystem::path> {
        auto reserved = reserve_destination(*downloads, request);
        if (reserved) return reserved;
        std::fprintf(stderr, "[Tarn] Failed to resolve download destination: %s\n", reserved.error().c_str());
        if (auto window = downloads->window.lock()) {
            show_toast(*window, choose_status_message(DownloadStatus::CannotSave, std::nullopt));
        }
        return reserved;
    };
    handler.finished = [downloads](const std::filesystem::path& path) { downloads->reserved.erase(path); };
    handler.failed = [downloads](const std::filesystem::path& path, const std::string&) {
        auto found = downloads->reserved.find(path);
        if (found == downloads->reserved.end()) return;
        Reservation reservation = found->second;
        downloads->reserved.erase(found);
        // The engine removes what it wrote; the empty reservation may still be there.
        if (auto removed = remove_created_file(path, reservation.device, reservation.inode); !removed) {
            std::fprintf(stderr, "[Tarn] Failed to remove partial download %s: %s\n", path.c_str(),
                         removed.error().c_str());
        }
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
