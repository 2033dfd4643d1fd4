// The window's prompt bar, for the questions the shell asks the user (a site wants the camera): a
// line of text and two buttons above the page (bar_controls.cpp), answered through their commands.
#include <string>

#include "backend.hpp"

namespace veld::win32 {
namespace {

constexpr WORD kAllowCommand = 0x7101;
constexpr WORD kDenyCommand = 0x7102;

}  // namespace

Win32WindowImpl::PromptBar::~PromptBar() {
    for (HWND child : {message, allow, deny}) {
        if (child) DestroyWindow(child);
    }
    // Closed without a choice: the window went, or another question took the bar's place.
    if (auto left = std::exchange(answered, nullptr)) {
        (void)detail::guarded("A prompt's answer", [&] { left(PromptAnswer::Dismissed); });
    }
}

bool handle_prompt_command(Win32WindowImpl& window, WORD command) {
    if (command != kAllowCommand && command != kDenyCommand) return false;
    auto answered = std::exchange(window.prompt_->answered, nullptr);
    window.prompt_.reset();
    window.layout();
    if (answered) {
        (void)detail::guarded("A prompt's answer",
                              [&] { answered(command == kAllowCommand ? PromptAnswer::Allow : PromptAnswer::Deny); });
    }
    return true;
}

Result<void> Win32WindowImpl::show_prompt_impl(const Prompt& prompt, std::function<void(PromptAnswer)> answered) {
    prompt_.reset();
    auto bar = std::make_unique<PromptBar>();
    bar->message = make_bar_text(hwnd_, prompt.message);
    bar->allow = make_bar_button(hwnd_, prompt.allow_label, kAllowCommand);
    bar->deny = make_bar_button(hwnd_, prompt.deny_label, kDenyCommand);
    if (!bar->message || !bar->allow || !bar->deny) return error("cannot show the prompt");
    bar->answered = std::move(answered);
    prompt_ = std::move(bar);
    site_bar_above_prompt_ = false;  // a new bar goes above the one already shown
    layout();
    return {};
}

}  // namespace veld::win32
