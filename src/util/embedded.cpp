/*
 * Looks up a build-time file by its exact name and returns its content as a view.
 */
#include "util/embedded.hpp"

namespace tarn {

std::optional<std::string_view> find_embedded(std::span<const EmbeddedFile> files, std::string_view name) {
    for (const auto& file : files) {
        if (file.name == name) return file.content;
    }
    return std::nullopt;
}

}  // namespace tarn
