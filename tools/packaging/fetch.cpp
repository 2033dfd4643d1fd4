/*
 * Fetches one resource over HTTP or HTTPS, following redirects in a loop over a single transfer
 * object. Each pass installs callbacks that judge the head and collect the body within the cap;
 * the flags they set tell the code after the transfer why it ended. That code then reports an
 * error, moves on to the next address or returns the answer.
 */
#include "packaging/fetch.hpp"

#include "commands/download_http.hpp"
#include "commands/http_proxy.hpp"

namespace tarn::packaging {
namespace {

// Picks the largest unit that divides evenly: 2097152 gives "2 MiB", while 1536 stays "1536
// bytes".
std::string size_text(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Other 3xx statuses, such as 304, count as final answers.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string media_type(std::string_view content_type) {
    std::string type(content_type.substr(0, content_type.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    const std::size_t start = type.find_first_not_of(" \t");
    // For blank input nothing is left after the trimming above, so this erases zero characters and
    // the result is empty.
    type.erase(0, start == std::string::npos ? type.size() : start);
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return type;
}

veld::Result<Fetched> fetch(const Url& url, const std::string& user_agent, const std::string& proxy_url,
                            const FetchLimits& limits) {
    if (url.scheme != "http" && url.scheme != "https") {
        return veld::error(url.text + " is not an http or https address");
    }
    auto transfer = HttpTransfer::open(request_proxy(proxy_url));
    if (!transfer) return veld::error(transfer.error());
    std::vector<std::pair<std::string, std::string>> headers;
    // A value that is not valid in a header is left out and the request goes ahead without it.
    if (!user_agent.empty() && is_valid_header_value(user_agent)) headers.emplace_back("User-Agent", user_agent);
    // Set once before the loop, so all redirects share the one timeout.
    const auto deadline = std::chrono::steady_clock::now() + limits.timeout;

    Fetched fetched;
    Url at = url;
    fetched.addresses.push_back(at.text);
    for (int hops = 0;; ++hops) {
        std::optional<ResponseHead> head;
        bool too_large = false, cut = false;
        fetched.body.clear();
        TransferHandlers handlers;
        handlers.head = [&](const ResponseHead& answer) {
            head = answer;
            if (is_redirect(answer.status) && answer.location) return false;
            if (limits.max_bytes == 0) return false;
            // A declared length over the cap is refused before any body is read, unless the start
            // of the body is to be kept.
            if (answer.length && *answer.length > limits.max_bytes && !limits.keep_start) {
                too_large = true;
                return false;
            }
            return true;
        };
        handlers.chunk = [&](const char* data, std::size_t size) {
            // Cannot wrap below zero, since the body never grows past the cap. With a cap of 10
            // and 8 bytes held, room is 2: a chunk of 5 is either cut to 2 bytes or refused.
            const std::size_t room = limits.max_bytes - fetched.body.size();
            if (size > room && limits.keep_start) {
                fetched.body.append(data, room);
                cut = true;
                return false;
            }
            if (size > room) {
                too_large = true;
                return false;
            }
            fetched.body.append(data, size);
            return true;
        };
        handlers.cancelled = [&] { return std::chrono::steady_clock::now() > deadline; };
        auto done = transfer->get(at, headers, handlers);
        // Tested before the deadline and the missing head, so a refusal for size is reported as
        // such.
        if (too_large) return veld::error(at.text + " is larger than " + size_text(limits.max_bytes));
        if (std::chrono::steady_clock::now() > deadline) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.timeout).count();
            return veld::error(at.text + " did not answer in full within " + std::to_string(seconds) + " s");
        }
        if (!head) return veld::error("cannot reach " + at.text + ": " + (done ? "no answer" : done.error()));
        fetched.status = head->status;
        if (is_redirect(head->status) && head->location) {
            // With a limit of 10, the tenth redirect is followed at hops 9 and an eleventh fails
            // at hops 10.
            if (hops >= limits.redirects) {
                return veld::error(url.text + " redirects more than " + std::to_string(limits.redirects) + " times");
            }
            // A relative location is resolved against the address that sent it, not the one first
            // asked for.
            auto next = resolve_url(at, *head->location);
            if (!next) return veld::error(at.text + " redirects to an address that cannot be read: " + *head->location);
            at = *next;
            fetched.addresses.push_back(at.text);
            continue;
        }
        // A body cut short by the connection is no body at all.
        if (!done && limits.max_bytes != 0 && !cut) return veld::error("cannot load " + at.text + ": " + done.error());
        if (head->content_type) fetched.content_type = media_type(*head->content_type);
        return fetched;
    }
}

}  // namespace tarn::packaging
