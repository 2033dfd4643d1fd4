#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk/web_context.hpp"

namespace veld::gtk {
namespace {

using Features = std::vector<std::string>;

// The switch text is read for the engine features it names, and the engine is then asked for
// those identifiers only.
TEST(EngineFeatures, SwitchesNameWholeFeatures) {
    const std::pair<std::string, Features> cases[] = {
        {"", {}},
        {"--enable-features=SharedArrayBuffer --enable-unsafe-webgpu", {"SharedArrayBuffer", "WebGPU"}},
        {"--disable-features=msWebOOUI --enable-features=SharedArrayBuffer", {"SharedArrayBuffer"}},
        {"--enable-features=SharedArrayBufferX,OtherFeature", {}},
        {"--enable-unsafe-webgpu-x", {}},
        {"--enable-features=A,SharedArrayBuffer,B", {"SharedArrayBuffer"}},
    };
    for (const auto& [arguments, expected] : cases) EXPECT_EQ(engine_features_for(arguments), expected) << arguments;
}

}  // namespace
}  // namespace veld::gtk
