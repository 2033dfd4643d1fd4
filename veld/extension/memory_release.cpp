// Memory a hidden page's web process can give back without stopping the page: collectable script
// objects (a full collection, where the engine's ordinary call only hints that one is due) and the
// C allocator's free pages. Timers, workers and network requests go on as before.
#include "memory_release.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "detail/bridge_wire.hpp"

namespace veld::extension {
namespace {

// Resident bytes of this process.
guint64 resident_bytes() {
    unsigned long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    int read = std::fscanf(statm, "%lu %lu", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<guint64>(resident) * static_cast<guint64>(sysconf(_SC_PAGESIZE)) : 0;
}

void collect_garbage(WebKitWebPage* page) {
    // Any frame's context will do: the pages of a web process share one script heap. These calls
    // are marked for removal, with no replacement yet in this engine generation.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context) return;
    // The engine exports a synchronous full collection beside its public hint; an engine without
    // it still gets the hint.
    using Collect = void (*)(JSContextRef);
    static auto full = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    if (full) {
        full(context);
    } else {
        JSGarbageCollect(context);
    }
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), bridge::kReleaseMemoryMessage) != 0) return FALSE;
    guint64 before = resident_bytes();
    collect_garbage(page);
    malloc_trim(0);
    guint64 after = resident_bytes();
    webkit_user_message_send_reply(
        message, webkit_user_message_new(bridge::kReleaseMemoryMessage,
                                         g_variant_new(bridge::kReleaseMemoryReplyFormat, before, after)));
    return TRUE;
}

}  // namespace

void answer_memory_release(WebKitWebPage* page) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace veld::extension
