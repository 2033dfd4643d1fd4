// The Windows desktop pieces of the shell, run under Wine: the application id and the taskbar icon
// from the ICO the program carries (the one in the default configuration: 16, 32 and a 256-pixel
// PNG entry).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "win32/shell_integration.hpp"

namespace veld::win32 {
namespace {

std::vector<std::uint8_t> program_icon() {
    std::ifstream in(TARN_SOURCE_DIR "/config/png/lumetra_256.ico", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::pair<int, int> icon_size(const Icon& icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon.get(), &info)) return {0, 0};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST(TaskbarIcon, TheEntryThatFitsTheSizeIsTaken) {
    const auto ico = program_icon();
    ASSERT_FALSE(ico.empty());
    // 32 and 16 are stored as BMP entries, 256 as PNG; 48 comes from the 256-pixel one.
    for (int size : {16, 32, 48, 256}) {
        auto icon = icon_from_ico(ico, size);
        ASSERT_TRUE(icon) << size << ": " << icon.error();
        EXPECT_EQ(icon_size(*icon), std::make_pair(size, size)) << size;
    }
}

TEST(TaskbarIcon, DataThatIsNoIconIsRefused) {
    const auto ico = program_icon();
    const std::vector<std::uint8_t> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_EQ(icon_from_ico(png_signature, 32).error(), "not an ICO file");
    EXPECT_EQ(icon_from_ico(std::span(ico).first(30), 32).error(), "the ICO file is truncated");
    const std::vector<std::uint8_t> empty_directory = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(icon_from_ico(empty_directory, 32).error(), "the ICO file holds no picture");
    // A directory that points past the end of the file.
    auto cut = ico;
    cut.resize(ico.size() - 100);
    EXPECT_EQ(icon_from_ico(cut, 256).error(), "the ICO file is truncated");
}

TEST(TaskbarIcon, IsTheWindowsBigIconAndLeavesTheSmallOne) {
    HWND window = CreateWindowExW(0, L"STATIC", L"tarn", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr) << GetLastError();
    auto big = icon_from_ico(program_icon(), 32);
    auto small = icon_from_ico(program_icon(), 16);
    ASSERT_TRUE(big && small);
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small->get()));
    // Shown ten times: the same icon, sent each time.
    for (int shown = 0; shown < 10; ++shown) set_taskbar_icon(window, *big);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), big->get());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), small->get());
    DestroyWindow(window);
}

TEST(ApplicationId, IsTheIdentifierTheProcessCarries) {
    ASSERT_TRUE(set_application_id("com.example.t\xc3\xa4rn"));
    auto id = application_id();
    if (!id) GTEST_SKIP() << "this system does not report the id back: " << id.error();
    EXPECT_EQ(*id, "com.example.t\xc3\xa4rn");
}

}  // namespace
}  // namespace veld::win32
