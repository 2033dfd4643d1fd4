/*
 * Builds a packaged Windows program in memory and writes finished ones to disk.
 * packed_windows_program cuts off an earlier payload, swaps the icons in the resource tree,
 * appends that tree as a new section and puts the new payload behind it. The order matters: the
 * resources are read before their old section may be dropped, the payload follows the last
 * section, and the checksum comes last. write_windows_program does no packing; it checks the name
 * and writes the bytes the package already holds.
 */
#include "packaging/windows_program.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "packaging/files.hpp"
#include "packaging/icons.hpp"
#include "packaging/little_endian.hpp"
#include "packaging/pe_image.hpp"
#include "packaging/pe_resources.hpp"

namespace tarn::packaging {
namespace {

namespace fs = std::filesystem;

// An ICO file opens with three 16-bit fields (reserved, type, count), then one 16-byte entry per
// picture. The entries of a group resource are 14 bytes, since a 2-byte resource number replaces
// the 4-byte offset.
constexpr std::size_t kIcoHeader = 6;
constexpr std::size_t kIcoDirectoryEntry = 16;

// A view without a copy: it is valid only while the text lives and is not resized.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// pictures[i] becomes resource number i + 1, the number the group uses for it, so both must keep
// the same order.
struct IconResources {
    std::vector<std::string> pictures;  // RT_ICON 1, 2, ...
    std::string group;                  // the RT_GROUP_ICON naming them
};

// Every picture of the ICO file as an icon resource, and the group directory that lists them by
// resource number where the file lists them by offset.
veld::Result<IconResources> icon_resources(std::span<const std::uint8_t> ico) {
    auto entries = ico_entries(ico);
    if (!entries) return veld::error(entries.error());
    IconResources resources;
    put_le(resources.group, 0, 2);
    put_le(resources.group, 1, 2);  // icons
    put_le(resources.group, static_cast<std::uint32_t>(entries->size()), 2);
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const IcoEntry& entry = (*entries)[i];
        const std::size_t at = kIcoHeader + kIcoDirectoryEntry * i;
        std::uint32_t bit_count = read_le(ico, at + 6, 2);
        // A bitmap's own header holds its bit count in bytes 14 and 15, hence the check for 16
        // bytes. PNG pictures, and data too short to ask, count as 32 bits.
        if (bit_count == 0) bit_count = entry.png || entry.data.size() < 16 ? 32 : read_le(entry.data, 14, 2);
        // Copied as stored, so a 0, which stands for 256 pixels, stays 0.
        resources.group.push_back(static_cast<char>(ico[at]));      // width
        resources.group.push_back(static_cast<char>(ico[at + 1]));  // height
        resources.group.push_back(static_cast<char>(ico[at + 2]));  // colours
        resources.group.push_back('\0');
        put_le(resources.group, std::max<std::uint32_t>(read_le(ico, at + 4, 2), 1), 2);  // planes
        put_le(resources.group, bit_count, 2);
        put_le(resources.group, static_cast<std::uint32_t>(entry.data.size()), 4);
        put_le(resources.group, static_cast<std::uint32_t>(i + 1), 2);
        resources.pictures.emplace_back(entry.data.begin(), entry.data.end());
    }
    return resources;
}

// The program's resources with its icons replaced: the group keeps the name the program's own
// had (the program and Explorer find it by it), and the language.
void replace_icons(ResourceTree& tree, const IconResources& icons) {
    // Used when the program has no icon group to take a name and language from.
    ResourceKey group_name = ResourceKey::number(1);
    ResourceKey language = ResourceKey::number(0);
    if (auto groups = tree.find(ResourceKey::number(kResourceGroupIcon));
        groups != tree.end() && !groups->second.empty()) {
        // Taken before the erasures below remove the group. With several groups, the first in key
        // order gives its name and the others go.
        group_name = groups->second.begin()->first;
        if (!groups->second.begin()->second.empty()) language = groups->second.begin()->second.begin()->first;
    }
    // Whole types are erased, not overwritten number by number: with eight old pictures and five
    // new ones, numbers 6 to 8 would otherwise stay behind.
    tree.erase(ResourceKey::number(kResourceIcon));
    tree.erase(ResourceKey::number(kResourceGroupIcon));
    ResourceNames& pictures = tree[ResourceKey::number(kResourceIcon)];
    for (std::size_t i = 0; i < icons.pictures.size(); ++i) {
        pictures[ResourceKey::number(static_cast<std::uint32_t>(i + 1))][language].bytes = icons.pictures[i];
    }
    tree[ResourceKey::number(kResourceGroupIcon)][group_name][language].bytes = icons.group;
}

// A name Windows accepts for a file: none of its reserved characters, not a device name.
veld::Result<void> check_windows_file_name(const std::string& name) {
    if (name.find_first_of("<>:\"/\\|?*") != std::string::npos ||
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return veld::error("the program name '" + name + "' holds a character Windows does not allow in file names");
    }
    // Windows reserves device names with any extension and in any case, so "nul.txt.exe" is tested
    // as "NUL". "com1.exe" is refused, while "com10.exe" has a five-letter stem and passes.
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    const bool numbered_device =
        stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || numbered_device) {
        return veld::error("the program name '" + name + "' is a device name on Windows");
    }
    return {};
}

}  // namespace

