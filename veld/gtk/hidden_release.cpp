#include "hidden_release.hpp"

#include <malloc.h>

#include <set>
#include <string>
#include <utility>

#include "detail/bridge_wire.hpp"
#include "glib/handles.hpp"
#include "veld/log.hpp"

namespace veld::gtk {
namespace {

std::string mebibytes(guint64 bytes) { return std::to_string((bytes + (1u << 19)) >> 20) + " MiB"; }

void on_released(GObject* source, GAsyncResult* result, gpointer) {
    glib::ErrorSlot failure;
    auto reply = glib::Ref<WebKitUserMessage>::adopt(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, failure.out()));
    GVariant* sizes = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    if (failure || !sizes || !g_variant_is_of_type(sizes, G_VARIANT_TYPE(bridge::kReleaseMemoryReplyFormat))) {
        return;  // a page without the bridge, or one that went meanwhile, has nothing to report
    }
    guint64 before = 0, after = 0;
    g_variant_get(sizes, bridge::kReleaseMemoryReplyFormat, &before, &after);
    veld::log("A hidden page gave back memory: its web process went from " + mebibytes(before) + " to " +
              mebibytes(after) + " resident");
}

gboolean on_startup_settled(gpointer) {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

}  // namespace

void release_startup_memory_soon() {
    // Time for what starts with the first page (the first show, the tray, the shortcut) to be set up.
    constexpr guint kSettleSeconds = 3;
    static bool scheduled = false;
    if (std::exchange(scheduled, true)) return;
    // It touches nothing of the program's, so it may outlive anything.
    g_timeout_add_seconds(kSettleSeconds, on_startup_settled, nullptr);
}

HiddenRelease::~HiddenRelease() {
    if (timer_) g_source_remove(timer_);
}

void HiddenRelease::visibility_changed() {
    auto pages = pages_();
    bool any_shown = false;
    for (const auto& page : pages) any_shown = any_shown || page.shown;
    if (any_shown || pages.empty()) {
        if (timer_) g_source_remove(std::exchange(timer_, 0));
        released_ = false;
        return;
    }
    if (timer_ || released_) return;
    timer_ = g_timeout_add_seconds(static_cast<guint>(kDelay.count()), on_delay_over, this);
}

gboolean HiddenRelease::on_delay_over(gpointer data) {
    auto* self = static_cast<HiddenRelease*>(data);
    self->timer_ = 0;
    self->released_ = true;
    self->release();
    return G_SOURCE_REMOVE;
}

void HiddenRelease::release() {
    malloc_trim(0);  // this process's share: what showing and hiding the windows left free
    std::set<WebKitWebsiteDataManager*> cleared;
    for (const auto& page : pages_()) {
        if (page.shown || !page.view) continue;
        // Resources the page still uses stay; what the cache holds besides is fetched again if needed.
        WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(page.view);
        if (data && cleared.insert(data).second) {
            webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
        }
        webkit_web_view_send_message_to_page(page.view, webkit_user_message_new(bridge::kReleaseMemoryMessage, nullptr),
                                             nullptr, on_released, nullptr);
    }
}

}  // namespace veld::gtk
