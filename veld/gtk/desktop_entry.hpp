#pragma once
// How the desktop names this application: docks match badges and notifications to a launcher by its
// desktop file id.
#include <string>
#include <string_view>

namespace veld::gtk {

// The application identifier with anything a desktop file name cannot hold replaced by "_", then
// ".desktop".
std::string desktop_file_id(std::string_view identifier);

// The same without ".desktop", as notification servers expect it.
std::string desktop_entry_name(std::string_view identifier);

}  // namespace veld::gtk
