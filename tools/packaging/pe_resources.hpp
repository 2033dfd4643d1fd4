#pragma once
// A Windows program's resources as a tree (type, name, language), read from its resource directory
// and written anew as the content of a resource section.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "packaging/pe_image.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

inline constexpr std::uint32_t kResourceIcon = 3;        // RT_ICON
inline constexpr std::uint32_t kResourceGroupIcon = 14;  // RT_GROUP_ICON

// A directory entry's key: a name, or a number. Named entries come first, by name, then numbered
// ones, by number, as the loader's search expects.
struct ResourceKey {
    std::optional<std::u16string> name;
    std::uint32_t id = 0;

    static ResourceKey number(std::uint32_t id) { return {std::nullopt, id}; }
    auto operator<=>(const ResourceKey& other) const {
        if (name.has_value() != other.name.has_value())
            return name.has_value() ? std::strong_ordering::less : std::strong_ordering::greater;
        return name ? *name <=> *other.name : id <=> other.id;
    }
    bool operator==(const ResourceKey&) const = default;
};

struct ResourceData {
    std::string bytes;
    std::uint32_t code_page = 0;
};

using ResourceLanguages = std::map<ResourceKey, ResourceData>;
using ResourceNames = std::map<ResourceKey, ResourceLanguages>;
using ResourceTree = std::map<ResourceKey, ResourceNames>;

// The resources of the program `file` laid out as `image`; empty when it has none.
veld::Result<ResourceTree> read_resource_tree(std::span<const std::uint8_t> file, const PeImage& image);

// The tree as the content of a resource section that the loader maps at `section_rva`.
std::string resource_section(const ResourceTree& tree, std::uint32_t section_rva);

}  // namespace tarn::packaging
