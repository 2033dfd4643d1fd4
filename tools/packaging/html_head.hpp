#pragma once
// What packaging reads from a site's page: its title, its manifest link, its icon links and its
// base address. The page is the site's: the reader looks at a bounded prefix only, keeps a
// bounded number of links, and never runs or fetches anything itself.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::packaging {

struct LinkTag {
    std::vector<std::string> rel;  // the rel tokens, lower case
    std::string href;              // entities decoded, surrounding blanks removed
    std::string sizes;
    std::string type;
};

struct PageHead {
    std::optional<std::string> title;      // entities decoded, blanks collapsed
    std::optional<std::string> base_href;  // the first <base href>
    std::vector<LinkTag> links;            // <link> elements with an href, in page order
};

inline constexpr std::size_t kMaxLinks = 64;

// Reads the head of an HTML page the way a browser's tokenizer would for these elements: comments,
// scripts and styles are skipped, attribute values may be quoted or not, and reading ends at
// <body> (the elements read here belong in the head).
PageHead read_page_head(std::string_view html);

// The text with HTML character references decoded (the named ones pages use in titles and
// addresses, and every numeric one).
std::string decode_entities(std::string_view text);

}  // namespace tarn::packaging
