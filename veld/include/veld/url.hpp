#pragma once
// Absolute URLs, parsed and serialised as browsers do it (the URL standard's basic URL parser, with
// UTF-8 as the only encoding): the shell matches the pages an engine reports, and the program derives
// what to match from configured addresses, with this one parser.
//
// Host names outside ASCII are converted to their "xn--" form with a subset of the international
// domain name mapping; see core/idna.hpp for what it leaves out.
#include <optional>
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace veld {

struct Url {
    // Parses an absolute URL; the error text says why it is not one.
    static Result<Url> parse(std::string_view input);
    // Resolves `reference` (absolute or relative) against the absolute `base`.
    static Result<Url> resolve(const Url& base, std::string_view reference);

    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded; empty when absent
    std::string password;  // percent-encoded; empty when absent
    // Serialised host: a lower-case domain in ASCII, dotted-decimal IPv4, bracketed compressed IPv6,
    // or, for schemes other than http, https, ws, wss, ftp and file, the percent-encoded text as given.
    // Empty when the URL has none; has_host tells an empty host ("file:///x") from none ("mailto:x").
    std::string host;
    bool has_host = false;
    std::optional<int> port;  // explicit and not the scheme's default
    // "/"-separated segments; for URLs without a host that do not start with "/" ("mailto:x",
    // "about:blank", "data:..."), the opaque rest before "?" or "#".
    std::string path;
    std::optional<std::string> query;     // percent-encoded, without "?"
    std::optional<std::string> fragment;  // percent-encoded, without "#"
    std::string text;                     // serialize() when parsed

    // http, https, ws, wss, ftp and file: the schemes with hierarchical hosts and paths.
    bool is_special() const;
    bool has_opaque_path() const;
    // "scheme://host[:port]" for http, https, ws, wss and ftp; the origin of the URL inside a blob:
    // URL when that is http or https; "null" for file: and every URL without a host. Other schemes
    // with a host ("veld://localhost") keep "scheme://host[:port]", as engines report origins for
    // schemes an application registers.
    std::string origin() const;
    std::string serialize() const;
};

// 80 for http and ws, 443 for https and wss, 21 for ftp; nothing for other schemes.
std::optional<int> default_port(std::string_view scheme);

}  // namespace veld
