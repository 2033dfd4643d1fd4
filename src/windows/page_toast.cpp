/*
 * Turns the message into a script and runs it in the page.
 */
#include "windows/page_toast.hpp"

#include "util/download_messages.hpp"

namespace tarn {

void show_toast(const veld::Window& window, std::string_view message) { window.webview().eval(toast_script(message)); }

}  // namespace tarn
