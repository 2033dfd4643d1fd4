/*
 * Turns an application identifier into a name fit for a file by checking it byte by byte, so "my
 * app" gives "my_app" and then "my_app.desktop".
 */
#include "desktop_entry.hpp"

namespace veld::gtk {

std::string desktop_entry_name(std::string_view identifier) {
    std::string name;
    name.reserve(identifier.size());
    for (char c : identifier) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
        name += allowed ? c : '_';
    }
    // An empty identifier would otherwise leave a bare ".desktop".
    if (name.empty()) name = "veld-app";
    return name;
}

std::string desktop_file_id(std::string_view identifier) { return desktop_entry_name(identifier) + ".desktop"; }

}  // namespace veld::gtk
