#pragma once
// A packaged site before it is written anywhere: the program with its site inside, and what the
// desktop needs to offer it as an application. Written to a folder, installed for the user, or
// put in a Debian package.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "packaging/desktop_entry.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct Package {
    std::string program;    // the executable's bytes
    std::string file_name;  // the executable's name (mainBinaryName)
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string start_url;
    bool multi_window = false;
    std::map<int, std::vector<std::uint8_t>> icons;  // PNG files by size

    // The entry for the program at `program_path`.
    EntryFields entry(const std::filesystem::path& program_path) const;
};

// Paths below a data folder ("share"), the same in a user's data home, under /usr/share and in a
// packaging output folder.
std::filesystem::path entry_file_name(const Package& package);
std::filesystem::path icon_path(const Package& package, int size);  // "icons/hicolor/NxN/apps/ID.png"

// Writes the program, `<identifier>.desktop` and `icons/hicolor/...` into `out`; answers the
// program's path.
veld::Result<std::filesystem::path> write_package_folder(const Package& package, const std::filesystem::path& out);

}  // namespace tarn::packaging
