#include "spelling.hpp"

#include <utility>

#include "detail/bridge_wire.hpp"

namespace veld::gtk {
namespace {

constexpr const char* kFallbackLanguage = "en_US";

void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
}

struct WaitingLanguages {
    std::vector<std::string> languages;
    bool applied = false;
};

// The message says only that a field got the focus, and nothing it could carry is read: whatever
// sent it, the most it does is turn on what the first field would have turned on anyway.
gboolean on_context_message(WebKitWebContext* context, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), bridge::kSpellingWantedMessage) != 0) return FALSE;
    auto* waiting = static_cast<WaitingLanguages*>(data);
    if (!std::exchange(waiting->applied, true)) apply_spelling_languages(context, waiting->languages);
    return TRUE;
}

}  // namespace

void apply_spelling_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    if (languages.empty()) return;
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // The engine keeps only the languages its spelling library has a dictionary for.
    set_languages(context, languages);
    if (spelling_languages_in_use(context).empty()) set_languages(context, {kFallbackLanguage});
}

void apply_spelling_languages_at_first_field(WebKitWebContext* context, std::vector<std::string> languages) {
    // Lives as long as the context: the waiting languages go with the connection.
    g_signal_connect_data(
        context, "user-message-received", G_CALLBACK(on_context_message), new WaitingLanguages{std::move(languages)},
        [](gpointer waiting, GClosure*) { delete static_cast<WaitingLanguages*>(waiting); }, GConnectFlags{});
}

std::vector<std::string> spelling_languages_in_use(WebKitWebContext* context) {
    std::vector<std::string> languages;
    const gchar* const* kept = webkit_web_context_get_spell_checking_languages(context);
    for (; kept && *kept; ++kept) languages.emplace_back(*kept);
    return languages;
}

}  // namespace veld::gtk
