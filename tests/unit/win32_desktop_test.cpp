// The Windows desktop services under Wine, driven by the program's own code: the activation
// shortcut as a system hot key pressed through the system's input, a taken one reported, the
// second launch handed over from another process, the badge on the taskbar button, and (where
// Wine runs a taskbar: see the taskbar run in cmake/portable_tests.cmake) the tray icon with its
// menu and the notifications' balloons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "detail/platform.hpp"
#include "program/activation_shortcut.hpp"
#include "program/lifecycle.hpp"
#include "program/tray.hpp"
#include "veld/badge.hpp"
#include "veld/global_shortcut.hpp"
#include "veld/log.hpp"
#include "veld/services.hpp"
#include "win32/backend.hpp"
#include "win32/badge.hpp"
#include "win32/notification_calls.hpp"
#include "win32/notify_area.hpp"
#include "win32/program.hpp"
#include "win32/shortcut_keys.hpp"
#include "win32/single_instance.hpp"

namespace veld::win32::testing {
namespace {

HWND main_window(const Program& program) {
    auto window = program.app().get_window("tarn");
    return window ? std::static_pointer_cast<Win32WindowImpl>(window->impl())->hwnd() : nullptr;
}

// Ends the run the way the program's does (the exit, then the loop's end), without a loop.
void end_run(const Program& program) {
    program.app().impl()->exit(0);
    (void)program.app().impl()->run([](const App&, RunEvent) {});
}

// Presses and releases a combination through the system's input, as a keyboard would.
void press(std::initializer_list<WORD> keys) {
    std::vector<INPUT> input;
    for (WORD key : keys) input.push_back(INPUT{INPUT_KEYBOARD, {.ki = {key, 0, 0, 0, 0}}});
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        input.push_back(INPUT{INPUT_KEYBOARD, {.ki = {*it, 0, KEYEVENTF_KEYUP, 0, 0}}});
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)), input.size());
}

TEST(Win32Shortcut, KeyNamesHaveTheirKeyCodes) {
    struct Case {
        const char* code;
        UINT key;
    } cases[] = {
        {"KeyA", 'A'},
        {"Digit7", '7'},
        {"F1", VK_F1},
        {"F24", VK_F24},
        {"Numpad5", VK_NUMPAD5},
        {"Backquote", VK_OEM_3},
        {"Equal", VK_OEM_PLUS},
        {"ArrowLeft", VK_LEFT},
        {"PageDown", VK_NEXT},
        {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
        {"F25", 0},
        {"F0", 0},
        {"Key", 0},
        {"Hyper", 0},
    };
    for (const auto& each : cases) EXPECT_EQ(virtual_key_for(each.code), each.key) << each.code;
}

TEST(Win32Shortcut, APressTogglesTheWindowsOnceAndTheKeyGoesBackAtExit) {
    Program program;
    HWND main = main_window(program);
    ASSERT_TRUE(main);
    ShowWindow(main, SW_SHOW);
    auto visibility = std::make_shared<tarn::Visibility>();
    ::testing::internal::CaptureStderr();
    tarn::register_activation_shortcut(program.app(), "Ctrl+Alt+F9", visibility);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Taken: nobody else gets the combination now.
    EXPECT_FALSE(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, VK_F9));

    // A press in the first 300 ms after registration is not taken for the user's; one after is,
    // and its release, which follows at once, does not toggle a second time.
    const auto registered = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.settle([&] {
        press({VK_CONTROL, VK_MENU, VK_F9});
        return !IsWindowVisible(main);
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - registered, std::chrono::milliseconds(300));
    EXPECT_TRUE(visibility->settled);
    program.settle([] { return false; }, 20);
    EXPECT_FALSE(IsWindowVisible(main)) << "the release toggled again";

    // Keys held longer than 300 ms toggle on the press and again on the release.
    auto key = [](WORD code, DWORD flags) { return INPUT{INPUT_KEYBOARD, {.ki = {code, 0, flags, 0, 0}}}; };
    program.settle([] { return false; }, 60);
    INPUT down[] = {key(VK_CONTROL, 0), key(VK_MENU, 0), key(VK_F9, 0)};
    ASSERT_EQ(SendInput(3, down, sizeof(INPUT)), 3u);
    ASSERT_TRUE(program.settle([&] { return IsWindowVisible(main) != FALSE; }));
    const auto shown = std::chrono::steady_clock::now();
    program.settle([&] { return std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(350); }, 400);
    EXPECT_TRUE(IsWindowVisible(main)) << "toggled while the keys were held";
    INPUT up[] = {key(VK_F9, KEYEVENTF_KEYUP), key(VK_MENU, KEYEVENTF_KEYUP), key(VK_CONTROL, KEYEVENTF_KEYUP)};
    ASSERT_EQ(SendInput(3, up, sizeof(INPUT)), 3u);
    EXPECT_TRUE(program.settle([&] { return !IsWindowVisible(main); })) << "the late release did not toggle";

    end_run(program);
    EXPECT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, VK_F9)) << "still held after the run";
    UnregisterHotKey(nullptr, 1);
}

