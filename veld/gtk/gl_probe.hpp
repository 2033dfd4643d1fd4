#pragma once
// What GL would draw with here, learnt before the first web view: the engine fixes its
// compositing per web view when it makes one.
#include <string>

#include "detail/gl_rendering.hpp"

namespace veld::gtk {

struct GlProbe {
    bool gpu_device = false;
    std::string renderer;  // empty: none learnt
    detail::GlRenderer view() const {
        return {gpu_device, renderer.empty() ? std::nullopt : std::optional<std::string_view>(renderer)};
    }
};

// Looks for a GPU device first (a directory read); only where there is one, asks a GL context made
// on it, without a window, for its renderer's name.
GlProbe probe_gl_renderer();

}  // namespace veld::gtk
