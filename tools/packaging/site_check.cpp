#include "packaging/site_check.hpp"

#include "commands/download_http.hpp"
#include "commands/http_proxy.hpp"

namespace tarn::packaging {

veld::Result<Visit> visit_start_address(const Url& start, const std::string& user_agent, const std::string& proxy_url,
                                        int limit, std::chrono::seconds timeout) {
    auto transfer = HttpTransfer::open(request_proxy(proxy_url));
    if (!transfer) return veld::error(transfer.error());
    Visit visit;
    Url at = start;
    visit.addresses.push_back(at.text);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::pair<std::string, std::string>> headers;
    if (!user_agent.empty() && is_valid_header_value(user_agent)) headers.emplace_back("User-Agent", user_agent);
    for (int hops = 0;; ++hops) {
        std::optional<ResponseHead> head;
        TransferHandlers handlers;
        // Only the head matters: the transfer stops as soon as it is in.
        handlers.head = [&](const ResponseHead& answer) {
            head = answer;
            return false;
        };
        handlers.chunk = [](const char*, std::size_t) { return false; };
        handlers.cancelled = [&] { return std::chrono::steady_clock::now() > deadline; };
        auto done = transfer->get(at, headers, handlers);
        if (!head) {
            if (!done) return veld::error(at.text + ": " + done.error());
            return veld::error(at.text + ": no answer");
        }
        visit.status = head->status;
        const bool redirect = head->status == 301 || head->status == 302 || head->status == 303 ||
                              head->status == 307 || head->status == 308;
        if (!redirect || !head->location) return visit;
        if (hops >= limit) return veld::error(start.text + " redirects more than " + std::to_string(limit) + " times");
        auto next = resolve_url(at, *head->location);
        if (!next) return veld::error(at.text + " redirects to an address that cannot be read: " + *head->location);
        at = *next;
        visit.addresses.push_back(at.text);
    }
}

std::optional<std::string> origin_warning(const Url& configured, const Url& final_address) {
    if (configured.origin() == final_address.origin()) return std::nullopt;
    return configured.text + " ends at " + final_address.text + ", whose origin " + final_address.origin() +
           " is not the configured " + configured.origin() +
           ": the page bridge refuses every host command there (configure the final address instead)";
}

}  // namespace tarn::packaging