TEST(Win32Shortcut, ACombinationTakenByAnotherIsReportedWithItsLine) {
    ASSERT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL | MOD_SHIFT, 'K'));
    {
        Program program;
        auto visibility = std::make_shared<tarn::Visibility>();
        ::testing::internal::CaptureStderr();
        tarn::register_activation_shortcut(program.app(), "ctrl + shift + K", visibility);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("[Tarn] Failed to bind global shortcut 'ctrl + shift + K': ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    UnregisterHotKey(nullptr, 7);
}

// The second launch, run as a process of its own by the test below.
TEST(Win32SecondLaunch, DISABLED_HandsItselfOverAndEnds) {
    const char* identifier = std::getenv("TARN_SECOND_LAUNCH_OF");
    ASSERT_TRUE(identifier);
    auto claimed = claim_single_instance(identifier);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_FALSE(*claimed) << "ran as a second instance";
}

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path;
}

TEST(Win32SecondLaunch, ALaterLaunchIsHandedToTheRunningInstance) {
    std::string identifier = "com.example.single" + std::to_string(GetCurrentProcessId());
    auto held = claim_single_instance(identifier);
    ASSERT_TRUE(held && *held) << (held ? "not the first instance" : held.error());
    std::vector<std::vector<std::string>> launches;
    Program program(nullptr, nullptr, [&](Builder& builder) {
        builder.service(std::make_shared<SingleInstanceService>(
            [&](const App&, std::vector<std::string> args, std::string) { launches.push_back(std::move(args)); },
            std::move(*held)));
    });

    SetEnvironmentVariableW(L"TARN_SECOND_LAUNCH_OF", wide(identifier).c_str());
    std::wstring command = L"\"" + own_path() +
                           L"\" --gtest_also_run_disabled_tests --gtest_brief=1 "
                           L"--gtest_filter=Win32SecondLaunch.DISABLED_HandsItselfOverAndEnds \"a file.txt\"";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    SetEnvironmentVariableW(L"TARN_SECOND_LAUNCH_OF", nullptr);
    bool ended = program.settle([&] { return WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0; }, 2000);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 0u) << "the second launch did not end as handed over";
    ASSERT_TRUE(program.settle([&] { return !launches.empty(); }));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].back(), "a file.txt");
}

TEST(Win32Lifecycle, CloseHidesTheMainWindowAndQuitKeepsItsPlaceInTheRoamingFolder) {
    auto visibility = std::make_shared<tarn::Visibility>();
    visibility->tray_shown = true;
    tarn::LifecycleSettings lifecycle;
    lifecycle.hide_on_close = true;
    lifecycle.tray = true;
    Program program(nullptr, nullptr, [&](Builder& builder) {
        builder.service(
            std::make_shared<WindowStateService>(kStateSize | kStatePosition | kStateMaximized | kStateDecorations));
        builder.on_window_event([lifecycle, visibility](const Window& window, WindowEvent& event) {
            tarn::on_window_event(window, event, lifecycle, visibility);
        });
    });
    auto main = program.app().get_window("tarn");
    HWND hwnd = main_window(program);
    ASSERT_TRUE(main && hwnd);
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(main->set_position(120, 80));
    ASSERT_TRUE(main->set_inner_size(640, 420));

    // The close button's message: the window goes out of sight and stays.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(program.settle([&] { return !IsWindowVisible(hwnd); }));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(visibility->settled);
    // Minimised and hidden, it still tells the place it comes back to.
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(main->position().value_or(std::pair{0, 0}), std::pair(120, 80));
    EXPECT_EQ(main->inner_size().value_or(std::pair{0, 0}), std::pair(640, 420));

    // Quit keeps the place in the roaming folder; the next window of that name takes it.
    tarn::quit(program.app(), lifecycle);
    auto roaming = platform::roaming_folder();
    ASSERT_TRUE(roaming);
    auto file = program.app_config_folder() / ".window-state.json";
    EXPECT_EQ(file.parent_path().parent_path(), *roaming);
    Json saved = Json::parse(read_file(utf8_from_path(file)), nullptr, false);
    ASSERT_TRUE(saved.contains("tarn")) << saved.dump();
    EXPECT_EQ(saved["tarn"]["x"], 120);
    EXPECT_EQ(saved["tarn"]["width"], 640);
    ShowWindow(hwnd, SW_RESTORE);
    ASSERT_TRUE(main->set_position(10, 10));
    program.app().service<WindowStateService>()->window_created(*main);
    EXPECT_EQ(main->position().value_or(std::pair{0, 0}), std::pair(120, 80));
    end_run(program);
}

