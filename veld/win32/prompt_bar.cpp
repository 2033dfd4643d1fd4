// The window's own bar above the page, for the questions the shell asks the user (a site wants the
// camera): a line of text and two buttons, part of the window rather than of the page, so nothing
// a site does can hide or imitate it.
#include <string>

#include "backend.hpp"

namespace veld::win32 {
namespace {

constexpr WORD kAllowCommand = 0x7101;
constexpr WORD kDenyCommand = 0x7102;
constexpr int kBarHeight = 40;
constexpr int kButtonWidth = 96;
constexpr int kMargin = 6;

// "_Allow" marks its access key with an underscore; Windows marks it with an ampersand.
std::wstring button_text(const std::string& label) {
    std::wstring text;
    for (wchar_t c : wide(label)) {
        if (c == L'&')
            text += L"&&";
        else if (c == L'_')
            text += L'&';
        else
            text += c;
    }
    return text;
}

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

int prompt_bar_height(const Win32WindowImpl& window) {
    UINT dpi = GetDpiForWindow(window.hwnd());
    return MulDiv(kBarHeight, dpi ? static_cast<int>(dpi) : 96, 96);
}

void layout_prompt_bar(Win32WindowImpl& window) {
    auto& bar = *window.prompt_;
    RECT client{};
    GetClientRect(window.hwnd(), &client);
    UINT dpi = GetDpiForWindow(window.hwnd());
    auto px = [dpi](int logical) { return MulDiv(logical, dpi ? static_cast<int>(dpi) : 96, 96); };
    int height = prompt_bar_height(window);
    int button = px(kButtonWidth), margin = px(kMargin);
    int right = client.right - margin;
    MoveWindow(bar.deny, right - button, margin, button, height - 2 * margin, TRUE);
    MoveWindow(bar.allow, right - 2 * button - margin, margin, button, height - 2 * margin, TRUE);
    MoveWindow(bar.message, margin, margin, std::max(0, static_cast<int>(right - 2 * button - 3 * margin)),
               height - 2 * margin, TRUE);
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
    HINSTANCE instance = GetModuleHandleW(nullptr);
    bar->message =
        CreateWindowExW(0, L"STATIC", wide(prompt.message).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0,
                        0, 0, 0, hwnd_, nullptr, instance, nullptr);
    bar->allow =
        CreateWindowExW(0, L"BUTTON", button_text(prompt.allow_label).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                        0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kAllowCommand)), instance, nullptr);
    bar->deny =
        CreateWindowExW(0, L"BUTTON", button_text(prompt.deny_label).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                        0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kDenyCommand)), instance, nullptr);
    if (!bar->message || !bar->allow || !bar->deny) return error("cannot show the prompt");
    bar->answered = std::move(answered);
    prompt_ = std::move(bar);
    layout();
    return {};
}

}  // namespace veld::win32
