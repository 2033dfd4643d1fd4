#include "util/download_destination.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_platform.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;

using test::kWindows;

class DownloadDestination : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tarn-destination-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        folders_.downloads = [this]() -> veld::Result<fs::path> { return root_ / "home" / "Downloads"; };
        folders_.home = [this]() -> veld::Result<fs::path> { return root_ / "home"; };
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
    UserFolders folders_;
};

TEST_F(DownloadDestination, FourFormsResolveAndAreCreated) {
    const std::pair<std::string, fs::path> cases[] = {
        {"", "home/Downloads"}, {"~", "home"},
        {"~/", "home"},         {"~/Downloads/app", "home/Downloads/app"},
        {"~/a\\b", "home/a/b"}, {"~/../outside", "home/../outside"},
        {"ABS/x/y", "x/y"},
    };
    for (const auto& [setting, relative] : cases) {
        std::string text = setting;
        if (text.starts_with("ABS")) text = (root_ / text.substr(4)).string();
        auto resolved = resolve_download_dir(text, folders_);
        ASSERT_TRUE(resolved) << setting << ": " << resolved.error();
        EXPECT_EQ(*resolved, root_ / relative) << setting;
        EXPECT_TRUE(fs::is_directory(*resolved)) << setting;
    }
}

TEST_F(DownloadDestination, SettingsThatLeaveTheRulesAreRefused) {
    const std::string after_home = "Download directory after ~/ must be relative to the home directory";
    const std::string not_absolute = "Download directory must be an absolute path or ~/path";
    // Where a system takes the setting as an absolute folder its cell is empty (the row would create
    // that folder, so it does not run there; the four forms above show such settings resolving).
    const std::string accepted;
    struct Case {
        std::string setting, posix, windows;
    } cases[] = {
        {"~//etc", after_home, after_home},
        {"~/\\server\\share", after_home, after_home},
        {"~/C:", after_home, after_home},
        {"~/c:/Users", after_home, after_home},
        {"downloads", not_absolute, not_absolute},
        {"./downloads", not_absolute, not_absolute},
        {"~user/downloads", not_absolute, not_absolute},
        {"~\\downloads", not_absolute, not_absolute},
        // A drive and a root make a path absolute on Windows only; a root alone, on POSIX only.
        {"C:\\Downloads", not_absolute, accepted},
        {"C:downloads", not_absolute, not_absolute},
        {"/downloads", accepted, not_absolute},
        {"\\downloads", not_absolute, not_absolute},
        {std::string("/tmp/a\0b", 8), not_absolute, not_absolute},
        {std::string("~/a\0b", 5), not_absolute, not_absolute},
    };
    for (const auto& [setting, posix, windows] : cases) {
        const std::string& expected = kWindows ? windows : posix;
        if (expected.empty()) continue;
        auto resolved = resolve_download_dir(setting, folders_);
        ASSERT_FALSE(resolved) << setting;
        EXPECT_EQ(resolved.error(), expected) << setting;
    }
    EXPECT_FALSE(fs::exists("/tmp/a"));
}

TEST_F(DownloadDestination, FolderServiceFailuresAndUncreatableFoldersAreReported) {
    UserFolders broken{[]() -> veld::Result<fs::path> { return veld::error("no downloads folder"); },
                       []() -> veld::Result<fs::path> { return veld::error("no home folder"); }};
    EXPECT_EQ(resolve_download_dir("", broken).error(), "no downloads folder");
    EXPECT_EQ(resolve_download_dir("~", broken).error(), "no home folder");
    EXPECT_EQ(resolve_download_dir("~/x", broken).error(), "no home folder");
    // An absolute setting needs neither folder.
    EXPECT_TRUE(resolve_download_dir((root_ / "abs").string(), broken));

    std::ofstream(root_ / "file") << "x";
    auto blocked = resolve_download_dir((root_ / "file" / "sub").string(), folders_);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(),
              "Cannot create download directory " + (root_ / "file" / "sub").string() + ": Not a directory");
}

TEST_F(DownloadDestination, AFolderDeletedMeanwhileIsCreatedAgain) {
    auto first = resolve_download_dir("~/Saved", folders_);
    ASSERT_TRUE(first);
    fs::remove_all(*first);
    auto second = resolve_download_dir("~/Saved", folders_);
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::is_directory(*second));
}

}  // namespace
}  // namespace tarn
