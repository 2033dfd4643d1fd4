#pragma once
// Making new pictures from decoded ones: what a packaging step needs to turn one icon file into the
// fixed sizes desktops look up.
#include <cstdint>
#include <vector>

#include "veld/image.hpp"
#include "veld/result.hpp"

namespace veld {

// The picture resampled to width x height with a smooth filter (every source pixel contributes when
// shrinking).
Result<Image> scale_image(const Image& image, int width, int height);

// The picture as the bytes of a PNG file.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

}  // namespace veld
