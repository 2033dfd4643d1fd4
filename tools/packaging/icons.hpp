#pragma once
// The fixed-size PNG icons desktops look up (the hicolor theme's apps folders), made from the one
// icon file a site is packaged with.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "veld/image.hpp"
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

// The pictures of an icon file: an ICO's (one per size, the one with most colours), or the one
// picture of a PNG, JPEG, WebP or other raster file, or of an SVG drawn at the largest icon size.
veld::Result<std::vector<veld::Image>> icon_pictures(std::span<const std::uint8_t> icon);

// The PNG file of every size in kIconSizes, each drawn from the picture source_for_size picks.
veld::Result<std::map<int, std::vector<std::uint8_t>>> hicolor_from_pictures(const std::vector<veld::Image>& sources);

// The PNG file of every size in kIconSizes, from an icon file of any kind icon_pictures reads.
veld::Result<std::map<int, std::vector<std::uint8_t>>> hicolor_icons(std::span<const std::uint8_t> icon);

// An ICO file holding these PNG files (by size) as its pictures: the form the program's own icon
// takes when the site's is not one it reads itself, and the form Windows wants for its resource.
std::vector<std::uint8_t> ico_from_pngs(const std::map<int, std::vector<std::uint8_t>>& pngs);

}  // namespace tarn::packaging
