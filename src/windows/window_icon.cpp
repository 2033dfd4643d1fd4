#include "windows/window_icon.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include "util/payload.hpp"
#include "veld/files.hpp"

namespace tarn {
namespace {

// The program's icon, decoded on first need; a failure is remembered and not retried. Where it is
// the application's default window icon over again (the same pixels, as the packer makes them), none
// is kept: each window gets those pixels already, and a second decoded copy would stay for the life
// of the process for nothing.
const std::optional<veld::Image>& taskbar_icon(const std::optional<veld::Image>& default_icon) {
    static std::once_flag once;
    static std::optional<veld::Image> icon;
    std::call_once(once, [&default_icon] {
        auto executable = veld::executable_path();
        if (!executable) {
            std::fprintf(stderr, "[Tarn] Failed to resolve the app executable for its taskbar icon: %s\n",
                         executable.error().c_str());
            return;
        }
        auto payload = embedded_payload();
        const std::string* data = payload ? payload->find(kPayloadIcon) : nullptr;
        std::optional<veld::Image> decoded;
        if (data) {
            auto image =
                veld::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()));
            if (image) decoded = std::move(*image);
        }
        if (!decoded) {
            std::fprintf(stderr, "[Tarn] Failed to extract the taskbar icon from %s.\n",
                         veld::utf8_from_path(*executable).c_str());
            return;
        }
        bool same = default_icon && default_icon->width == decoded->width && default_icon->height == decoded->height &&
                    default_icon->rgba == decoded->rgba;
        if (!same) icon = std::move(decoded);
    });
    return icon;
}

}  // namespace

void apply_taskbar_icon(const veld::Window& window) {
    const auto& default_icon = window.app().default_window_icon();
    if (default_icon) {
        if (auto applied = window.set_icon(*default_icon); !applied) {
            std::fprintf(stderr, "[Tarn] Failed to re-apply the window icon: %s\n", applied.error().c_str());
        }
    }
    const auto& icon = taskbar_icon(default_icon);
    if (icon) (void)window.set_icon(*icon);
}

}  // namespace tarn
