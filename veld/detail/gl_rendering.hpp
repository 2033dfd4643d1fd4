#pragma once
// Whether the web engine should composite its pages with GL. Where GL draws in software (no GPU,
// or Mesa's software rasteriser answering for one), compositing costs a web process most of its
// memory and more CPU than painting without it, and buys only true 3D transforms (WebGL draws
// either way).
#include <optional>
#include <string_view>

namespace veld::detail {

struct GlRenderer {
    // A GPU device the GL drivers could use: a DRM render node, or the NVIDIA driver's own device.
    bool gpu_device = false;
    // GL_RENDERER of a context made on it; none when no context could be made or none was tried.
    std::optional<std::string_view> name;
};

// The renderer names of Mesa's software rasterisers.
bool is_software_renderer(std::string_view name);

// True (the engine's own choice) wherever a GPU draws or it cannot be told; false where GL would
// draw in software, unless the application keeps compositing there (`composite_in_software`,
// for sites that need 3D transforms).
bool composite_with_gl(const GlRenderer& renderer, bool composite_in_software);

}  // namespace veld::detail
