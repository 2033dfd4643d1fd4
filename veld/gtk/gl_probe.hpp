#pragma once
// What GL would draw with here, learnt before the first web view: the engine fixes its
// compositing per web view when it makes one.
#include <future>
#include <optional>
#include <string>

namespace veld::gtk {

// Whether the engine composites pages with GL (detail::composite_with_gl). A GPU device is looked
// for at once (a directory read); only where there is one is a windowless GL context asked for its
// renderer's name, on a thread of its own, so that the driver loads while the program starts.
class GlCompositing {
public:
    explicit GlCompositing(bool composite_in_software);
    // User-interface thread. The first call waits for the renderer's name, for a moment at most.
    bool get();

private:
    std::optional<bool> known_;
    std::future<std::string> renderer_;
};

}  // namespace veld::gtk
