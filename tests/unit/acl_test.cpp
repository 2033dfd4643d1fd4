// The permission check before dispatch, with the program's own permission set file and a
// configured-origins set built the way startup builds it.
#include <gtest/gtest.h>

#include "detail/access.hpp"
#include "util/embedded.hpp"
#include "veld/capability.hpp"

namespace veld::detail {
namespace {

// The origin of the application's own pages, handed to every check as the one that counts as
// local.
constexpr std::string_view kLocal = "veld://localhost";

// Returns the embedded file's set first and, only when remote URLs are given, a second set for
// those pages. The tests below rely on this order when they pick sets[0] and sets[1].
std::vector<Capability> program_sets(std::vector<std::string> remote_urls) {
    auto files = tarn::embedded_permission_files();
    EXPECT_FALSE(files.empty());
    auto file_set = parse_capability(files.front().content);
    EXPECT_TRUE(file_set.has_value());
    std::vector<Capability> sets{*file_set};
    if (!remote_urls.empty()) {
        // The copy keeps the file's labels and permissions, so the two sets differ only in their
        // identifier and in the pages they cover.
        Capability remote = *file_set;
        remote.identifier = "tarn-configured-origins";
        remote.local = false;
        remote.remote_urls = std::move(remote_urls);
        sets.push_back(remote);
    }
    return sets;
}

// One request and its expected answer. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct AccessCase {
    const char* name;
    const char* label;
    const char* url;
    const char* origin;
    const char* command;
    bool allowed;
};

class AccessDecisions : public testing::TestWithParam<AccessCase> {};

TEST_P(AccessDecisions, FollowLabelPageAndPermission) {
    auto sets = program_sets({"http://127.0.0.1:8000/*", "http://[\\:\\:1]:3000/*"});
    const auto& c = GetParam();
    EXPECT_EQ(command_allowed(sets, {c.label, c.url, c.origin, c.command}, kLocal), c.allowed);
}

// Many refused rows are an allowed request with one part changed, so that part alone explains the
// refusal: port 8000 passes and 8001 does not, label "tarn-12" passes and "tarnish" does not. Keep
// that when adding rows, since a row with two wrong parts would still pass if one of the two
// checks were lost. The function at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessDecisions,
    testing::Values(
        AccessCase{"remote_main", "tarn", "http://127.0.0.1:8000/app?x#y", "http://127.0.0.1:8000", "set_zoom", true},
        AccessCase{"remote_additional", "tarn-12", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "download_file",
                   true},
        AccessCase{"remote_ipv6", "tarn", "http://[::1]:3000/", "http://[::1]:3000", "webview_navigate", true},
        AccessCase{"local_page", "tarn", "veld://localhost/index.html", "veld://localhost", "set_title_bar_color",
                   true},
        AccessCase{"shell_open", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "plugin:shell|open", true},
        AccessCase{"window_drag", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000",
                   "plugin:window|start_dragging", true},
        AccessCase{"window_fullscreen", "tarn-1", "veld://localhost/", "veld://localhost",
                   "plugin:window|set_fullscreen", true},
        // Not one of the program's pages.
        AccessCase{"other_port", "tarn", "http://127.0.0.1:8001/", "http://127.0.0.1:8001", "set_zoom", false},
        AccessCase{"other_host", "tarn", "http://localhost:8000/", "http://localhost:8000", "set_zoom", false},
        AccessCase{"other_scheme", "tarn", "https://127.0.0.1:8000/", "https://127.0.0.1:8000", "set_zoom", false},
        AccessCase{"asset_lookalike", "tarn", "veld://localhost.evil/", "veld://localhost.evil", "set_zoom", false},
        AccessCase{"asset_other_host", "tarn", "veld://other/", "veld://other", "set_zoom", false},
        // The origin the engine reports must be the URL's own, and not opaque.
        AccessCase{"sandboxed_frame", "tarn", "http://127.0.0.1:8000/", "null", "set_zoom", false},
        AccessCase{"empty_origin", "tarn", "http://127.0.0.1:8000/", "", "set_zoom", false},
        AccessCase{"origin_mismatch", "tarn", "http://127.0.0.1:8000/", "http://evil.test", "set_zoom", false},
        AccessCase{"about_blank_inheriting", "tarn", "about:blank", "http://127.0.0.1:8000", "set_zoom", false},
        AccessCase{"srcdoc_inheriting", "tarn", "about:srcdoc", "http://127.0.0.1:8000", "set_zoom", false},
        AccessCase{"blob_url", "tarn", "blob:http://127.0.0.1:8000/1-2", "http://127.0.0.1:8000", "set_zoom", false},
        AccessCase{"data_url", "tarn", "data:text/html,x", "null", "set_zoom", false},
        // Labels.
        AccessCase{"label_other", "popup", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "set_zoom", false},
        AccessCase{"label_prefix_only", "tarnish", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "set_zoom",
                   false},
        AccessCase{"label_case", "Tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "set_zoom", false},
        AccessCase{"label_empty", "", "veld://localhost/", "veld://localhost", "set_zoom", false},
        // Commands.
        AccessCase{"not_granted_service", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000",
                   "plugin:opener|open_url", false},
        AccessCase{"unknown_command", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "format_disk", false},
        AccessCase{"dashes_not_a_way_in", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "allow-set-zoom",
                   false},
        AccessCase{"case_matters", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "Set_Zoom", false},
        AccessCase{"malformed_plugin", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "plugin:shell",
                   false},
        AccessCase{"plugin_with_colon", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000",
                   "plugin:core:window|close", false},
        AccessCase{"empty_command", "tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Tries each set alone against a local and a remote request that are both for set_zoom from
// "tarn". Only the page differs, so the four answers show that the sets do not overlap. An empty
// list of sets grants nothing, even to a local page.
TEST(AccessSets, RemoteSetDoesNotCoverLocalPagesAndFileSetDoesNotCoverRemoteOnes) {
    auto sets = program_sets({"http://127.0.0.1:8000/*"});
    auto remote_only = std::vector<Capability>{sets[1]};
    auto file_only = std::vector<Capability>{sets[0]};
    AccessRequest local{"tarn", "veld://localhost/index.html", "veld://localhost", "set_zoom"};
    AccessRequest remote{"tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "set_zoom"};
    EXPECT_FALSE(command_allowed(remote_only, local, kLocal));
    EXPECT_TRUE(command_allowed(remote_only, remote, kLocal));
    EXPECT_TRUE(command_allowed(file_only, local, kLocal));
    EXPECT_FALSE(command_allowed(file_only, remote, kLocal));
    EXPECT_FALSE(command_allowed({}, local, kLocal));
}

// The denying set is added last, after the set that allows the same command, so the refusal shows
// that an earlier match does not settle the answer. The two requests that follow each step outside
// the denying set in one respect and are allowed again.
TEST(AccessSets, ADenyInAnApplyingSetWins) {
    auto sets = program_sets({"http://127.0.0.1:8000/*"});
    Capability denying;
    denying.identifier = "deny-zoom";
    denying.webviews = {"tarn"};
    denying.local = false;
    denying.remote_urls = {"http://127.0.0.1:8000/*"};
    denying.permissions = {"deny-set-zoom"};
    sets.push_back(denying);
    EXPECT_FALSE(
        command_allowed(sets, {"tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "set_zoom"}, kLocal));
    // The denying set names only the label "tarn", without a wildcard, so "tarn-2" is not touched
    // by it.
    EXPECT_TRUE(
        command_allowed(sets, {"tarn-2", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "set_zoom"}, kLocal));
    // The same label and page as the refused request: a deny takes away its own command and leaves
    // the others.
    EXPECT_TRUE(
        command_allowed(sets, {"tarn", "http://127.0.0.1:8000/", "http://127.0.0.1:8000", "webview_navigate"}, kLocal));
}

// Underscores become dashes, and the allow or deny prefix goes in front of the command. A plugin's
// name comes before that prefix: "plugin:shell|open" gives "shell:allow-open". The window and
// webview plugins get "core:" in front as well, while shell and notification do not.
TEST(AccessNames, PermissionIdentifiers) {
    EXPECT_EQ(permission_for_command("set_title_bar_color"), "allow-set-title-bar-color");
    EXPECT_EQ(permission_for_command("download_file", false), "deny-download-file");
    EXPECT_EQ(permission_for_command("plugin:shell|open"), "shell:allow-open");
    EXPECT_EQ(permission_for_command("plugin:window|start_dragging"), "core:window:allow-start-dragging");
    EXPECT_EQ(permission_for_command("plugin:webview|internal_toggle_devtools"),
              "core:webview:allow-internal-toggle-devtools");
    EXPECT_EQ(permission_for_command("plugin:notification|is_permission_granted"),
              "notification:allow-is-permission-granted");
    // A name that cannot be mapped gives an empty identifier: here the plugin part is empty, then
    // the command part, and then the command holds a space.
    EXPECT_EQ(permission_for_command("plugin:|open"), "");
    EXPECT_EQ(permission_for_command("plugin:shell|"), "");
    EXPECT_EQ(permission_for_command("a b"), "");
    EXPECT_EQ(not_allowed_text("set_zoom"), "Command set_zoom not allowed by ACL");
}

// The pattern must cover the whole label, and a star stands for any run of characters, including
// none: "tarn-*" takes "tarn-" but not "tarn", which lacks the dash.
TEST(AccessNames, LabelPatterns) {
    EXPECT_TRUE(label_matches("tarn", "tarn"));
    EXPECT_TRUE(label_matches("tarn-*", "tarn-1"));
    EXPECT_TRUE(label_matches("tarn-*", "tarn-"));
    EXPECT_FALSE(label_matches("tarn-*", "tarn"));
    EXPECT_FALSE(label_matches("tarn", "tarn-1"));
    EXPECT_TRUE(label_matches("*", ""));
    // The first "b" is not the only candidate: the stars can take "X" and "YbZ", which leaves the
    // last "c" for the end of the pattern. Without that "c" in the label, as in the next line, no
    // split works.
    EXPECT_TRUE(label_matches("a*b*c", "aXbYbZc"));
    EXPECT_FALSE(label_matches("a*b*c", "aXbYbZ"));
    // This line guards the running time as well as the answer. The label holds no "b", so a
    // matcher that tried every split among 64 stars over 100000 characters would practically never
    // finish.
    EXPECT_FALSE(label_matches(std::string(64, '*') + "b", std::string(100000, 'a')));
}

}  // namespace
}  // namespace veld::detail
