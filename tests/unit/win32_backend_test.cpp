// The Windows backend driven through the program's own window build, on stand-in engine objects
// (the engine itself does not run here): the scripts a document gets and their order, the page
// bridge's sender check, navigation and new-window answers, the engine's downloads, permission
// requests, the shell's own pages and the site bar. Run under Wine, with real windows of Wine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "commands/commands.hpp"
#include "detail/platform.hpp"
#include "program/permissions.hpp"
#include "util/app_state.hpp"
#include "util/config.hpp"
#include "util/embedded.hpp"
#include "veld/files.hpp"
#include "win32/backend.hpp"
#include "win32/program.hpp"
#include "win32/stand_ins.hpp"
#include "windows/build.hpp"
#include "windows/site_bar.hpp"

namespace veld::win32::testing {
namespace {

std::string narrow_text(const std::wstring& text) { return utf8_from_path(std::filesystem::path(text)); }

Json reply_of(const std::wstring& posted) { return Json::parse(narrow_text(posted)); }

// The prefix's handler of https addresses, for one test: in place of the browser, a command that
// writes the address it is handed to the file `record_to` names. What the program hands the shell
// arrives there. One file per address: the command's writes do not share a file.
class RecordedHttpsOpens {
public:
    RecordedHttpsOpens() {
        wchar_t before[2048];
        DWORD size = sizeof before;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, before, &size) ==
            ERROR_SUCCESS) {
            previous_ = before;
        }
    }
    ~RecordedHttpsOpens() {
        if (previous_) {
            set(*previous_);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr);
        }
    }
    bool record_to(const std::filesystem::path& file) {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        return set(std::wstring(system) + L"\\cmd.exe /c echo %1> \"" + file.wstring() + L"\"");
    }
    // The address written to `file`, once it is there.
    static std::string recorded(const std::filesystem::path& file) {
        std::error_code unknown;
        if (std::filesystem::file_size(file, unknown) == 0 || unknown) return "";
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == ' '; }), line.end());
        return line;
    }

private:
    static constexpr const wchar_t* kCommandKey = L"Software\\Classes\\https\\shell\\open\\command";
    static bool set(const std::wstring& command) {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, kCommandKey, nullptr, REG_SZ, command.c_str(),
                               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    std::optional<std::wstring> previous_;
};

std::wstring text_of(HWND control) {
    wchar_t text[512] = {};
    GetWindowTextW(control, text, static_cast<int>(std::size(text)));
    return text;
}

// The window's buttons, by their labels, with their places.
std::map<std::wstring, RECT> buttons_of(HWND window) {
    std::map<std::wstring, RECT> found;
    for (HWND child = FindWindowExW(window, nullptr, L"BUTTON", nullptr); child;
         child = FindWindowExW(window, child, L"BUTTON", nullptr)) {
        RECT place{};
        GetWindowRect(child, &place);
        found[text_of(child)] = place;
    }
    return found;
}

