#pragma once
// System-wide keyboard shortcuts: the handler sees every press and release of a registered one, with
// the instant it happened (on the steady clock) as near as the desktop tells it, which may be well
// before the handler runs when the user-interface thread was busy.
#include <chrono>
#include <functional>
#include <memory>

#include "veld/accelerator.hpp"
#include "veld/app.hpp"

namespace veld {

class GlobalShortcutService : public Service {
public:
    using Handler = std::function<void(const App&, const Accelerator&, std::chrono::steady_clock::time_point)>;
    explicit GlobalShortcutService(Handler handler);
    ~GlobalShortcutService() override;
    std::string_view name() const override { return "global-shortcut"; }
    Result<void> setup(const App& app) override;
    // Takes the key combination for this program, wherever the focus is. `done` hears, on the
    // user-interface thread, whether it was taken: at once where the key can be grabbed, when the
    // desktop has answered where it is asked for it.
    void register_shortcut(const Accelerator& accelerator, std::function<void(Result<void>)> done);

    struct Platform;

private:
    Handler handler_;
    std::shared_ptr<Platform> platform_;
};

}  // namespace veld
