#pragma once
// Spell-checking of the editable fields of a web context's pages.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace veld::gtk {

// Turns spell-checking on with those of `languages` that have a dictionary installed, or English
// when none has; nothing when `languages` is empty.
void apply_spelling_languages(WebKitWebContext* context, const std::vector<std::string>& languages);

// Applies `languages` as above once the first page of `context` reports that a field which checks
// spelling got the focus, not before: the dictionaries take several mebibytes of this process's
// memory, for as long as it runs, that an app whose fields are never used need not pay.
void apply_spelling_languages_at_first_field(WebKitWebContext* context, std::vector<std::string> languages);

// The languages the context checks with: only those whose dictionary the engine found.
std::vector<std::string> spelling_languages_in_use(WebKitWebContext* context);

}  // namespace veld::gtk