TEST(Win32Backend, DocumentScriptsAreAddedInOrderBeforeTheFirstLoad) {
    Program program;
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    // The bridge, then the program's scripts in its table's order, then the shell's services; the
    // configuration script is the program's first.
    ASSERT_GE(view.scripts.size(), 4u);
    EXPECT_NE(view.scripts[0].find(L"bridge_webview2.js"), std::wstring::npos);
    EXPECT_NE(view.scripts[0].find(L"veld://scripts/bridge.js"), std::wstring::npos);
    EXPECT_EQ(view.scripts[1].rfind(L"window.tarnConfig = ", 0), 0u);
    std::vector<std::size_t> places;
    for (const wchar_t* name :
         {L"shared_routing.js", L"signin_detection.js", L"subframe_bridge.js", L"style_injection.js", L"toast.js",
          L"event.js", L"site_styles.js", L"theme_refresh.js"}) {
        std::size_t found = view.scripts.size();
        for (std::size_t i = 0; i < view.scripts.size() && found == view.scripts.size(); ++i) {
            if (view.scripts[i].find(std::wstring(L"sourceURL=tarn://scripts/") + name) != std::wstring::npos)
                found = i;
        }
        ASSERT_LT(found, view.scripts.size()) << narrow_text(name);
        places.push_back(found);
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
    // Every script was in place before the page was asked for, and the page is the site.
    EXPECT_EQ(view.navigations, std::vector<std::wstring>{L"https://app.example/"});
    // The engine was started on the program's data folder with its switches.
    EXPECT_NE(program.engine.environment().switches.find(L"--disable-features="), std::wstring::npos);
    EXPECT_FALSE(program.engine.environment().data_folder.empty());
}

TEST(Win32Backend, PageCallsAreAnsweredOnlyForTheSitesOwnFrames) {
    Program program;
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    auto call = [](const char* id) {
        return wide(
            Json{{"veld", "invoke"}, {"id", id}, {"command", "plugin:window|is_fullscreen"}, {"args", Json::object()}}
                .dump());
    };
    struct Case {
        const char* id;
        const wchar_t* source;
        bool allowed;
    } cases[] = {
        {"a:1", L"https://app.example/inbox", true},
        {"a:2", L"https://evil.example/", false},
        {"a:3", L"https://app.example.evil.example/", false},
        {"a:4", L"http://app.example/", false},
    };
    for (const auto& each : cases) {
        auto message = Ref<FakeWebMessage>::adopt(new FakeWebMessage(each.source, call(each.id)));
        view.WebMessageReceived.raise(static_cast<ICoreWebView2*>(&view),
                                      static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(message.get()));
    }
    ASSERT_TRUE(program.settle([&] { return view.posted.size() >= std::size(cases); }));
    for (const auto& each : cases) {
        bool seen = false;
        for (const auto& posted : view.posted) {
            Json reply = reply_of(posted);
            if (reply["id"] != each.id) continue;
            seen = true;
            EXPECT_EQ(reply["ok"], each.allowed) << narrow_text(each.source) << ": " << reply.dump();
            if (each.allowed) {
                EXPECT_EQ(reply["value"], false);
            }
        }
        EXPECT_TRUE(seen) << each.id;
    }

    // A sub-frame of another site speaks on its own channel, and is answered there, refused.
    auto frame = Ref<FakeFrame>::adopt(new FakeFrame);
    auto created = Ref<FakeFrameCreated>::adopt(new FakeFrameCreated(frame));
    view.FrameCreated.raise(static_cast<ICoreWebView2*>(&view),
                            static_cast<ICoreWebView2FrameCreatedEventArgs*>(created.get()));
    auto framed = Ref<FakeWebMessage>::adopt(new FakeWebMessage(L"https://ads.example/frame", call("f:1")));
    frame->messages.raise(static_cast<ICoreWebView2Frame*>(frame.get()),
                          static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(framed.get()));
    ASSERT_TRUE(program.settle([&] { return !frame->posted.empty(); }));
    Json reply = reply_of(frame->posted.front());
    EXPECT_EQ(reply["id"], "f:1");
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["value"].get<std::string>().find("not allowed"), std::string::npos) << reply.dump();

    // What is not a call of the shell's is no call at all.
    std::size_t before = view.posted.size();
    for (const wchar_t* other : {L"\"hello\"", L"{\"veld\":\"invoke\",\"id\":5}", L"[[[[[[[]]]]]]]"}) {
        auto message = Ref<FakeWebMessage>::adopt(new FakeWebMessage(L"https://app.example/", other));
        view.WebMessageReceived.raise(static_cast<ICoreWebView2*>(&view),
                                      static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(message.get()));
    }
    program.settle([] { return false; });
    EXPECT_EQ(view.posted.size(), before);
}

TEST(Win32Backend, NewWindowsGetAWindowOfTheProgramsAndNavigationsAreLetThrough) {
    Program program([](Json& config) { config["windows"][0]["new_window"] = true; });
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));

    auto starting = Ref<FakeNavigationStarting>::adopt(new FakeNavigationStarting(L"https://app.example/next"));
    view.NavigationStarting.raise(static_cast<ICoreWebView2*>(&view),
                                  static_cast<ICoreWebView2NavigationStartingEventArgs*>(starting.get()));
    EXPECT_FALSE(starting->cancelled);

    auto request = Ref<FakeNewWindowRequest>::adopt(new FakeNewWindowRequest(L"https://app.example/compose"));
    view.NewWindowRequested.raise(static_cast<ICoreWebView2*>(&view),
                                  static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(request.get()));
    EXPECT_TRUE(request->handled);
    ASSERT_TRUE(program.settle([&] { return request->deferral && request->deferral->completed; }));
    ASSERT_EQ(program.engine.environment().views.size(), 2u);
    // The page's window.open answers with the new window's own view, which the engine then loads:
    // the program does not load it a second time.
    EXPECT_EQ(request->new_window.get(), static_cast<ICoreWebView2*>(program.engine.environment().views[1].get()));
    EXPECT_TRUE(program.engine.environment().views[1]->navigations.empty());
    EXPECT_TRUE(program.app().get_window("tarn-1").has_value());
}

