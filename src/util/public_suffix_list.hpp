#pragma once
// The Public Suffix List read from its text form, for systems without a library that carries it:
// the rules, wildcards and exceptions of the list's format, matched as the list prescribes.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tarn {

class PublicSuffixList {
public:
    // The list's text ("public_suffix_list.dat"): one rule a line, "//" comments. Rules written in
    // Unicode are kept in their "xn--" form, the form hosts have once parsed.
    explicit PublicSuffixList(std::string_view text);

    // The registrable domain of a lower-case ASCII host name; none when the host is itself a
    // public suffix. A name under no rule has its last label as suffix, as the list prescribes.
    std::optional<std::string> registrable_domain(std::string_view host) const;

private:
    std::unordered_set<std::string> rules_;
    std::unordered_set<std::string> wildcards_;   // "*.ck" kept as "ck"
    std::unordered_set<std::string> exceptions_;  // "!www.ck" kept as "www.ck"
};

}  // namespace tarn
