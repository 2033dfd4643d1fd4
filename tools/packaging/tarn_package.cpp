/*
 * Builds the Debian package of the tool itself from two program images and a folder of default
 * configuration. The install paths come from tool_layout, which derives them from where the tool's
 * program sits. Files are gathered in memory first and write_deb comes last, so an earlier failure
 * leaves no package behind.
 */
#include "packaging/tarn_package.hpp"

#include <system_error>
#include <vector>

#include "packaging/deb.hpp"
#include "packaging/files.hpp"
#include "packaging/names.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

ToolLayout tool_layout(const fs::path& tarn_program) {
    // Two steps up, from the program to its folder to the prefix: /usr/bin/tarn gives /usr, and so
    // /usr/lib/tarn/tarn and /usr/share/tarn/config.
    const fs::path prefix = tarn_program.parent_path().parent_path();
    return {prefix / "lib" / "tarn" / "tarn", prefix / "share" / "tarn" / "config"};
}

veld::Result<fs::path> build_tarn_deb(const std::string& packer, const std::string& runtime,
                                      const fs::path& config_folder, const std::string& version, const fs::path& out) {
    auto checked_version = debian_version(version);
    if (!checked_version) return veld::error(checked_version.error());
    const ToolLayout layout = tool_layout("/usr/bin/tarn");
    std::vector<DebFile> files = {{"/usr/bin/tarn", packer, 0755}, {layout.runtime, runtime, 0755}};
    std::error_code failure;
    for (auto it = fs::recursive_directory_iterator(config_folder, failure); !failure && it != fs::end(it);
         it.increment(failure)) {
        // is_regular_file follows links, so the second test is what keeps links to files out.
        if (!it->is_regular_file() || it->is_symlink()) continue;
        auto content = read_file(it->path());
        if (!content) return veld::error(content.error());
        // The path below config_folder is kept: a/b.json lands in /usr/share/tarn/config/a/b.json.
        files.push_back({layout.defaults / it->path().lexically_relative(config_folder), std::move(*content), 0644});
    }
    // An iteration error ends the loop just as the last file does, so it has to be told apart here
    // or a partial folder would be packed.
    if (failure) return veld::error("cannot read " + config_folder.string() + ": " + failure.message());

    ControlFields control;
    control.package = "tarn";
    control.version = *checked_version;
    control.maintainer = maintainer_for("Tarn");
    control.summary = "makes a website a desktop application";
    control.description = "tarn install URL puts the site in the menu, with its name and icon from its manifest.";
    auto depends = library_packages({packer, runtime}, control.architecture);
    if (!depends) return veld::error(depends.error());
    // This assignment replaces the whole list, so the programs below have to be added after it.
    control.depends = std::move(*depends);
    // Run, not linked: the engine's sandbox, and dpkg-deb for the packages tarn pack --deb writes.
    for (const char* program : {"bubblewrap", "xdg-dbus-proxy", "dpkg"}) control.depends.emplace_back(program);
    return write_deb(std::move(control), files, out);
}

}  // namespace tarn::packaging
