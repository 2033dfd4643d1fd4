#pragma once
// The languages to check spelling in, from the user's environment.
#include <string>
#include <vector>

#include "util/download_messages.hpp"

namespace tarn {

// By preference, as the message catalogues read the environment: the LANGUAGE list unless the
// locale (LC_ALL, else LC_MESSAGES, else LANG) is C, else the locale's language; "de_DE.UTF-8@euro"
// names "de_DE". English ("en_US") when the environment names no language.
std::vector<std::string> spelling_languages(const EnvironmentLookup& environment);

}  // namespace tarn
