#pragma once
// Icons that pages give as web addresses: most notification servers do not fetch them, so the
// program does, through the configured proxy, and hands the picture over as image data. An icon of
// the page's own origin is fetched with the page's cookies, as the page's own image would be; any
// other address without them, so that a page cannot have the user's cookies sent to any site.
#include <functional>
#include <optional>
#include <string>

#include "veld/app.hpp"
#include "veld/image.hpp"

namespace tarn {

// Whether `icon` is an address this fetches (http or https).
bool is_web_icon(const std::string& icon);

// Fetches and decodes the icon off the user-interface thread: at most 1 MiB, within 3 s from the
// call. `done` runs once on the user-interface thread, with nothing when the fetch or the decoding
// failed (as soon as it failed) or the time ran out. `page_url` is the page that raised the
// notification. User-interface thread only.
void fetch_notification_icon(const veld::Window& window, const std::string& icon, const std::string& page_url,
                             std::function<void(std::optional<veld::Image>)> done);

}  // namespace tarn
