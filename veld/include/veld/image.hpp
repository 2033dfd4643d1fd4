#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "veld/result.hpp"

namespace veld {

// A decoded picture: straight (not premultiplied) RGBA, row after row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes PNG or ICO data (ICO entries stored as PNG included; the largest entry wins).
Result<Image> decode_image(std::span<const std::uint8_t> data);

}  // namespace veld
