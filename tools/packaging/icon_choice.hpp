#pragma once
// Which of the icons a site offers to fetch, best first. Desktops want square pictures from 16 to
// 256 pixels: a large PNG draws every size well, an SVG as well as its drawing allows, anything
// else (ICO, WebP, JPEG, a PNG smaller than the largest size) less so.
#include <string>
#include <string_view>
#include <vector>

namespace tarn::packaging {

struct IconCandidate {
    std::string url;
    std::vector<int> sizes;  // declared square sizes; a "WxH" that is not square counts by its longer side
    bool any_size = false;   // "any": a scalable picture
    std::string type;        // the declared media type, lower case; may be empty
};

enum class IconKind { png, svg, other };

// The kind from the declared type, else from the address's file extension.
IconKind icon_kind(const IconCandidate& icon);

// The sizes of a "sizes" attribute or member ("16x16 32x32", "any"); unreadable entries are left out.
std::vector<int> parse_icon_sizes(std::string_view text, bool& any_size);

// The candidates ordered best first: PNGs of 256 pixels or more (the smallest of them first), then
// SVGs, then smaller PNGs (larger first), then the rest (larger first). Ties keep the site's order.
std::vector<IconCandidate> rank_icons(std::vector<IconCandidate> candidates);

// Besides the best one, the candidates drawn for exactly one of `sizes` (a designer's small
// picture is crisper than a large one scaled down), at most one per size and `limit` in all.
std::vector<IconCandidate> exact_size_icons(const std::vector<IconCandidate>& ranked, const IconCandidate& best,
                                            const std::vector<int>& sizes, std::size_t limit);

}  // namespace tarn::packaging
