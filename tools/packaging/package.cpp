/*
 * Lays a package out in a folder: the program at the top, icons in a theme tree below, and a
 * desktop entry that starts the program from there. The path helpers return relative paths, so the
 * caller chooses the root they hang under. Writing stops at the first error, and files already
 * written stay.
 */
#include "packaging/package.hpp"

#include <system_error>

#include "packaging/files.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

// The caller passes the program's path because the entry depends on where the program ends up.
EntryFields Package::entry(const fs::path& program_path) const {
    EntryFields fields;
    fields.name = product_name;
    fields.identifier = identifier;
    fields.program = program_path;
    fields.comment = start_url;
    fields.new_window_action = multi_window;
    return fields;
}

fs::path entry_file_name(const Package& package) { return package.identifier + ".desktop"; }

// Size 48 gives icons/hicolor/48x48/apps/ followed by the identifier and ".png".
fs::path icon_path(const Package& package, int size) {
    const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
    return fs::path("icons") / "hicolor" / dimensions / "apps" / (package.identifier + ".png");
}

veld::Result<fs::path> write_package_folder(const Package& package, const fs::path& out) {
    std::error_code failure;
    fs::create_directories(out, failure);
    if (failure) return veld::error("cannot create " + out.string() + ": " + failure.message());
    // Made absolute because the entry names this path and must work from whatever directory it is
    // launched.
    const fs::path program = fs::absolute(out, failure) / package.file_name;
    if (failure) return veld::error("cannot resolve " + out.string() + ": " + failure.message());
    if (auto written = write_file_atomically(program, package.program, 0755); !written) {
        return veld::error(written.error());
    }
    for (const auto& [size, png] : package.icons) {
        const fs::path path = out / icon_path(package, size);
        fs::create_directories(path.parent_path(), failure);
        if (failure) return veld::error("cannot create " + path.parent_path().string() + ": " + failure.message());
        // A view of the icon's own bytes, not a copy.
        const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
        if (auto written = write_file_atomically(path, bytes, 0644); !written) return veld::error(written.error());
    }
    // Written last, so a failure earlier on leaves no new entry pointing at an incomplete folder.
    const std::string entry = desktop_entry_text(package.entry(program));
    if (auto written = write_file_atomically(out / entry_file_name(package), entry, 0644); !written) {
        return veld::error(written.error());
    }
    return program;
}

}  // namespace tarn::packaging