std::vector<std::uint8_t> ico_of_pngs(const std::map<int, std::vector<std::uint8_t>>& pngs) {
    std::vector<std::uint8_t> ico;
    put_le(ico, 0, 2);
    put_le(ico, 1, 2);
    put_le(ico, static_cast<std::uint32_t>(pngs.size()), 2);
    // The first picture starts after the whole directory: with two PNGs at 6 + 2 * 16 = 38. Each
    // later offset adds the sizes before it.
    std::size_t offset = kIcoHeader + kIcoDirectoryEntry * pngs.size();
    for (const auto& [size, png] : pngs) {
        // Width and height have one byte each, and 256 is written as 0.
        ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        ico.push_back(0);
        ico.push_back(0);
        put_le(ico, 1, 2);   // planes
        put_le(ico, 32, 2);  // bits per pixel
        put_le(ico, static_cast<std::uint32_t>(png.size()), 4);
        put_le(ico, static_cast<std::uint32_t>(offset), 4);
        offset += png.size();
    }
    // The same map order as in the directory loop, which the offsets rely on.
    for (const auto& [size, png] : pngs) ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

veld::Result<std::string> packed_windows_program(std::string program, const tarn::Payload& payload,
                                                 std::string_view icon) {
    bool packed_before = false;
    if (program.size() >= tarn::kPayloadTrailerSize) {
        // Three outcomes: an error for a trailer that cannot be used, an empty value for a program
        // without payload, or the payload's start. Cutting there removes the data and its trailer
        // together.
        auto offset = tarn::payload_offset(program.size(), as_bytes(program).last(tarn::kPayloadTrailerSize));
        if (!offset) return veld::error("the program's " + offset.error());
        packed_before = offset->has_value();
        if (packed_before) program.resize(**offset);
    }
    auto image = read_pe_image(as_bytes(program));
    if (!image) return veld::error(image.error());
    // Only a build of Tarn reads a payload back: it carries the trailer's mark in its own code.
    if (program.find(tarn::kPayloadMark) == std::string::npos) {
        return veld::error("the program does not read packaged site data: is it a Tarn build?");
    }

    // Declared out here because `ico` may point into it until the resources have been built.
    std::vector<std::uint8_t> converted;
    std::span<const std::uint8_t> ico = as_bytes(icon);
    if (!is_ico(ico)) {
        auto pngs = hicolor_icons(ico);
        if (!pngs) return veld::error("the icon cannot be used: " + pngs.error());
        converted = ico_of_pngs(*pngs);
        ico = converted;
    }
    auto icons = icon_resources(ico);
    if (!icons) return veld::error("the icon cannot be used: " + icons.error());

    // Read while the old section is still in place, since the resources other than icons are
    // carried over from it.
    auto tree = read_resource_tree(as_bytes(program), *image);
    if (!tree) return veld::error(tree.error());
    replace_icons(*tree, *icons);

    // The resource section a packing before appended (the last one, ending the file) is written anew.
    const PeSection* resources = image->section_at(image->resource_rva);
    // Dropped only if it is last in the table, ends the file and has no section at a higher
    // address, so nothing else depends on its place. The sum is made in 64 bits so that it cannot
    // wrap.
    if (packed_before && resources && resources == &image->sections.back() && resources->name == ".rsrc" &&
        std::uint64_t{resources->raw_offset} + resources->raw_size == program.size() &&
        std::all_of(image->sections.begin(), image->sections.end(),
                    [&](const PeSection& section) { return section.virtual_address <= resources->virtual_address; })) {
        drop_last_section(program, *image);
        // The headers have changed, and pointers into the old section list, such as `resources`,
        // must not be used after this.
        image = read_pe_image(as_bytes(program));
        if (!image) return veld::error(image.error());
    }
    // Tools that find the resources by section name rather than through the directory find the new ones.
    if (const PeSection* superseded = image->section_at(image->resource_rva);
        superseded && superseded->name == ".rsrc") {
        // The new name fills the eight bytes a PE section name may have.
        rename_section(program, *image, static_cast<std::size_t>(superseded - image->sections.data()), ".rsrcold");
    }
    // Resource data is located by its address in the loaded image, so the section is built for the
    // very address it will be appended at.
    const std::string section = resource_section(*tree, image->next_section_rva());
    if (auto appended = append_resource_section(program, *image, section); !appended) {
        return veld::error(appended.error());
    }

    const std::string encoded = tarn::encode_payload(payload);
    program += encoded;
    // The length goes out as two 32-bit halves, low one first: 300 is written as 300, then 0.
    // Widening before the shift keeps it valid where size_t has 32 bits.
    put_le(program, static_cast<std::uint32_t>(encoded.size()), 4);
    put_le(program, static_cast<std::uint32_t>(static_cast<std::uint64_t>(encoded.size()) >> 32), 4);
    program += tarn::kPayloadMark;
    // The PE checksum covers the whole file, so nothing may be changed or appended after this.
    update_checksum(program, *image);
    return program;
}

veld::Result<fs::path> write_windows_program(const Package& package, const fs::path& out) {
    std::string name = package.file_name;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // "Site.EXE" keeps its spelling; "Site" becomes "Site.exe".
    if (!lower.ends_with(".exe")) name += ".exe";
    // Checked before the folder is made, so a refused name leaves nothing on disk.
    if (auto checked = check_windows_file_name(name); !checked) return veld::error(checked.error());
    std::error_code failure;
    fs::create_directories(out, failure);
    if (failure) return veld::error("cannot create " + out.string() + ": " + failure.message());
    const fs::path program = fs::absolute(out, failure) / name;
    if (failure) return veld::error("cannot resolve " + out.string() + ": " + failure.message());
    if (auto written = write_file_atomically(program, package.program, 0755); !written) {
        return veld::error(written.error());
    }
    return program;
}

}  // namespace tarn::packaging
