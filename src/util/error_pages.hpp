#pragma once
// The program's own pages for a page that cannot be shown, in English or Chinese. They are shown
// in the page's place under its address, so that reloading them loads the page again.
#include <chrono>
#include <string>
#include <string_view>

namespace tarn {

// After the page's renderer ended too often: what happened and a "Reload" button.
std::string renderer_error_page(bool chinese);

// "Can't reach <host>" with a "Try again" button; the page tries again by itself after
// `retry_after`, and at once when the system reports the network back.
std::string offline_page(std::string_view host, std::chrono::seconds retry_after, bool chinese);

// Text made safe for HTML content and attribute values.
std::string html_escape(std::string_view text);

}  // namespace tarn
