/*
 * Sorts icon candidates into four tiers and picks extra pictures for particular sizes beside the
 * best one. rank_icons orders by tier and then by largest declared size; the tier comes from
 * icon_kind, so everything rests on what the site declares and no picture data is looked at.
 * exact_size_icons expects its list in that order, because it takes the first match for each size.
 */
#include "packaging/icon_choice.hpp"

#include <algorithm>

namespace tarn::packaging {
namespace {

constexpr int kLarge = 256;

int largest(const IconCandidate& icon) {
    return icon.sizes.empty() ? 0 : *std::max_element(icon.sizes.begin(), icon.sizes.end());
}

// The extension of the address's path, lower case, without the query or fragment.
std::string extension(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    const std::size_t dot = url.rfind('.');
    // A dot before the last slash belongs to a folder or host name: "/v1.2/icon" has no extension,
    // while "/a/Logo.PNG?v=2" gives "png".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string out(url.substr(dot + 1));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

int tier(const IconCandidate& icon) {
    switch (icon_kind(icon)) {
        case IconKind::png:
            // A PNG that declares no size counts as 0 here and so ranks with the small ones,
            // behind any SVG.
            return largest(icon) >= kLarge ? 0 : 2;
        case IconKind::svg:
            return 1;
        case IconKind::other:
            break;
    }
    return 3;
}

}  // namespace

IconKind icon_kind(const IconCandidate& icon) {
    if (icon.type == "image/png") return IconKind::png;
    if (icon.type == "image/svg+xml") return IconKind::svg;
    // A declared type of another kind settles the matter, even when the address ends in ".png".
    if (!icon.type.empty()) return IconKind::other;
    const std::string ext = extension(icon.url);
    if (ext == "png") return IconKind::png;
    if (ext == "svg") return IconKind::svg;
    return IconKind::other;
}

std::vector<int> parse_icon_sizes(std::string_view text, bool& any_size) {
    any_size = false;
    std::vector<int> sizes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \t\n\r\f", at), text.size());
        std::string word(text.substr(at, end - at));
        at = end + 1;
        if (word.empty()) continue;
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (word == "any") {
            any_size = true;
            continue;
        }
        const std::size_t x = word.find('x');
        // Five digits a side at most keeps std::stoi below within the range of int. Both sides are
        // non-empty after this test, which the `part[0]` in `digits` relies on.
        if (x == std::string::npos || x == 0 || x + 1 == word.size() || x > 5 || word.size() - x - 1 > 5) continue;
        const std::string width = word.substr(0, x), height = word.substr(x + 1);
        const auto digits = [](const std::string& part) {
            return part[0] != '0' && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(width) || !digits(height)) continue;
        sizes.push_back(std::max(std::stoi(width), std::stoi(height)));
    }
    return sizes;
}

std::vector<IconCandidate> rank_icons(std::vector<IconCandidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const IconCandidate& a, const IconCandidate& b) {
        const int tier_a = tier(a), tier_b = tier(b);
        if (tier_a != tier_b) return tier_a < tier_b;
        // Among large PNGs the smallest leads, so 256 comes before 512; in the other tiers the
        // largest leads, so 128 comes before 64.
        if (tier_a == 0) return largest(a) < largest(b);
        return largest(a) > largest(b);
    });
    return candidates;
}

std::vector<IconCandidate> exact_size_icons(const std::vector<IconCandidate>& ranked, const IconCandidate& best,
                                            const std::vector<int>& sizes, std::size_t limit) {
    std::vector<IconCandidate> chosen;
    for (int size : sizes) {
        if (chosen.size() >= limit) break;
        if (std::find(best.sizes.begin(), best.sizes.end(), size) != best.sizes.end()) continue;
        for (const IconCandidate& icon : ranked) {
            if (icon.url == best.url || icon_kind(icon) == IconKind::svg) continue;
            // A file that declares several sizes is passed over, since only a picture for this one
            // size is wanted.
            if (icon.sizes.size() == 1 && icon.sizes.front() == size) {
                chosen.push_back(icon);
                break;
            }
        }
    }
    return chosen;
}

}  // namespace tarn::packaging
