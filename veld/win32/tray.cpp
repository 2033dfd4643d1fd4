// Tray icons in the notification area (Shell_NotifyIconW, the version-4 behaviour: the event and
// the icon's number in the message, the anchor point beside them) with their menus
// (TrackPopupMenuEx), and the balloons raised on them.
#include <windowsx.h>

#include "backend.hpp"
#include "notify_area.hpp"

namespace veld::win32 {

// One entry in the notification area together with the menu handle and picture it owns. Destroying
// it frees the menu but does not take the icon off the taskbar, so code that drops an entry with
// `on_taskbar` set sends NIM_DELETE first.
struct NotifyArea::Icon {
    UINT number = 0;
    TrayOptions options;
    veld::win32::Icon picture;
    HMENU menu = nullptr;
    bool on_taskbar = false;
    ~Icon() {
        if (menu) DestroyMenu(menu);
    }
};

namespace {

constexpr const wchar_t* kNotifyAreaClass = L"VeldNotifyArea";
// A menu command carries its icon's number and the item's place: (number << 8) | (place + 1).
constexpr UINT kItemsPerMenu = 255;
// The number of the icon that carries balloons while there is no tray icon; tray icons count below.
constexpr UINT kBalloonCarrier = 0xFF;

// Copies at most `room - 1` units and always terminates. `room` must be at least 1, because `room
// - 1` would wrap around at zero. With room for 128 and a text of 200 units, 127 are kept, or 126
// if the last of those is the first half of a surrogate pair.
void copy_text(wchar_t* into, std::size_t room, const std::wstring& text) {
    std::size_t length = std::min(text.size(), room - 1);
    // A cut must not split a surrogate pair.
    if (length > 0 && length < text.size() && IS_HIGH_SURROGATE(text[length - 1])) --length;
    text.copy(into, length);
    into[length] = L'\0';
}

// The shell knows an icon by its window and number together, so every Shell_NotifyIconW call here
// starts from this pair. The rest is zero, and `uFlags` must name the fields a caller fills in.
NOTIFYICONDATAW icon_data(HWND window, UINT number) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = number;
    return data;
}

int small_icon_size() { return GetSystemMetrics(SM_CXSMICON); }

// A menu takes "&" for the access key that follows: the label's own ampersands are doubled.
std::wstring menu_label(const std::string& label) {
    std::wstring text;
    // "Save & Quit" becomes "Save && Quit", which the menu draws with a single ampersand.
    for (wchar_t c : wide(label)) {
        text += c;
        if (c == L'&') text += L'&';
    }
    return text;
}

}  // namespace

// Gives the application's one area, made on the first call and found again by its type afterwards.
// User-interface thread only.
std::shared_ptr<NotifyArea> NotifyArea::of(Win32AppImpl& app) {
    VELD_ASSERT_UI(app);
    if (auto existing = app.state_any(typeid(NotifyArea))) return std::static_pointer_cast<NotifyArea>(existing);
    const Identity& identity = app.context().identity;
    auto area = std::make_shared<NotifyArea>(App(app.shared_from_this()).weak(),
                                             wide(identity.product_name.value_or(identity.identifier)));
    app.manage_any(typeid(NotifyArea), area);
    // The icons leave the taskbar when the run ends, without waiting for the area's destructor.
    // The weak pointer makes this a no-op if the area is already gone.
    app.at_run_end([weak = std::weak_ptr<NotifyArea>(area)] {
        if (auto area = weak.lock()) area->clear();
    });
    return area;
}

NotifyArea::NotifyArea(WeakApp app, std::wstring tip) : app_(std::move(app)), tip_(std::move(tip)) {
    // Explorer broadcasts this registered message when it creates the taskbar. Registration gives
    // zero on failure, which `handle` checks for.
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Top-level and never shown: it can own a menu and take the foreground for it.
    window_ = make_hidden_window(kNotifyAreaClass, procedure, nullptr, WS_EX_TOOLWINDOW, this);
}

