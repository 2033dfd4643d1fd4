#include "util/public_suffix_list.hpp"

#include <vector>

#include "util/url.hpp"

namespace tarn {
namespace {

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// A rule's labels as a parsed host has them.
std::string host_form(std::string_view rule) {
    if (is_ascii(rule)) return std::string(rule);
    auto url = parse_url("http://" + std::string(rule) + "/");
    return url ? url->host : std::string();
}

}  // namespace

PublicSuffixList::PublicSuffixList(std::string_view text) {
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A rule is the line's first word; the rest of the line is ignored.
        auto word_end = line.find_first_of(" \t\r");
        std::string_view rule = line.substr(0, word_end);
        if (rule.empty() || rule.starts_with("//")) continue;
        if (rule.starts_with("!")) {
            exceptions_.insert(host_form(rule.substr(1)));
        } else if (rule.starts_with("*.")) {
            wildcards_.insert(host_form(rule.substr(2)));
        } else {
            rules_.insert(host_form(rule));
        }
    }
}

std::optional<std::string> PublicSuffixList::registrable_domain(std::string_view host) const {
    std::vector<std::size_t> starts;  // where each label begins
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (i == 0 || host[i - 1] == '.') starts.push_back(i);
    }
    if (starts.empty()) return std::nullopt;
    // The suffix begins at this label; by default the last one alone.
    std::size_t suffix = starts.size() - 1;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::string candidate(host.substr(starts[i]));
        if (exceptions_.contains(candidate)) {
            suffix = i + 1;
            break;
        }
        if (rules_.contains(candidate)) {
            suffix = i;
            break;
        }
        if (i + 1 < starts.size() && wildcards_.contains(std::string(host.substr(starts[i + 1])))) {
            suffix = i;
            break;
        }
    }
    if (suffix == 0) return std::nullopt;
    return std::string(host.substr(starts[suffix - 1]));
}

}  // namespace tarn
