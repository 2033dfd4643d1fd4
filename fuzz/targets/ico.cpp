// Icon files: the packaged site's icon, taken apart for the desktop's icon sizes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "packaging/icons.hpp"
#include "veld/image.hpp"

// Feeds the same bytes to the icon splitter and the image decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto entries = tarn::packaging::ico_entries(bytes)) {
        for (const auto& entry : *entries) {
            // Each entry's data must be a range inside the input itself.
            if (entry.data.data() < data || entry.data.data() + entry.data.size() > data + size) __builtin_trap();
        }
    }
    if (auto image = veld::decode_image(bytes)) {
        // Four bytes a pixel, multiplied as size_t: 2 by 3 needs exactly 24.
        if (image->rgba.size() !=
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4) {
            __builtin_trap();
        }
    }
    return 0;
}
