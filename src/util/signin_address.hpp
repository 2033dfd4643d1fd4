#pragma once
// Sign-in (OAuth, single sign-on) addresses, which stay inside the application: the host's copy of
// the rule the page scripts apply (signin_detection.js), so both sides agree on what a sign-in is.
#include "util/url.hpp"

namespace tarn {

// A provider's sign-in host, a sign-in path segment ("/login", "/oauth2/..."), a Facebook dialog,
// an enterprise identity provider's host or its SAML, SSO or ADFS paths. Query and fragment are
// never looked at.
bool is_signin_address(const Url& url);

}  // namespace tarn
