#pragma once
// The fixed-size PNG icons desktops look up (the hicolor theme's apps folders), made from the one
// icon file a site is packaged with.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "veld/result.hpp"

namespace tarn::packaging {

inline constexpr std::array<int, 6> kIconSizes = {16, 32, 48, 64, 128, 256};

// One picture inside an ICO file, as its directory describes it.
struct IcoEntry {
    int width = 0;  // 256 where the directory says 0
    int height = 0;
    std::span<const std::uint8_t> data;
    bool png = false;  // stored as a PNG file rather than as a bitmap
};

bool is_ico(std::span<const std::uint8_t> data);

// Every entry of an ICO file; an entry whose bytes lie outside the file is an error.
veld::Result<std::vector<IcoEntry>> ico_entries(std::span<const std::uint8_t> data);

// A self-contained file for one entry: the PNG itself, or a one-entry ICO around a bitmap.
std::vector<std::uint8_t> entry_file(const IcoEntry& entry);

// Which of the sources (their widths) to draw a `size` icon from: the exact size, else the
// nearest larger one, else the largest. Sources must not be empty.
std::size_t source_for_size(const std::vector<int>& widths, int size);

// The PNG file of every size in kIconSizes, from an ICO (its bitmap and PNG entries) or a PNG.
veld::Result<std::map<int, std::vector<std::uint8_t>>> hicolor_icons(std::span<const std::uint8_t> icon);

}  // namespace tarn::packaging
