/*
 * Shows running downloads to the user. The thread running a download writes its amounts into a
 * ticket; on the user-interface thread, a tracker copies them to a board at intervals, and the
 * board answers which rows to show or update and whether the launcher entry changes. The ticking
 * starts with a tracked download and stops once the board is empty. An ended download gets its
 * final row state, a notification, or both, and its entry is then dropped.
 */
#include "windows/download_progress.hpp"

#include <cstdio>
#include <map>
#include <string>

#include "veld/download_ui.hpp"
#include "veld/services.hpp"
#include "windows/visibility.hpp"

namespace tarn {

// A negative stored size stands for an unknown one and comes back as an empty optional. The two
// loads are separate, so a report arriving between them can pair an older size with a newer count;
// the next tick reads both again.
DownloadAmount DownloadTicket::amount() const {
    std::int64_t size = size_.load(std::memory_order_relaxed);
    return DownloadAmount{received_.load(std::memory_order_relaxed),
                          size >= 0 ? std::optional(static_cast<std::uint64_t>(size)) : std::nullopt};
}

namespace {

void log_failure(const char* what, const std::filesystem::path& path, const std::string& error) {
    std::fprintf(stderr, "[Tarn] Failed to %s %s: %s\n", what, path.c_str(), error.c_str());
}

// The application's downloads as shown. User-interface thread only; kept in the application's
// state, holding the application weakly.
class DownloadTracker : public std::enable_shared_from_this<DownloadTracker> {
public:
    explicit DownloadTracker(veld::WeakApp app) : app_(std::move(app)) {}

    void track(const veld::Window& window, const std::filesystem::path& path, bool chinese,
               std::shared_ptr<DownloadTicket> ticket, std::function<void()> cancel) {
        auto id = board_.add(DownloadBoard::Clock::now());
        // The label is copied because the notification still needs it after the window has closed,
        // when the weak reference no longer leads to one.
        entries_[id] = Entry{std::move(ticket), window.weak(), window.label(), path, chinese, std::move(cancel), {}};
        keep_ticking();
    }

    // Finds the entry by ticket identity. An unknown ticket, or a second report for one that has
    // ended, changes nothing.
    void finish(const std::shared_ptr<DownloadTicket>& ticket, DownloadOutcome outcome) {
        auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
            return entry.second.ticket == ticket && !entry.second.ended;
        });
        if (found == entries_.end()) return;
        auto id = found->first;
        Entry& entry = found->second;
        entry.ended = true;
        board_.end(id);
        // Done before the row is tested below, so a download whose window has closed counts as
        // having no row and its entry is erased at once.
        drop_rows_of_closed_windows();
        // Told where the user would not see it end: a window away, or one closed since.
        auto window = entry.window.lock();
        // A cancelled download isn't announced.
        if ((!window || !veld::window_is_attended(*window)) && outcome != DownloadOutcome::Cancelled) {
            notify(entry, outcome == DownloadOutcome::Saved);
        }
        if (entry.row) {
            StripText state = outcome == DownloadOutcome::Saved    ? StripText::Saved
                              : outcome == DownloadOutcome::Failed ? StripText::Failed
                                                                   : StripText::Cancelled;
            entry.row->set_state(outcome == DownloadOutcome::Saved    ? veld::DownloadRowState::Saved
                                 : outcome == DownloadOutcome::Failed ? veld::DownloadRowState::Failed
                                                                      : veld::DownloadRowState::Cancelled,
                                 strip_text(state, entry.chinese));
            // The entry has to outlive the download while its row is on screen, because the row's
            // open and folder actions look up the path by id.
            remove_later(id);
        } else {
            // Destroys what the reference `entry` points to, so the notification and row updates
            // have to come first.
            entries_.erase(id);
        }
        // Brings the launcher entry up to date now instead of at the next interval.
        tick();
    }

private:
    // `row` is empty until the board asks for one, and again once its window has closed. `ended`
    // marks an entry kept just for its finished row.
    struct Entry {
        std::shared_ptr<DownloadTicket> ticket;
        veld::WeakWindow window;
        std::string window_label;
        std::filesystem::path path;
        bool chinese = false;
        std::function<void()> cancel;
        std::optional<veld::DownloadRow> row;
        bool ended = false;
    };

