/*
 * Builds the text of a menu entry and of an autostart entry from one set of fields. Each starts
 * with the same group header and the keys from common_keys, then appends its own lines. The
 * program path is escaped twice, first as a command argument and then as a string value, because a
 * reader of the entry undoes the two layers in the opposite order.
 */
#include "packaging/desktop_entry.hpp"

namespace tarn::packaging {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// For /opt/a$b, exec_argument gives "/opt/a\$b" with the quotes, and entry_string then doubles the
// backslash: "/opt/a\\$b".
std::string exec_line(const EntryFields& fields) { return entry_string(exec_argument(fields.program.string())); }

std::string common_keys(const EntryFields& fields) {
    std::string text;
    text += "Type=Application\n";
    text += "Version=1.4\n";
    text += "Name=" + entry_string(fields.name) + "\n";
    if (!fields.comment.empty()) text += "Comment=" + entry_string(fields.comment) + "\n";
    text += "Exec=" + exec_line(fields) + "\n";
    // The identifier is written unescaped here and in StartupWMClass, so it must hold no line
    // break or backslash.
    text += "Icon=" + fields.identifier + "\n";
    text += "Terminal=false\n";
    // The window class the shell gives every window, so docks group the windows under this entry
    // and the desktop can end the start-up feedback when the first one maps.
    text += "StartupWMClass=" + fields.identifier + "\n";
    text += "StartupNotify=true\n";
    return text;
}

}  // namespace

std::string entry_string(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string exec_argument(std::string_view argument) {
    std::string out;
    const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
    if (quote) out += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A lone '%' would start a field code such as %u, quoted or not, so a%b becomes a%%b.
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string desktop_entry_text(const EntryFields& fields) {
    std::string text = "[Desktop Entry]\n" + common_keys(fields);
    text += "Categories=Network;\n";
    if (fields.new_window_action) {
        // Keys belong to the group header above them, so Actions has to come before the action's
        // own group opens.
        text += "Actions=new-window;\n";
        // A second start of a program with more windows opens one more window.
        text += "\n[Desktop Action new-window]\n";
        text += "Name=New Window\n";
        text += "Exec=" + exec_line(fields) + "\n";
    }
    return text;
}

std::string autostart_entry_text(const EntryFields& fields) {
    std::string text = "[Desktop Entry]\n" + common_keys(fields);
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

}  // namespace tarn::packaging