// Records what the taskbar is asked to show on window buttons.
class TaskbarRecorder final : public ITaskbarList3 {
public:
    struct Overlay {
        HWND window;
        bool icon;
        std::wstring text;
    };
    std::vector<Overlay> overlays;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        for (const IID* known : {&IID_IUnknown, &IID_ITaskbarList, &IID_ITaskbarList2, &IID_ITaskbarList3}) {
            if (!IsEqualIID(iid, *known)) continue;
            *object = static_cast<ITaskbarList3*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Owned by its test, which outlives every reference the badge takes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR text) override {
        overlays.push_back({window, icon != nullptr, text ? text : L""});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
};

TEST(Win32Badge, TheCountIsDrawnOnTheMainWindowsButtonAndClearedAtZero) {
    TaskbarRecorder recorder;
    set_taskbar_list_source([&recorder] { return Ref<ITaskbarList3>::borrow(&recorder); });
    {
        Program program;
        auto main = program.app().get_window("tarn");
        ASSERT_TRUE(main);
        HWND hwnd = main_window(program);
        ASSERT_TRUE(set_badge_count(*main, 3));
        ASSERT_TRUE(set_badge_count(*main, 120));
        // A button made anew (Explorer restarted, the window shown again) gets the count back.
        SendMessageW(hwnd, taskbar_button_created_message(), 0, 0);
        ASSERT_TRUE(set_badge_count(*main, std::nullopt));
        SendMessageW(hwnd, taskbar_button_created_message(), 0, 0);
        ASSERT_EQ(recorder.overlays.size(), 4u);
        EXPECT_TRUE(recorder.overlays[0].icon);
        EXPECT_EQ(recorder.overlays[0].text, L"3");
        EXPECT_EQ(recorder.overlays[1].text, L"99+");
        EXPECT_EQ(recorder.overlays[2].text, L"99+");
        EXPECT_FALSE(recorder.overlays[3].icon);
        for (const auto& overlay : recorder.overlays) EXPECT_EQ(overlay.window, hwnd);
    }
    set_taskbar_list_source(nullptr);
    // Wine's own taskbar list takes the calls too.
    Program program;
    auto main = program.app().get_window("tarn");
    EXPECT_TRUE(set_badge_count(*main, 5));
    EXPECT_TRUE(set_badge_count(*main, std::nullopt));
}

TEST(Win32Badge, TheMarkIsARedDiscWithTheCountInWhite) {
    Icon icon = badge_icon(L"8", 32);
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    BITMAPINFO header{};
    header.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> pixels(32 * 32);
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &header, DIB_RGB_COLORS), 32);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 32 + x]; };
    EXPECT_EQ(at(0, 0) >> 24, 0u) << "the corner is not clear";
    int white = 0, red = 0;
    for (auto pixel : pixels) {
        if ((pixel & 0xFFFFFFu) == 0xFFFFFFu) ++white;
        if ((pixel & 0xFFFFFFu) == 0xD9252Bu && (pixel >> 24) == 0xFF) ++red;
    }
    EXPECT_GT(white, 10) << "no digit drawn";
    EXPECT_GT(red, 300) << "no disc drawn";
    EXPECT_EQ(badge_text(1), L"1");
    EXPECT_EQ(badge_text(99), L"99");
    EXPECT_EQ(badge_text(100), L"99+");
}

// The tray and the balloons need the taskbar's notification area, which Wine has in a desktop
// with its shell (the taskbar run); elsewhere these tests say why they do not run.
bool taskbar_here() {
    if (FindWindowW(L"Shell_TrayWnd", nullptr)) return true;
    if (std::getenv("TARN_EXPECT_TASKBAR")) ADD_FAILURE() << "no taskbar in this desktop";
    return false;
}

bool icon_on_taskbar(HWND window, UINT number) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = number;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// What the open menu shows, read while it is up (from a timer of the menu's own loop), then closed.
struct OpenMenu {
    std::vector<std::wstring> labels;
    std::vector<UINT> commands;
};
OpenMenu* reading = nullptr;

void CALLBACK read_open_menu(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup) return;
    KillTimer(nullptr, timer);
    auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        wchar_t label[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), label, 64, MF_BYPOSITION);
        reading->labels.push_back(label);
        reading->commands.push_back(GetMenuItemID(menu, i));
    }
    EndMenu();
}

