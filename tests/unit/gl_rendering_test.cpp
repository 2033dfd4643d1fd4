/*
 * Checks two decisions: whether a renderer name means that GL draws in software, and whether to
 * composite with GL given that name, the presence of a device and a package setting. Both are
 * tables of inputs and expected results, so no GL context or device is needed.
 */
#include "detail/gl_rendering.hpp"

#include <gtest/gtest.h>

namespace veld::detail {
namespace {

TEST(GlRendering, SoftwareRenderersAreToldFromGpusByName) {
    // Matching ignores case and looks inside the name, as zink around llvmpipe shows. LLVM alone
    // proves nothing: the AMD driver names it too.
    const std::pair<std::string_view, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa Offscreen swrast", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"LLVMPIPE", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Intel(R) UHD Graphics)", false},
        {"", false},
    };
    for (const auto& [name, software] : cases) EXPECT_EQ(is_software_renderer(name), software) << name;
}

TEST(GlRendering, CompositingIsTurnedOffOnlyWhereGlDrawsInSoftware) {
    struct Case {
        const char* what;
        GlRenderer renderer;
        bool composite_in_software;
        bool composite;
    };
    // The package's setting wins over everything. Without it, a missing device turns compositing
    // off whatever the name, while a device whose context failed keeps it on.
    const Case cases[] = {
        {"no device", {false, std::nullopt}, false, false},
        {"no device, software rasteriser named", {false, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false, false},
        {"device, software rasteriser answers", {true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false, false},
        {"device, GPU answers", {true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, false, true},
        {"device, no context could be made", {true, std::nullopt}, false, true},
        {"no device, kept by the package", {false, std::nullopt}, true, true},
        {"software rasteriser, kept by the package", {true, "softpipe"}, true, true},
        {"GPU, kept by the package", {true, "NVIDIA GeForce RTX 3060/PCIe/SSE2"}, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(composite_with_gl(c.renderer, c.composite_in_software), c.composite) << c.what;
}

}  // namespace
}  // namespace veld::detail