    // Runs `work` on a later turn of the user-interface thread, if this is still there.
    void later(std::chrono::milliseconds delay, std::function<void(DownloadTracker&)> work) {
        auto app = app_.lock();
        if (!app) return;
        // The wait happens in a task, and post then brings the work back to the user-interface
        // thread, where the entries may be touched. Weak references are checked at each stage, so
        // a pending timer neither keeps the application or tracker alive nor runs on one that is
        // gone.
        app->tasks().spawn_after(delay, [weak_app = app_, weak = weak_from_this(), work = std::move(work)] {
            auto app = weak_app.lock();
            if (!app) return;
            app->post([weak, work] {
                if (auto self = weak.lock()) work(*self);
            });
        });
    }

    void keep_ticking() {
        // Allows one pending tick at a time. Without this, each newly tracked download would start
        // a further chain of timers.
        if (ticking_) return;
        ticking_ = true;
        later(kUpdateInterval, [](DownloadTracker& self) {
            // Cleared before tick() runs, because tick() calls keep_ticking() for the next round
            // and a flag still set would end the chain.
            self.ticking_ = false;
            self.tick();
        });
    }

    // A row ends with its window; its download goes on, on the launcher entry and, once it ends,
    // in a notification.
    void drop_rows_of_closed_windows() {
        for (auto& [id, entry] : entries_) {
            if (entry.row && !entry.row->shown()) entry.row.reset();
        }
    }

    void tick() {
        drop_rows_of_closed_windows();
        for (auto& [id, entry] : entries_) {
            // Ended downloads keep the last amount the board was given; the running ones are
            // refreshed before the board decides what has changed.
            if (!entry.ended) board_.set_amount(id, entry.ticket->amount());
        }
        auto changes = board_.tick(DownloadBoard::Clock::now());
        for (auto id : changes.show) show_row(id);
        for (auto id : changes.update) {
            // at() throws for an unknown id, so the board may name only downloads that still have
            // an entry here.
            auto& entry = entries_.at(id);
            // A download can be without a row because its window closed or the row couldn't be
            // added; it still counts on the board.
            if (!entry.row) continue;
            const DownloadAmount& amount = board_.amount(id);
            entry.row->set_progress(progress_text(amount, entry.chinese), download_fraction(amount));
        }
        if (changes.launcher) {
            if (auto app = app_.lock()) {
                if (auto shown = veld::set_launcher_progress(*app, *changes.launcher); !shown) {
                    std::fprintf(stderr, "[Tarn] Failed to show the download progress: %s\n", shown.error().c_str());
                }
            }
        }
        if (!board_.empty()) keep_ticking();
    }

    void show_row(DownloadBoard::Id id) {
        Entry& entry = entries_.at(id);
        auto window = entry.window.lock();
        if (!window) return;
        veld::DownloadRowTexts texts{std::string(strip_text(StripText::Open, entry.chinese)),
                                     std::string(strip_text(StripText::ShowInFolder, entry.chinese)),
                                     std::string(strip_text(StripText::Cancel, entry.chinese))};
        veld::DownloadRowActions actions;
        auto weak = weak_from_this();
        // The actions hold an id and a weak reference, not the entry itself, which may have been
        // erased by the time the user clicks.
        actions.cancel = [weak, id] {
            auto self = weak.lock();
            if (!self) return;
            auto found = self->entries_.find(id);
            if (found == self->entries_.end() || found->second.ended) return;
            // The request is recorded before the callback runs, so code reached through it already
            // sees cancel_requested() as true. The entry stays until the end is reported through
            // finish_download.
            found->second.ticket->request_cancel();
            if (found->second.cancel) found->second.cancel();
        };
        actions.open = [weak, id] {
            if (auto self = weak.lock()) self->open(id, false);
        };
        actions.show_in_folder = [weak, id] {
            if (auto self = weak.lock()) self->open(id, true);
        };
        auto row =
            veld::add_download_row(*window, entry.path.filename().string(), std::move(texts), std::move(actions));
        if (!row) {
            std::fprintf(stderr, "[Tarn] Failed to show the download %s: %s\n", entry.path.c_str(),
                         row.error().c_str());
            return;
        }
        const DownloadAmount& amount = board_.amount(id);
        // Fills in the amounts straight away, so the new row doesn't wait for a later update to
        // show them.
        row->set_progress(progress_text(amount, entry.chinese), download_fraction(amount));
        entry.row = std::move(*row);
    }

