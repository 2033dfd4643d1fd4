/*
 * Turns locale variables into an ordered list of language names without duplicates, and the list
 * is never empty. The locale's own language is added only when `LANGUAGE` yields nothing, and
 * "en_US" only when both fail.
 */
#include "util/spelling_languages.hpp"

#include <algorithm>
#include <string_view>

namespace tarn {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; the C and POSIX locales name no language.
std::string language_of(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    // "C.UTF-8" is already cut to "C" here, so it names no language either.
    if (locale == "C" || locale == "POSIX") return "";
    return std::string(locale);
}

std::string first_set(const EnvironmentLookup& environment, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = environment(name);
        // A variable set to an empty string counts as unset, so the next name is tried.
        if (value && *value) return value;
    }
    return "";
}

}  // namespace

std::vector<std::string> spelling_languages(const EnvironmentLookup& environment) {
    std::string locale = first_set(environment, {"LC_ALL", "LC_MESSAGES", "LANG"});
    std::vector<std::string> languages;
    auto add = [&](std::string_view entry) {
        std::string language = language_of(entry);
        if (!language.empty() && std::ranges::find(languages, language) == languages.end()) {
            languages.push_back(std::move(language));
        }
    };
    const char* list = environment("LANGUAGE");
    // With `LANG` as "de_DE.UTF-8", a `LANGUAGE` of "de:en_GB::de" gives "de" and "en_GB": the
    // empty entry and the repeat are dropped.
    if (!language_of(locale).empty() && list) {
        std::string_view rest = list;
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (languages.empty()) add(locale);
    if (languages.empty()) languages.emplace_back("en_US");
    return languages;
}

}  // namespace tarn
