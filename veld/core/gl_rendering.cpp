#include "detail/gl_rendering.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace veld::detail {
namespace {

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return !std::ranges::search(text, part, same).empty();
}

}  // namespace

bool is_software_renderer(std::string_view name) {
    // "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "swrast", and the old classic
    // "Software Rasterizer"; a layered driver names the one beneath it ("zink (llvmpipe ...)").
    static constexpr std::array<std::string_view, 4> software = {"llvmpipe", "softpipe", "swrast",
                                                                 "software rasterizer"};
    return std::ranges::any_of(software, [&](std::string_view part) { return contains_ignoring_case(name, part); });
}

bool composite_with_gl(const GlRenderer& renderer, bool composite_in_software) {
    if (composite_in_software) return true;
    // Without a device the drivers can only rasterise in software.
    if (!renderer.gpu_device) return false;
    // A device no context could be learnt from is left to the engine, which knows its own drivers.
    if (!renderer.name) return true;
    return !is_software_renderer(*renderer.name);
}

}  // namespace veld::detail