TEST(Win32Backend, WithoutNewWindowsOnlyBlankPopUpsOpen) {
    Program program([](Json& config) { config["windows"][0]["new_window"] = false; });
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    auto web = Ref<FakeNewWindowRequest>::adopt(new FakeNewWindowRequest(L"https://other.example/"));
    view.NewWindowRequested.raise(static_cast<ICoreWebView2*>(&view),
                                  static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(web.get()));
    EXPECT_TRUE(web->handled);
    EXPECT_FALSE(web->new_window);
    EXPECT_FALSE(web->deferral);
    auto blank = Ref<FakeNewWindowRequest>::adopt(new FakeNewWindowRequest(L"about:blank"));
    view.NewWindowRequested.raise(static_cast<ICoreWebView2*>(&view),
                                  static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(blank.get()));
    ASSERT_TRUE(program.settle([&] { return blank->deferral && blank->deferral->completed; }));
    EXPECT_TRUE(blank->new_window);
}

TEST(Win32Backend, TheEnginesDownloadsGoToTheDestinationUnderAFreeName) {
    Program program;
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    const auto destination = program.folder() / "downloads";
    std::filesystem::create_directories(destination);
    std::ofstream(destination / "report.pdf") << "kept";

    auto download = Ref<FakeDownloadStarting>::adopt(new FakeDownloadStarting(
        L"https://app.example/files/report.pdf", L"C:\\Users\\someone\\Downloads\\report.pdf"));
    view.DownloadStarting.raise(static_cast<ICoreWebView2*>(&view),
                                static_cast<ICoreWebView2DownloadStartingEventArgs*>(download.get()));
    EXPECT_FALSE(download->cancelled);
    EXPECT_EQ(std::filesystem::path(download->result_path), destination / "report-1.pdf");
    // The engine's own list shows the download's progress.
    EXPECT_EQ(download->handled, std::optional<bool>(false));
    EXPECT_EQ(read_file(utf8_from_path(destination / "report.pdf")), "kept");
}