NotifyArea::~NotifyArea() {
    // The icons go while the window still exists, since the shell identifies them by its handle.
    clear();
    if (window_) {
        // DestroyWindow sends further messages to `procedure`. With the pointer cleared they get
        // the default handling instead of reaching an object that is being destroyed.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

// Takes everything off the taskbar and forgets the current balloon without running its click
// handler. It may run twice, at the end of the run and from the destructor; the second call finds
// nothing left.
void NotifyArea::clear() {
    for (auto& icon : icons_) {
        if (!icon->on_taskbar) continue;
        auto data = icon_data(window_, icon->number);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    icons_.clear();
    if (balloon_carrier_ && balloon_carrier_->on_taskbar) {
        auto data = icon_data(window_, balloon_carrier_->number);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    balloon_carrier_.reset();
    balloon_.reset();
}

// Adds the icon, or updates it if the shell still has it. On failure `on_taskbar` keeps its old
// value, so a caller that knows the taskbar is new must clear the flag first.
bool NotifyArea::put_on_taskbar(Icon& icon) {
    auto data = icon_data(window_, icon.number);
    // Under version 4 the shell shows the standard tip only when NIF_SHOWTIP is given.
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon.picture ? NIF_ICON : 0);
    data.uCallbackMessage = kNotifyIconMessage;
    data.hIcon = icon.picture.get();
    copy_text(data.szTip, std::size(data.szTip), tip_);
    // After Explorer restarts the icon may still be known: then it is brought up to date.
    if (!Shell_NotifyIconW(NIM_ADD, &data) && !Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
    // The version has to be set after each add. It decides how the shell packs the event, the
    // icon's number and the anchor point into the message that `handle` unpacks.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    icon.on_taskbar = true;
    return true;
}

// Builds the icon completely before it joins `icons_`, so an error return leaves the list as it
// was and frees the half-made menu. A missing taskbar is no error: the icon is kept and its id
// returned.
Result<std::string> NotifyArea::add(TrayOptions options) {
    if (!window_) return error("the notification area's window cannot be made");
    if (options.id.empty()) options.id = "tray-" + std::to_string(++made_up_ids_);
    for (const auto& icon : icons_) {
        if (icon->options.id == options.id) return error("a tray icon `" + options.id + "` exists already");
    }
    // The place takes one byte of the command and counts from 1, so 255 items fill it exactly; one
    // more would spill into the icon's number.
    if (options.menu.size() > kItemsPerMenu) return error("a tray menu holds at most 255 items");
    auto icon = std::make_unique<Icon>();
    // Numbers are not handed out again after a removal, so a late message for a removed icon
    // cannot reach a newer one. They stay below 0xFF, which also keeps commands within the 16 bits
    // WM_COMMAND carries: icon 254 with item 255 gives 65279.
    icon->number = next_number_++;
    if (icon->number >= kBalloonCarrier) return error("too many tray icons");
    icon->picture = options.icon ? icon_from_image(*options.icon, small_icon_size()) : veld::win32::Icon();
    // Covers both an icon that was not given and an image that could not be turned into one.
    if (!icon->picture) icon->picture = program_icon(small_icon_size());
    icon->menu = CreatePopupMenu();
    if (!icon->menu) return error("the tray menu cannot be made");
    for (std::size_t place = 0; place < options.menu.size(); ++place) {
        const auto& item = options.menu[place];
        // The first item of icon 3 gets 0x0301, or 769; `menu_command` takes it apart again.
        UINT command = (icon->number << 8) | static_cast<UINT>(place + 1);
        if (!AppendMenuW(icon->menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command,
                         menu_label(item.label).c_str())) {
            return error("the tray menu item `" + item.id + "` cannot be made");
        }
    }
    icon->options = std::move(options);
    // Copied now because the handler called below may remove the icon, and its options with it.
    std::string id = icon->options.id;
    // Without a taskbar yet (Explorer starts after the programs a session starts) the icon waits
    // for "TaskbarCreated".
    bool shown = put_on_taskbar(*icon);
    // The balloons move over to the tray icon.
    if (balloon_carrier_) {
        if (balloon_carrier_->on_taskbar) {
            auto data = icon_data(window_, balloon_carrier_->number);
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        balloon_carrier_.reset();
        // A balloon shown on the carrier disappears with it, so its record is dropped and its
        // click handler will not run.
        balloon_.reset();
    }
    icons_.push_back(std::move(icon));
    // The reference is to the heap object, not to the vector's slot, so it stays good if the
    // handler adds another icon and the vector grows.
    Icon& added = *icons_.back();
    if (added.options.on_shown_change) {
        if (auto app = app_.lock()) {
            (void)detail::guarded("The tray presence handler", [&] { added.options.on_shown_change(*app, shown); });
        }
    }
    return id;
}

// Gives false for an unknown id. Otherwise the icon leaves the taskbar before its entry and menu
// are destroyed.
bool NotifyArea::remove(std::string_view id) {
    for (auto it = icons_.begin(); it != icons_.end(); ++it) {
        if ((*it)->options.id != id) continue;
        if ((*it)->on_taskbar) {
            auto data = icon_data(window_, (*it)->number);
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        // A balloon raised on this icon goes with it; the record must not outlive the number it
        // refers to.
        if (balloon_ && balloon_->number == (*it)->number) balloon_.reset();
        icons_.erase(it);
        return true;
    }
    return false;
}

std::optional<UINT> NotifyArea::icon_number(std::string_view id) const {
    for (const auto& icon : icons_) {
        if (icon->options.id == id) return icon->number;
    }
    return std::nullopt;
}

// Looks among the tray icons and then at the balloon carrier. The pointer is good only until that
// icon is removed, so look it up again after running a handler.
NotifyArea::Icon* NotifyArea::find(UINT number) {
    for (auto& icon : icons_) {
        if (icon->number == number) return icon.get();
    }
    if (balloon_carrier_ && balloon_carrier_->number == number) return balloon_carrier_.get();
    return nullptr;
}

LRESULT CALLBACK NotifyArea::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<NotifyArea*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // There is no object while the window is not yet tied to one, and none after the destructor
    // has cut the tie.
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result = 0;
    if (!detail::guarded("A notification area message", [&] { result = self->handle(message, wparam, lparam); })) {
        return 0;
    }
    return result;
}

LRESULT NotifyArea::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kNotifyIconMessage) {
        // For example, an lparam of 0x0003007B is WM_CONTEXTMENU (0x7B) on icon 3.
        icon_message(HIWORD(lparam), LOWORD(lparam), wparam);
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        menu_command(LOWORD(wparam));
        return 0;
    }
    // A failed registration leaves zero, which is also the value of WM_NULL, the message
    // `show_menu` posts; without the first test that would pass for a taskbar restart.
    if (taskbar_created_ && message == taskbar_created_) {
        // Explorer started (again): every icon is added anew, and the program hears it is shown.
        for (auto& icon : icons_) {
            // The new taskbar does not have the icon yet, and `put_on_taskbar` leaves the flag
            // alone when it fails.
            icon->on_taskbar = false;
            bool shown = put_on_taskbar(*icon);
            if (!icon->options.on_shown_change) continue;
            if (auto app = app_.lock()) {
                (void)detail::guarded("The tray presence handler", [&] { icon->options.on_shown_change(*app, shown); });
            }
        }
        // The carrier is not added again here: its balloon went with the old taskbar, and
        // `show_balloon` puts the carrier back when it next needs it.
        if (balloon_carrier_) balloon_ended(false);
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

void NotifyArea::icon_message(UINT number, UINT event, WPARAM anchor) {
    if (event == NIN_BALLOONUSERCLICK || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE) {
        // Only the icon that carries the current balloon can end it; messages about a balloon
        // already forgotten are ignored.
        if (balloon_ && balloon_->number == number) balloon_ended(event == NIN_BALLOONUSERCLICK);
        return;
    }
    Icon* icon = find(number);
    // The carrier has neither handlers nor a menu, so apart from its balloon nothing on it is
    // answered.
    if (!icon || icon == balloon_carrier_.get()) return;
    auto tell = [&](TrayIconEvent::Kind kind, MouseButton button, ButtonState state) {
        if (!icon->options.on_icon_event) return;
        auto app = app_.lock();
        if (!app) return;
        TrayIconEvent told{kind, button, state};
        (void)detail::guarded("The tray icon handler", [&] { icon->options.on_icon_event(*app, told); });
    };
    using Kind = TrayIconEvent::Kind;
    // The coordinates are signed, since a monitor left of or above the main one has negative ones:
    // 0xFF9C must read as -100, not 65436.
    const POINT at{GET_X_LPARAM(anchor), GET_Y_LPARAM(anchor)};
    if (event == WM_LBUTTONUP) {
        UINT kept = icon->number;
        tell(Kind::Click, MouseButton::Left, ButtonState::Up);
        // The menu opens on a left click too; the handler may have removed the icon.
        if (Icon* still = find(kept)) show_menu(*still, at);
        return;
    }
    // The right button's release, or the menu key on the icon.
    if (event == WM_CONTEXTMENU) return show_menu(*icon, at);
    struct Told {
        UINT event;
        Kind kind;
        MouseButton button;
        ButtonState state;
    };
    // Events not listed are dropped. NIN_SELECT is one of them: the shell sends it for a left
    // click beside WM_LBUTTONUP, and listing it would report the click twice. For Move, Enter and
    // Leave the button and state are fixed values that carry no information.
    static constexpr Told kTold[] = {
        {WM_LBUTTONDOWN, Kind::Click, MouseButton::Left, ButtonState::Down},
        {WM_RBUTTONDOWN, Kind::Click, MouseButton::Right, ButtonState::Down},
        {WM_RBUTTONUP, Kind::Click, MouseButton::Right, ButtonState::Up},
        {WM_MBUTTONDOWN, Kind::Click, MouseButton::Middle, ButtonState::Down},
        {WM_MBUTTONUP, Kind::Click, MouseButton::Middle, ButtonState::Up},
        {WM_LBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Left, ButtonState::Up},
        {WM_RBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Right, ButtonState::Up},
        {WM_MOUSEMOVE, Kind::Move, MouseButton::Left, ButtonState::Up},
        {NIN_POPUPOPEN, Kind::Enter, MouseButton::Left, ButtonState::Up},
        {NIN_POPUPCLOSE, Kind::Leave, MouseButton::Left, ButtonState::Up},
        // Enter or Space on the icon, from the keyboard: what a left click does, without the menu.
        {NIN_KEYSELECT, Kind::Click, MouseButton::Left, ButtonState::Up},
    };
    for (const auto& told : kTold) {
        if (told.event == event) return tell(told.kind, told.button, told.state);
    }
}

void NotifyArea::show_menu(Icon& icon, POINT at) {
    // TrackPopupMenuEx runs its own message loop, so another icon message can arrive while a menu
    // is up; the flag keeps a second menu from opening inside the first.
    if (menu_open_ || !icon.menu || GetMenuItemCount(icon.menu) <= 0) return;
    menu_open_ = true;
    HWND before = GetForegroundWindow();
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_);
    UINT flags =
        TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    // The chosen item comes back as WM_COMMAND, the message a click on a menu item sends.
    TrackPopupMenuEx(icon.menu, flags, at.x, at.y, window_, nullptr);
    // The customary step after a notification area menu: it forces a switch back to this window's
    // queue, without which the next menu may close as soon as it opens.
    PostMessageW(window_, WM_NULL, 0, 0);
    // Messages handled while the menu was up may have removed the icon, so nothing from here on
    // uses `icon`.
    menu_open_ = false;
    // The window the click brought forward keeps the focus the menu took.
    if (before && before != window_ && GetForegroundWindow() == window_ && IsWindowVisible(before)) {
        SetForegroundWindow(before);
    }
}

// Splits the command that `add` composed: 0x0301 is icon 3, place 1, and so `menu[0]`. Place 0 is
// never given out and is refused, as is a place beyond the menu's end.
void NotifyArea::menu_command(WORD command) {
    Icon* icon = find(command >> 8);
    std::size_t place = (command & 0xFF);
    if (!icon || place == 0 || place > icon->options.menu.size() || !icon->options.on_menu_event) return;
    auto app = app_.lock();
    if (!app) return;
    // A copy, so the handler's argument survives if the handler removes the icon.
    std::string item = icon->options.menu[place - 1].id;
    (void)detail::guarded("The tray menu handler", [&] { icon->options.on_menu_event(*app, item); });
}

// Raises the balloon on the oldest tray icon, or on a carrier icon made for it when there is none.
// One balloon is remembered at a time: a new one replaces the record of the one before.
Result<void> NotifyArea::show_balloon(Balloon balloon) {
    if (!window_) return error("the notification area's window cannot be made");
    Icon* carrier = icons_.empty() ? nullptr : icons_.front().get();
    if (!carrier) {
        if (!balloon_carrier_) {
            balloon_carrier_ = std::make_unique<Icon>();
            balloon_carrier_->number = kBalloonCarrier;
            balloon_carrier_->picture = program_icon(small_icon_size());
        }
        carrier = balloon_carrier_.get();
    }
    // An icon still waiting for the taskbar gets another try here. If that fails the carrier is
    // kept, and the next balloon tries again.
    if (!carrier->on_taskbar && !put_on_taskbar(*carrier)) {
        return error("the taskbar's notification area is not there");
    }
    auto data = icon_data(window_, carrier->number);
    // NIF_INFO alone leaves the icon's picture, tip and message as they are.
    data.uFlags = NIF_INFO;
    copy_text(data.szInfoTitle, std::size(data.szInfoTitle), wide(balloon.title));
    // An empty text would take the balloon away instead of showing it.
    copy_text(data.szInfo, std::size(data.szInfo), balloon.body.empty() ? L" " : wide(balloon.body));
    veld::win32::Icon picture;
    if (balloon.picture) picture = icon_from_image(*balloon.picture, GetSystemMetrics(SM_CXICON));
    // NIIF_LARGE_ICON needs a picture of the SM_CXICON size asked for above; without a picture the
    // system's information icon is shown.
    data.dwInfoFlags = picture ? (NIIF_USER | NIIF_LARGE_ICON) : NIIF_INFO;
    data.hBalloonIcon = picture.get();
    if (balloon.silent) data.dwInfoFlags |= NIIF_NOSOUND;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return error("the taskbar did not take the balloon");
    // Recorded only once the shell has accepted the balloon. The record also owns the picture,
    // which keeps its handle alive while the balloon is up.
    balloon_ = Shown{carrier->number, std::move(balloon.owner), std::move(balloon.id), std::move(balloon.on_click),
                     std::move(picture)};
    return {};
}

void NotifyArea::withdraw_balloon(const std::string& owner, const std::string& id) {
    if (!balloon_ || balloon_->owner != owner || balloon_->id != id) return;
    auto data = icon_data(window_, balloon_->number);
    // NIF_INFO with the text left empty is how the shell is told to take a balloon away.
    data.uFlags = NIF_INFO;
    Shell_NotifyIconW(NIM_MODIFY, &data);
    // The record is cleared at once, so a hide message the shell sends afterwards finds no balloon
    // and changes nothing.
    balloon_ended(false);
}

// Forgets the balloon and takes the carrier off the taskbar before running the click handler, so a
// handler that raises a new balloon starts from a clean state and its record is not wiped
// afterwards.
void NotifyArea::balloon_ended(bool clicked) {
    std::optional<Shown> ended = std::move(balloon_);
    // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
    balloon_.reset();
    if (balloon_carrier_ && balloon_carrier_->on_taskbar) {
        auto data = icon_data(window_, balloon_carrier_->number);
        Shell_NotifyIconW(NIM_DELETE, &data);
        balloon_carrier_->on_taskbar = false;
    }
    if (clicked && ended && ended->on_click) (void)detail::guarded("The notification click handler", ended->on_click);
}

}  // namespace veld::win32

namespace veld {

Result<std::string> add_tray(const App& app, TrayOptions options) {
    auto& platform = static_cast<win32::Win32AppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    return win32::NotifyArea::of(platform)->add(std::move(options));
}

bool remove_tray(const App& app, std::string_view id) {
    auto& platform = static_cast<win32::Win32AppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    // When there is no area yet this makes one, which then finds no such icon and gives false.
    return win32::NotifyArea::of(platform)->remove(id);
}

}  // namespace veld