OpenMenu open_menu(HWND area, UINT number, UINT event) {
    OpenMenu menu;
    reading = &menu;
    SetTimer(nullptr, 0, 20, read_open_menu);
    SendMessageW(area, kNotifyIconMessage, MAKEWPARAM(100, 100), MAKELPARAM(event, number));
    reading = nullptr;
    return menu;
}

TEST(Win32Tray, TheIconsMenuReachesTheProgramAndTheIconGoesAtExit) {
    if (!taskbar_here()) GTEST_SKIP() << "no taskbar in this desktop";
    Program program([](Json& config) {
        config["system_tray"]["windows"] = true;
        config["multi_window"] = true;
    });
    HWND main = main_window(program);
    ShowWindow(main, SW_SHOW);
    auto visibility = std::make_shared<tarn::Visibility>();
    tarn::LifecycleSettings lifecycle;
    lifecycle.tray = true;
    lifecycle.multi_window = true;
    ASSERT_TRUE(tarn::setup_tray(program.app(), program.config(), lifecycle, visibility));
    EXPECT_TRUE(visibility->tray_shown);

    auto& platform = static_cast<Win32AppImpl&>(*program.app().impl());
    auto area = NotifyArea::of(platform);
    auto number = area->icon_number(program.identifier());
    ASSERT_TRUE(number);
    EXPECT_TRUE(icon_on_taskbar(area->window(), *number));

    // The right button's release opens the menu with the program's items in order.
    OpenMenu menu = open_menu(area->window(), *number, WM_CONTEXTMENU);
    std::vector<std::wstring> expected;
    for (const auto& item : tarn::tray_menu_items(tarn::user_tray_language(), true))
        expected.push_back(wide(item.label));
    EXPECT_EQ(menu.labels, expected);
    ASSERT_EQ(menu.commands.size(), 4u);

    // A click on "Hide", then on "Show": the command the menu sends its window.
    SendMessageW(area->window(), WM_COMMAND, menu.commands[1], 0);
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_TRUE(visibility->settled);
    SendMessageW(area->window(), WM_COMMAND, menu.commands[2], 0);
    EXPECT_TRUE(IsWindowVisible(main));

    // A left click toggles the windows, and the menu opens too.
    menu = open_menu(area->window(), *number, WM_LBUTTONUP);
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_EQ(menu.labels.size(), 4u);

    // Explorer starting again finds the icon back.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = area->window();
    gone.uID = *number;
    Shell_NotifyIconW(NIM_DELETE, &gone);
    ASSERT_FALSE(icon_on_taskbar(area->window(), *number));
    SendMessageW(area->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_on_taskbar(area->window(), *number));

    end_run(program);
    EXPECT_FALSE(icon_on_taskbar(area->window(), *number)) << "the icon stays after the run";
}

// Wine has no Windows Runtime toasts: the notifications fall back to balloons, said once.
TEST(Win32Balloon, ANotificationRaisesABalloonWhoseClickComesBackToThePage) {
    if (!taskbar_here()) GTEST_SKIP() << "no taskbar in this desktop";
    std::vector<std::string> lines;
    set_log_sink([&](std::string_view line) { lines.emplace_back(line); });
    struct Unsink {
        ~Unsink() { set_log_sink({}); }
    } unsink;
    NotifyingProgram program;
    FakeWebView& view = program.view();

    // Without a tray icon the balloon comes on an icon of its own, which goes with the balloon.
    Json reply = program.notify("c:1", "n1");
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["value"], (Json{{"nativeClick", true}, {"suppressed", false}}));
    auto& platform = static_cast<Win32AppImpl&>(*program.app().impl());
    HWND area = NotifyArea::of(platform)->window();
    const UINT carrier = 0xFF;
    EXPECT_TRUE(icon_on_taskbar(area, carrier));

    // The click on it, as the shell reports it, comes back to the page.
    SendMessageW(area, kNotifyIconMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, carrier));
    ASSERT_TRUE(program.settle([&] { return !view.evaluated.empty(); }));
    EXPECT_NE(view.evaluated.back().find(L"__tarnNotificationClick(\"n1\")"), std::wstring::npos);
    EXPECT_FALSE(icon_on_taskbar(area, carrier)) << "the balloon's icon stays";

    // A balloon that times out is gone without a click.
    std::size_t evaluated = view.evaluated.size();
    ASSERT_FALSE(program.notify("c:2", "n2").is_null());
    SendMessageW(area, kNotifyIconMessage, 0, MAKELPARAM(NIN_BALLOONTIMEOUT, carrier));
    program.settle([] { return false; }, 10);
    EXPECT_EQ(view.evaluated.size(), evaluated);
    EXPECT_FALSE(icon_on_taskbar(area, carrier));

    auto fallbacks = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Notifications fall back to the notification area's balloons: ");
    });
    EXPECT_EQ(fallbacks, 1) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace veld::win32::testing
