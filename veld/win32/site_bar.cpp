// A window's site bar: one row above the page with the page's origin and a button, for a page that
// is not the application's own. Unlike a prompt it asks nothing and stays until the program takes
// it away.
#include "backend.hpp"

namespace veld::win32 {
namespace {

constexpr WORD kSiteBarCommand = 0x7103;

}  // namespace

Win32WindowImpl::SiteBarControls::~SiteBarControls() {
    for (HWND child : {message, button}) {
        if (child) DestroyWindow(child);
    }
}

bool handle_site_bar_command(Win32WindowImpl& window, WORD command) {
    if (command != kSiteBarCommand) return false;
    // A copy: what the button does may change the bar or take it away.
    auto pressed = window.site_bar_->pressed;
    if (pressed) (void)detail::guarded("The site bar's button handler", pressed);
    return true;
}

Result<void> Win32WindowImpl::show_site_bar_impl(const SiteBar& bar, std::function<void()> pressed) {
    if (!site_bar_) {
        auto made = std::make_unique<SiteBarControls>();
        made->message = make_bar_text(hwnd_, bar.message, SS_ENDELLIPSIS | SS_NOPREFIX);
        made->button = make_bar_button(hwnd_, bar.button_label, kSiteBarCommand);
        if (!made->message || !made->button) return error("cannot show the site bar");
        site_bar_ = std::move(made);
        site_bar_above_prompt_ = true;  // a new bar goes above the one already shown
    } else {
        SetWindowTextW(site_bar_->message, wide(bar.message).c_str());
        SetWindowTextW(site_bar_->button, access_key_text(bar.button_label).c_str());
    }
    site_bar_->pressed = std::move(pressed);
    layout();
    return {};
}

Result<void> Win32WindowImpl::hide_site_bar_impl() {
    if (!site_bar_) return {};
    site_bar_.reset();
    layout();
    return {};
}

}  // namespace veld::win32
