#pragma once
// What GL would draw with here, learnt before the first web view: the engine fixes its
// compositing per web view when it makes one.
#include <array>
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
    // Whether pages are painted without GL, known without asking the drivers (no GPU device).
    bool paints_without_gl() const { return known_ && !*known_; }

private:
    std::optional<bool> known_;
    std::future<std::string> renderer_;
};

// Where pages are painted, this process never draws with GL, yet the toolkit's display and the
// engine's first web view would load the GL drivers here, and Mesa's software driver brings LLVM
// with it: over 20 MiB of this process's memory for nothing. While this lives the toolkit is told
// to leave GL alone, and the GL dispatcher, which reads its list of vendor libraries once, at its
// first call, is called with the list pointed at none. The environment is then put back as it was,
// so that the web processes started from it later, which do draw with GL (WebGL), load their
// drivers. Made before the toolkit starts, while no other thread reads the environment.
class GlDriversKeptOut {
public:
    GlDriversKeptOut();
    ~GlDriversKeptOut();
    GlDriversKeptOut(const GlDriversKeptOut&) = delete;
    GlDriversKeptOut& operator=(const GlDriversKeptOut&) = delete;

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::array<Saved, 2> saved_;
};

}  // namespace veld::gtk
