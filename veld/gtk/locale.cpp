/*
 * Returns GLib's most preferred language name, or an empty string.
 */
#include "veld/locale.hpp"

#include <glib.h>

namespace veld {

std::string user_interface_locale() {
    const char* const* names = g_get_language_names();
    return names && names[0] ? std::string(names[0]) : std::string();
}

}  // namespace veld
