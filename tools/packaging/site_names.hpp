#pragma once
// The names a site packaged from its address gets when none are given: its identifier from the
// host (reverse domain order), its program's file name from the product name. What they are made
// from is the site's, so each is built from a safe alphabet and then checked like a given name.
#include <optional>
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace tarn::packaging {

inline constexpr std::size_t kMaxProductName = 100;

// "com.example.app" for "app.example.com". Every part holds lower-case letters, digits, '-' and
// '_' only and does not start with a digit ("1.0.0.127" would not name a desktop entry a desktop
// accepts): other characters become '_', and a part starting with a digit gets a '_' before it.
// A host of one part gets `fallback` after it, so the identifier has two.
veld::Result<std::string> identifier_for_host(std::string_view host, std::string_view fallback = "app");

// A program file name from a product name: ASCII letters and digits in lower case, every other
// run as one '-', at most 40 characters; `fallback` when nothing is left ("网页" has no ASCII).
veld::Result<std::string> program_name_for(std::string_view product_name, std::string_view fallback);

// A product name from a site's text: blanks collapsed, cut to kMaxProductName bytes at a character
// boundary; nothing when it holds no printable text or is not UTF-8.
std::optional<std::string> product_name_from_site(std::string_view text);

}  // namespace tarn::packaging
