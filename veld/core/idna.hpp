#pragma once
// International domain names in their ASCII form, the way the URL standard's "domain to ASCII"
// produces them (UTS #46 processing, non-transitional, without STD3 rules, hyphen checks or DNS
// length limits), and the Punycode encoding (RFC 3492) it relies on.
//
// The mapping step is a subset of the UTS #46 table: ASCII lower-casing, full-width ASCII and the
// ideographic full stops, characters the table ignores (soft hyphen, zero-width space, variation
// selectors, byte order mark), spaces mapped to U+0020 (which the URL parser then refuses), and
// lower-casing of the Latin, Greek, Cyrillic and Armenian letters. Other compatibility mappings
// (ligatures, circled or mathematical letters, half-width kana), Unicode normalisation, the bidi
// rule and the joiner rules are not applied: text outside the mapped scripts is encoded as given,
// and zero-width joiners are refused. Input in those forms gets a different ASCII name than a
// browser would give it, consistently on every side of this program.
#include <optional>
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace veld::idna {

// `domain` is UTF-8; the result is ASCII and lower case, labels kept as given (empty ones
// included).
Result<std::string> domain_to_ascii(std::string_view domain);

// Punycode of one label's code points (without the "xn--" prefix); nothing on overflow.
std::optional<std::string> punycode_encode(std::u32string_view label);
// The code points of a Punycode label (without the "xn--" prefix); nothing when it is malformed.
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace veld::idna
