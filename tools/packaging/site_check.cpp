/*
 * Fetches a start address, keeps the addresses it passed through and the last status, and turns a
 * change of origin into a warning text.
 */
#include "packaging/site_check.hpp"

#include "packaging/fetch.hpp"

namespace tarn::packaging {

veld::Result<Visit> visit_start_address(const Url& start, const std::string& user_agent, const std::string& proxy_url,
                                        int limit, std::chrono::seconds timeout) {
    // Only the head matters: the transfer stops as soon as it is in.
    auto fetched = fetch(start, user_agent, proxy_url, FetchLimits{0, false, limit, timeout});
    if (!fetched) return veld::error(fetched.error());
    // An error answer such as 404 still makes a Visit, with its status for the caller to judge; a
    // failed fetch is the error case.
    return Visit{std::move(fetched->addresses), fetched->status};
}

std::optional<std::string> origin_warning(const Url& configured, const Url& final_address) {
    // A redirect from / to /home keeps the origin and gives no warning.
    if (configured.origin() == final_address.origin()) return std::nullopt;
    return configured.text + " ends at " + final_address.text + ", whose origin " + final_address.origin() +
           " is not the configured " + configured.origin() +
           ": the page bridge refuses every host command there (configure the final address instead)";
}

}  // namespace tarn::packaging