    void open(DownloadBoard::Id id, bool in_folder) {
        auto found = entries_.find(id);
        auto app = app_.lock();
        if (found == entries_.end() || !app) return;
        open_file(*app, found->second.path, in_folder);
    }

    // Static, so that a notification's buttons can use it without the tracker or the entry, both
    // of which may be gone by then.
    static void open_file(const veld::App& app, const std::filesystem::path& path, bool in_folder) {
        auto reported = [path, in_folder](veld::Result<void> opened) {
            if (!opened) log_failure(in_folder ? "show the folder of" : "open", path, opened.error());
        };
        if (in_folder) {
            veld::show_in_folder(app, path, reported);
        } else {
            veld::open_with_default_application(app, path, reported);
        }
    }

    void remove_later(DownloadBoard::Id id) {
        later(kFinishedRowStays, [id](DownloadTracker& self) { self.entries_.erase(id); });
    }

    void notify(const Entry& entry, bool saved) {
        auto app = app_.lock();
        if (!app) return;
        auto notifications = app->service<veld::NotificationService>();
        if (!notifications) return;
        std::string name = entry.path.filename().string();
        veld::NotificationContent content;
        content.title = finished_notification_title(name, saved, entry.chinese);
        content.body = entry.path.parent_path().string();
        if (saved) {
            auto weak_app = app->weak();
            // Makes one callback per button, each with its own copy of the path and a weak
            // reference to the application.
            auto action = [weak_app, path = entry.path](bool in_folder) {
                return [weak_app, path, in_folder] {
                    if (auto app = weak_app.lock()) open_file(*app, path, in_folder);
                };
            };
            content.actions.push_back({"open", std::string(strip_text(StripText::Open, entry.chinese)), action(false)});
            content.actions.push_back(
                {"show-in-folder", std::string(strip_text(StripText::ShowInFolder, entry.chinese)), action(true)});
        }
        auto on_click = [weak = entry.window] {
            auto window = weak.lock();
            if (!window) return;
            // A visibility query that fails counts as hidden and goes to reveal_window.
            if (window->is_visible().value_or(false)) {
                (void)window->unminimize();
                (void)window->set_focus();
            } else {
                reveal_window(*window);
            }
        };
        // The running number gives each notification its own name, "download-1", then
        // "download-2", so two downloads of the same file name stay distinct.
        notifications->show(entry.window_label, "download-" + std::to_string(next_notification_++), std::move(content),
                            std::move(on_click), [path = entry.path](veld::Result<bool> shown) {
                                if (!shown) log_failure("announce the download", path, shown.error());
                            });
    }

    veld::WeakApp app_;
    DownloadBoard board_;
    std::map<DownloadBoard::Id, Entry> entries_;
    bool ticking_ = false;
    std::uint64_t next_notification_ = 1;
};

// Creates the tracker on first use and stores it in the application's state. The look-up and the
// creation aren't locked together, which is one reason to stay on the user-interface thread: two
// threads could each make a tracker.
std::shared_ptr<DownloadTracker> tracker_of(const veld::App& app) {
    if (auto existing = app.state<DownloadTracker>()) return existing;
    auto tracker = std::make_shared<DownloadTracker>(app.weak());
    app.manage(tracker);
    return tracker;
}

}  // namespace

void track_download(const veld::Window& window, const std::filesystem::path& path, bool chinese,
                    std::shared_ptr<DownloadTicket> ticket, std::function<void()> cancel) {
    tracker_of(window.app())->track(window, path, chinese, std::move(ticket), std::move(cancel));
}

void finish_download(const veld::App& app, const std::shared_ptr<DownloadTicket>& ticket, DownloadOutcome outcome) {
    tracker_of(app)->finish(ticket, outcome);
}

}  // namespace tarn
