// Which failed loads the backend reports as the network's.
#include <gtest/gtest.h>

#include "gtk/page_failures.hpp"

namespace veld::gtk {
namespace {

// The error's domain and code decide together: G_IO_ERROR has codes on both sides, and WebKit's
// own network domain doesn't count, not even for a transport failure.
TEST(NetworkErrors, OnlyTheNetworkLibrarysReasonsCount) {
    struct Case {
        GQuark domain;
        // Each domain has its own enum, so the codes are kept as plain int and mean nothing
        // without the domain beside them.
        int code;
        bool network;
    };
    const Case cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, false},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, false},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
    };
    for (const auto& [domain, code, network] : cases) {
        // The handle frees the new error at the end of each round.
        glib::GErrorPtr error(g_error_new_literal(domain, code, "failure"));
        EXPECT_EQ(is_network_error(error.get()), network) << g_quark_to_string(domain) << " " << code;
    }
    // A null error must be accepted and is no network failure.
    EXPECT_FALSE(is_network_error(nullptr));
}

}  // namespace
}  // namespace veld::gtk