TEST(Win32Backend, PermissionRequestsFollowTheProgramsRules) {
    // Answers the user gave in an earlier run, kept in the application's folder.
    Program program(nullptr, [](Program& self) {
        std::filesystem::create_directories(self.app_config_folder());
        std::ofstream(self.app_config_folder() / "site-permissions.json")
            << R"({"answers":[{"origin":"https://app.example","kind":"camera","answer":"allow"},)"
            << R"({"origin":"https://app.example","kind":"location","answer":"deny"}]})";
    });
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    auto ask = [&](const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind) {
        auto request = Ref<FakePermissionRequest>::adopt(new FakePermissionRequest(uri, kind));
        view.PermissionRequested.raise(static_cast<ICoreWebView2*>(&view),
                                       static_cast<ICoreWebView2PermissionRequestedEventArgs*>(request.get()));
        return request;
    };
    auto answered = [](const Ref<FakePermissionRequest>& request) {
        return request->deferral && request->deferral->completed;
    };
    auto camera = ask(L"https://app.example/call", COREWEBVIEW2_PERMISSION_KIND_CAMERA);
    auto location = ask(L"https://app.example/map", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION);
    ASSERT_TRUE(program.settle([&] { return answered(camera) && answered(location); }));
    EXPECT_EQ(camera->state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    EXPECT_EQ(location->state, COREWEBVIEW2_PERMISSION_STATE_DENY);

    // The same camera for another site is not the site's to have: the window asks in its bar, and
    // the request waits until the user answers there.
    auto other = ask(L"https://other.example/", COREWEBVIEW2_PERMISSION_KIND_CAMERA);
    program.settle([] { return false; });
    EXPECT_FALSE(answered(other));
    auto window = program.app().get_window("tarn");
    ASSERT_TRUE(window);
    HWND hwnd = std::static_pointer_cast<Win32WindowImpl>(window->impl())->hwnd();
    HWND allow = FindWindowExW(hwnd, nullptr, L"BUTTON", nullptr);
    ASSERT_TRUE(allow) << "no prompt bar";
    SendMessageW(allow, BM_CLICK, 0, 0);
    ASSERT_TRUE(program.settle([&] { return answered(other); }));
    EXPECT_EQ(other->state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    EXPECT_FALSE(FindWindowExW(hwnd, nullptr, L"BUTTON", nullptr)) << "the bar stays after the answer";
}

TEST(Win32Backend, TheShellsOwnPagesAreServedWithTheirTypes) {
    Program program;
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    EXPECT_NE(std::find(view.filters.begin(), view.filters.end(), L"veld://localhost/*"), view.filters.end());
    struct Case {
        const wchar_t* uri;
        int status;
        const wchar_t* type;
        const char* body;
    } cases[] = {
        {L"veld://localhost/", 200, L"text/html", "<p>here</p>"},
        {L"veld://localhost/app.js", 200, L"text/javascript", "void 0;"},
        {L"veld://localhost/missing.css", 404, L"text/plain", ""},
    };
    for (const auto& each : cases) {
        auto request = Ref<FakeResourceRequest>::adopt(new FakeResourceRequest(each.uri));
        view.WebResourceRequested.raise(static_cast<ICoreWebView2*>(&view),
                                        static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(request.get()));
        ASSERT_TRUE(request->response) << narrow_text(each.uri);
        EXPECT_EQ(request->answer()->status, each.status) << narrow_text(each.uri);
        EXPECT_NE(request->answer()->headers.find(std::wstring(L"Content-Type: ") + each.type), std::wstring::npos)
            << narrow_text(request->answer()->headers);
        EXPECT_EQ(request->answer()->body, each.body);
    }
    // Another site's addresses are the network's.
    auto other = Ref<FakeResourceRequest>::adopt(new FakeResourceRequest(L"https://app.example/app.js"));
    view.WebResourceRequested.raise(static_cast<ICoreWebView2*>(&view),
                                    static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(other.get()));
    EXPECT_FALSE(other->response);
}

TEST(Win32Backend, AUsersLinkToAnotherSiteGoesToTheSystemBrowserWhileRedirectsLoadInPlace) {
    Program program;
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    RecordedHttpsOpens opens;
    // What nothing should have handed over lands here.
    const auto stray = program.folder() / "stray.txt";
    ASSERT_TRUE(opens.record_to(stray));

    const NavigationStart user{.user_initiated = true};
    struct Case {
        const char* what;
        const wchar_t* uri;
        NavigationStart start;
        bool loads;
    } cases[] = {
        {"the user's link in the site", L"https://app.example/inbox", user, true},
        {"a page script's load", L"https://other.example/script", {}, true},
        {"a server's redirect after the user's link",
         L"https://other.example/landing",
         {.user_initiated = true, .redirected = true},
         true},
        {"a reload",
         L"https://other.example/again",
         {.user_initiated = true, .kind = COREWEBVIEW2_NAVIGATION_KIND_RELOAD},
         true},
        {"a step through the history",
         L"https://other.example/before",
         {.user_initiated = true, .kind = COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD},
         true},
        {"the user's link to another site", L"https://other.example/page", user, false},
        {"the same on a runtime without the navigation's kind",
         L"https://other.example/older",
         {.user_initiated = true, .has_kind = false},
         false},
    };
    int handed_over = 0;
    for (const auto& each : cases) {
        view.source = L"https://app.example/";
        const auto record = program.folder() / ("opened-" + std::to_string(handed_over) + ".txt");
        if (!each.loads) {
            ASSERT_TRUE(opens.record_to(record));
        }
        EXPECT_EQ(view.load(each.uri, each.start), each.loads) << each.what;
        if (each.loads) continue;
        // The window keeps its page; the address goes to the system's handler.
        EXPECT_EQ(view.source, L"https://app.example/") << each.what;
        EXPECT_TRUE(program.settle([&] { return !RecordedHttpsOpens::recorded(record).empty(); }, 1000)) << each.what;
        EXPECT_EQ(RecordedHttpsOpens::recorded(record), narrow_text(each.uri)) << each.what;
        ++handed_over;
        ASSERT_TRUE(opens.record_to(stray));
    }
    // The engine calls its own loads the user's: the program's load of another site's address is
    // no link the user followed.
    view.source = L"https://app.example/";
    view.loads = true;
    ASSERT_TRUE(program.app().get_window("tarn")->webview().navigate("https://other.example/asked"));
    EXPECT_TRUE(program.settle([&] { return view.source == L"https://other.example/asked"; }));

    program.settle([] { return false; }, 40);
    EXPECT_FALSE(std::filesystem::exists(stray)) << RecordedHttpsOpens::recorded(stray);
}

TEST(Win32Backend, AnotherSitesPageShowsTheSiteBarWhoseButtonLeadsBack) {
    Program program(nullptr, nullptr, [](Builder& builder) {
        builder.on_page_load(
            [pages = std::make_shared<tarn::SitePages>()](const WebView& webview, const PageLoadEvent& event) {
                tarn::follow_page_for_site_bar(webview, event, pages);
            });
    });
    FakeWebView& view = program.view();
    ASSERT_TRUE(program.settle([&] { return !view.navigations.empty(); }));
    view.loads = true;
    HWND hwnd = std::static_pointer_cast<Win32WindowImpl>(program.app().get_window("tarn")->impl())->hwnd();
    FakeController& controller = *program.engine.environment().controllers.at(0).get();
    const wchar_t* back = L"&Back to Example";

    ASSERT_TRUE(view.load(L"https://app.example/inbox", {.user_initiated = true}));
    EXPECT_TRUE(buttons_of(hwnd).empty());
    EXPECT_EQ(controller.bounds.top, 0);

    // A sign-in page on another site, reached through the server: the bar names its origin, and
    // the page is put below it.
    ASSERT_TRUE(view.load(L"https://login.other.example/start", {.user_initiated = true, .redirected = true}));
    ASSERT_EQ(buttons_of(hwnd).count(back), 1u);
    HWND text = FindWindowExW(hwnd, nullptr, L"STATIC", nullptr);
    ASSERT_TRUE(text);
    EXPECT_EQ(text_of(text), L"https://login.other.example");
    const LONG bar = controller.bounds.top;
    EXPECT_GT(bar, 0);
    // The next page of that site changes the same bar.
    ASSERT_TRUE(view.load(L"https://sso.third.example/", {.redirected = true}));
    EXPECT_EQ(text_of(text), L"https://sso.third.example");
    EXPECT_EQ(buttons_of(hwnd).size(), 1u);

    // A question of the page's comes above the bar shown before it, and both keep their room.
    auto request = Ref<FakePermissionRequest>::adopt(
        new FakePermissionRequest(L"https://sso.third.example/", COREWEBVIEW2_PERMISSION_KIND_CAMERA));
    view.PermissionRequested.raise(static_cast<ICoreWebView2*>(&view),
                                   static_cast<ICoreWebView2PermissionRequestedEventArgs*>(request.get()));
    ASSERT_TRUE(program.settle([&] { return buttons_of(hwnd).size() == 3u; }));
    auto buttons = buttons_of(hwnd);
    RECT site_button = buttons.at(back);
    for (const auto& [label, place] : buttons) {
        if (label != back) {
            EXPECT_LT(place.bottom, site_button.top) << narrow_text(label);
        }
    }
    EXPECT_EQ(controller.bounds.top, 2 * bar);
    // Answered from the keyboard while the page has it (Alt and a button's access key; another key
    // stays the page's), the question goes and the bar moves up.
    auto press = [&](UINT key) {
        auto pressed =
            Ref<FakeAcceleratorKey>::adopt(new FakeAcceleratorKey(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, key));
        controller.AcceleratorKeyPressed.raise(
            static_cast<ICoreWebView2Controller*>(&controller),
            static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(pressed.get()));
        return pressed->handled;
    };
    EXPECT_FALSE(press('Q'));
    ASSERT_EQ(buttons.count(L"&Deny"), 1u);
    EXPECT_TRUE(press('D'));
    ASSERT_TRUE(program.settle([&] { return request->deferral && request->deferral->completed; }));
    EXPECT_EQ(request->state, COREWEBVIEW2_PERMISSION_STATE_DENY);
    EXPECT_EQ(buttons_of(hwnd).size(), 1u);
    EXPECT_EQ(controller.bounds.top, bar);

    // The button leads back to the site's last page, and the bar goes with the other site's page.
    SendMessageW(FindWindowExW(hwnd, nullptr, L"BUTTON", back), BM_CLICK, 0, 0);
    ASSERT_TRUE(program.settle([&] { return view.source == L"https://app.example/inbox"; }));
    EXPECT_EQ(view.navigations.back(), L"https://app.example/inbox");
    EXPECT_TRUE(buttons_of(hwnd).empty());
    EXPECT_FALSE(FindWindowExW(hwnd, nullptr, L"STATIC", nullptr));
    EXPECT_EQ(controller.bounds.top, 0);
}

}  // namespace
}  // namespace veld::win32::testing
