#pragma once
// The registrable domain of a host name: the public suffix it sits under (by the Public Suffix
// List) plus the one label before it, the part a site's owner registered.
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// "app.example.co.uk" gives "example.co.uk", "x.herokuapp.com" itself. None for an IP address, a
// public suffix itself ("co.uk", "herokuapp.com"), a name the list does not know under any suffix
// ("localhost", "intranet"), or where this system has no list. A trailing dot is dropped.
std::optional<std::string> registrable_domain(std::string_view host);

// Each system's lookup in its copy of the list, for a lower-case name that is no address.
std::optional<std::string> registrable_domain_by_list(const std::string& name);

}  // namespace tarn
