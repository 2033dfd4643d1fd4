#pragma once
// Making new pictures from decoded ones: what a packaging step needs to turn one icon file into the
// fixed sizes desktops look up.
#include <cstdint>
#include <span>
#include <vector>

#include "veld/image.hpp"
#include "veld/result.hpp"

namespace veld {

// The picture resampled to width x height with a smooth filter (every source pixel contributes when
// shrinking).
Result<Image> scale_image(const Image& image, int width, int height);

// Decodes like decode_image, but a scalable picture (SVG) is drawn with its longer side `side`
// pixels long rather than at the size it names. (The GTK backend's: packaging runs there.)
Result<Image> decode_image_drawn_at(std::span<const std::uint8_t> data, int side);

// The picture as the bytes of a PNG file.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

}  // namespace veld
