#include "spelling.hpp"

namespace veld::gtk {
namespace {

constexpr const char* kFallbackLanguage = "en_US";

void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace

void apply_spelling_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    if (languages.empty()) return;
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // The engine keeps only the languages its spelling library has a dictionary for.
    set_languages(context, languages);
    if (spelling_languages_in_use(context).empty()) set_languages(context, {kFallbackLanguage});
}

std::vector<std::string> spelling_languages_in_use(WebKitWebContext* context) {
    std::vector<std::string> languages;
    const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
    for (; kept && *kept; ++kept) languages.emplace_back(*kept);
    return languages;
}

}  // namespace veld::gtk
