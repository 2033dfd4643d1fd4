#pragma once
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <vector>

namespace veld::gtk {

// A program that sits in the tray spends most of its day with every window hidden. Once none has
// been shown for a while, each page gives back what its engine can rebuild (collectable script
// objects, free allocator pages in both processes, the in-memory resource cache) without stopping: timers,
// notifications and downloads go on, and the next show is as quick as before.
// Start-up is over a moment after the first page has loaded: what it allocated and freed on the way
// (the site's data read and checked, pictures decoded, the toolkit's and the engine's set-up) goes
// back to the system once, instead of staying in the allocator's free lists for the life of the
// process. Later calls do nothing. User-interface thread.
void release_startup_memory_soon();

class HiddenRelease {
public:
    static constexpr std::chrono::seconds kDelay{10};

    // `pages` lists the page of every window and whether that window is shown.
    struct Page {
        WebKitWebView* view;
        bool shown;
    };
    explicit HiddenRelease(std::function<std::vector<Page>()> pages) : pages_(std::move(pages)) {}
    ~HiddenRelease();
    HiddenRelease(const HiddenRelease&) = delete;
    HiddenRelease& operator=(const HiddenRelease&) = delete;

    // A window was shown, hidden, created or destroyed.
    void visibility_changed();

private:
    static gboolean on_delay_over(gpointer self);
    void release();

    std::function<std::vector<Page>()> pages_;
    guint timer_ = 0;
    bool released_ = false;  // since the last window was hidden
};

}  // namespace veld::gtk
