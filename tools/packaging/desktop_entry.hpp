#pragma once
// The desktop entry that makes a packaged site an application of the desktop: its menu entry, the
// icon and windows docks group under it, the launcher that badges and notifications name.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::packaging {

struct EntryFields {
    std::string name;        // the product name
    std::string identifier;  // names the icon and the window class
    std::filesystem::path program;
    std::string comment;
    bool new_window_action = false;
};

// The text of `<identifier>.desktop`.
std::string desktop_entry_text(const EntryFields& fields);

// The entry that starts the program when the user logs in.
std::string autostart_entry_text(const EntryFields& fields);

// A value of a string key: backslash, newline, tab and carriage return escaped.
std::string entry_string(std::string_view value);

// One argument of an Exec line, quoted where the entry format reserves a character and with '%'
// doubled, before the value is escaped as a string.
std::string exec_argument(std::string_view argument);

}  // namespace tarn::packaging
