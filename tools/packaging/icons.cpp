/*
 * Turns one icon file into a PNG for each size in kIconSizes, and packs such PNGs into an ICO.
 * hicolor_icons has icon_pictures decode the file, then hicolor_from_pictures picks, scales and
 * encodes a picture for each size. An ICO first passes through ico_entries, which checks its
 * directory, and entry_file, which makes each entry a file the decoder can take alone. Entries are
 * views into the caller's bytes, which must outlive them. The first failure ends the whole
 * conversion, so there is no partial result.
 */
#include "packaging/icons.hpp"

#include <algorithm>
#include <cstring>

#include "veld/image.hpp"
#include "veld/image_encode.hpp"

namespace tarn::packaging {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kIcoHeader = 6;
constexpr std::size_t kIcoDirectoryEntry = 16;

// Starts at the highest byte and shifts down to the lowest, so the bytes 00 01 read as 256. There
// is no bounds check: the caller must know that `at + bytes` lies within the data.
std::uint32_t read_le(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::size_t>(i)];
    return value;
}

void write_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xff));
}

}  // namespace

bool is_ico(std::span<const std::uint8_t> data) {
    return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0;
}

veld::Result<std::vector<IcoEntry>> ico_entries(std::span<const std::uint8_t> data) {
    if (!is_ico(data) || data.size() < kIcoHeader) return veld::error("not an ICO file");
    const std::size_t count = read_le(data, 4, 2);
    if (count == 0) return veld::error("the icon file holds no pictures");
    // With this check passed, every directory read in the loop below stays within the data.
    if (data.size() < kIcoHeader + kIcoDirectoryEntry * count) return veld::error("the icon directory is truncated");
    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kIcoHeader + kIcoDirectoryEntry * i;
        const std::uint32_t size = read_le(data, at + 8, 4);
        const std::uint32_t offset = read_le(data, at + 12, 4);
        // The offset is compared first so that `data.size() - offset` cannot wrap around. Adding
        // offset and size instead could overflow 32 bits and let a bad entry pass.
        if (offset > data.size() || size > data.size() - offset || size == 0) {
            return veld::error("picture " + std::to_string(i + 1) + " of the icon file lies outside it");
        }
        IcoEntry entry;
        // The directory has one byte for each side, so 256 does not fit and is stored as 0.
        entry.width = data[at] ? data[at] : 256;
        entry.height = data[at + 1] ? data[at + 1] : 256;
        entry.data = data.subspan(offset, size);
        entry.png =
            size >= sizeof kPngSignature && std::memcmp(entry.data.data(), kPngSignature, sizeof kPngSignature) == 0;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::uint8_t> entry_file(const IcoEntry& entry) {
    if (entry.png) return {entry.data.begin(), entry.data.end()};
    std::vector<std::uint8_t> file;
    write_le(file, 0, 2);
    write_le(file, 1, 2);  // an icon, not a cursor
    write_le(file, 1, 2);  // one picture
    file.push_back(static_cast<std::uint8_t>(entry.width >= 256 ? 0 : entry.width));
    file.push_back(static_cast<std::uint8_t>(entry.height >= 256 ? 0 : entry.height));
    file.push_back(0);  // colours: read from the bitmap itself
    file.push_back(0);
    write_le(file, 1, 2);  // planes
    // Bits per pixel, from the bitmap header.
    write_le(file, entry.data.size() >= 16 ? read_le(entry.data, 14, 2) : 32, 2);
    write_le(file, static_cast<std::uint32_t>(entry.data.size()), 4);
    // The picture follows the header and the single directory entry, at 6 + 16 = 22.
    write_le(file, static_cast<std::uint32_t>(kIcoHeader + kIcoDirectoryEntry), 4);
    file.insert(file.end(), entry.data.begin(), entry.data.end());
    return file;
}

std::size_t source_for_size(const std::vector<int>& widths, int size) {
    // The length of the list stands for "none found yet". For widths 16, 48 and 256 a size of 32
    // picks index 1, and of equal widths the first one stays.
    std::size_t best = widths.size();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (widths[i] < size) continue;
        if (best == widths.size() || widths[i] < widths[best]) best = i;
    }
    if (best != widths.size()) return best;
    // No source is large enough, so the largest is scaled up. An empty list would give index 0,
    // which names no element; hicolor_from_pictures turns that case away beforehand.
    return static_cast<std::size_t>(std::max_element(widths.begin(), widths.end()) - widths.begin());
}

