#pragma once
// Names taken from a site's identity that end up as file names, paths and package fields. The
// identity is the packager's input, not ours: each name is checked before it names anything.
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace tarn::packaging {

// The identifier names the desktop entry, the icons and the install record: letters, digits, '.',
// '-' and '_' only (what desktops accept in a desktop file id), not starting with '.' or '-', with
// no "..". The shell turns any other character into '_' for the entry it reports badges and
// notifications for, so an identifier that passes here is also exactly that entry's name.
veld::Result<std::string> checked_identifier(std::string_view identifier);

// A plain file name (the executable's): no '/', no control characters, no '%', not "." or "..",
// not starting with '-' or '.'.
veld::Result<std::string> checked_file_name(std::string_view name);

// A text shown to people (the product name): no control characters, not empty.
veld::Result<std::string> checked_display_name(std::string_view name);

// `text` as it may go to a terminal: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 as "\xNN", everything else as it is.
std::string printable(std::string_view text);

// The Debian package name for an identifier: lower case, '_' as '-', at least two characters.
veld::Result<std::string> debian_package_name(std::string_view identifier);

// The version as a Debian version without an epoch: starts with a digit; letters, digits, '.',
// '+', '~' and '-', not ending with '-'.
veld::Result<std::string> debian_version(std::string_view version);

}  // namespace tarn::packaging