veld::Result<std::vector<veld::Image>> icon_pictures(std::span<const std::uint8_t> icon) {
    std::vector<veld::Image> sources;
    if (!is_ico(icon)) {
        // A drawing has no pixel size of its own, so the largest icon size is asked for and the
        // smaller icons are scaled down from it.
        auto image = veld::decode_image_drawn_at(icon, kIconSizes.back());
        if (!image) return veld::error(image.error());
        sources.push_back(std::move(*image));
        return sources;
    }
    auto entries = ico_entries(icon);
    if (!entries) return veld::error(entries.error());
    // Of pictures of one size, the one with the most colours; a PNG is never the poorer one.
    std::vector<int> depths;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const IcoEntry& entry = (*entries)[i];
        auto file = entry_file(entry);
        auto image = veld::decode_image(file);
        if (!image) return veld::error("picture " + std::to_string(i + 1) + " of the icon file: " + image.error());
        // This repeats the fallback of entry_file: a PNG, or a bitmap too short to state its
        // depth, counts as 32 bits.
        const int depth = entry.png || entry.data.size() < 16 ? 32 : static_cast<int>(read_le(entry.data, 14, 2));
        // Pictures are matched by their decoded size, not by what the directory claims.
        auto same = std::find_if(sources.begin(), sources.end(), [&](const veld::Image& source) {
            return source.width == image->width && source.height == image->height;
        });
        // `sources` and `depths` grow together, so an index into one is valid in the other. Of two
        // pictures equal in size and depth the earlier one stays.
        if (same == sources.end()) {
            sources.push_back(std::move(*image));
            depths.push_back(depth);
        } else if (depth > depths[static_cast<std::size_t>(same - sources.begin())]) {
            depths[static_cast<std::size_t>(same - sources.begin())] = depth;
            *same = std::move(*image);
        }
    }
    return sources;
}

veld::Result<std::map<int, std::vector<std::uint8_t>>> hicolor_from_pictures(const std::vector<veld::Image>& sources) {
    if (sources.empty()) return veld::error("there is no picture to draw the icons from");
    std::vector<int> widths;
    // The longer side stands for the picture, so one of 200 by 100 counts as 200.
    for (const auto& source : sources) widths.push_back(std::max(source.width, source.height));

    std::map<int, std::vector<std::uint8_t>> icons;
    for (int size : kIconSizes) {
        const veld::Image& source = sources[source_for_size(widths, size)];
        veld::Image sized;
        // Both sides must match: a picture of 256 by 128 is chosen for 256 by its longer side but
        // still has to be scaled to a square.
        if (source.width != size || source.height != size) {
            auto scaled = veld::scale_image(source, size, size);
            if (!scaled) return veld::error("the " + std::to_string(size) + " pixel icon: " + scaled.error());
            sized = std::move(*scaled);
        }
        // A width of 0 means nothing was scaled, and the source is encoded directly without being
        // copied.
        auto png = veld::encode_png(sized.width ? sized : source);
        if (!png) return veld::error("the " + std::to_string(size) + " pixel icon: " + png.error());
        icons[size] = std::move(*png);
    }
    return icons;
}

veld::Result<std::map<int, std::vector<std::uint8_t>>> hicolor_icons(std::span<const std::uint8_t> icon) {
    auto pictures = icon_pictures(icon);
    if (!pictures) return veld::error(is_ico(icon) ? pictures.error() : "the icon: " + pictures.error());
    return hicolor_from_pictures(*pictures);
}

std::vector<std::uint8_t> ico_from_pngs(const std::map<int, std::vector<std::uint8_t>>& pngs) {
    std::vector<std::uint8_t> file;
    write_le(file, 0, 2);
    write_le(file, 1, 2);  // an icon, not a cursor
    write_le(file, static_cast<std::uint32_t>(pngs.size()), 2);
    // Pictures start right after the directory. With two PNGs that is 6 + 2 * 16 = 38, and if the
    // first has 100 bytes the second starts at 138.
    std::uint32_t offset = static_cast<std::uint32_t>(kIcoHeader + kIcoDirectoryEntry * pngs.size());
    for (const auto& [size, png] : pngs) {
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(0);  // no palette
        file.push_back(0);
        write_le(file, 1, 2);   // planes
        write_le(file, 32, 2);  // bits per pixel
        write_le(file, static_cast<std::uint32_t>(png.size()), 4);
        write_le(file, offset, 4);
        offset += static_cast<std::uint32_t>(png.size());
    }
    // The data must follow in the same order as the directory entries, or the offsets would point
    // at the wrong pictures. Both loops walk the same map, which is ordered by size.
    for (const auto& entry : pngs) file.insert(file.end(), entry.second.begin(), entry.second.end());
    return file;
}

}  // namespace tarn::packaging
