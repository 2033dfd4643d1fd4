// Packages a site: a copy of the built program with the site's texts inside, and what makes it an
// application of the desktop (its entry and icons). Written to a folder, installed for the current
// user, or built into a Debian package. Nothing is compiled, so packaging takes well under a second.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "packaging/assemble.hpp"
#include "packaging/deb.hpp"
#include "packaging/files.hpp"
#include "packaging/install.hpp"
#include "packaging/names.hpp"
#include "packaging/site_check.hpp"
#include "packaging/windows_program.hpp"
#include "util/config.hpp"
#include "veld/identity.hpp"

namespace fs = std::filesystem;
using namespace tarn::packaging;

namespace {

constexpr const char* kUsage =
    "usage: tarn-pack --binary PROGRAM --default-config DIR [--config TARN_JSON] [--identity IDENTITY_JSON]\n"
    "                 [--icon ICON] [--assets DIR] [--check] [--quiet] [--target linux|windows]\n"
    "                 (--out DIR [--deb] | --install [--autostart] | --uninstall)\n"
    "  --out DIR     write the program, its desktop entry and its icons into DIR\n"
    "  --deb         write a Debian package into DIR instead\n"
    "  --install     install for the current user (~/.local/bin, the XDG data home); again to replace\n"
    "  --autostart   with --install: also start it at login\n"
    "  --uninstall   remove what --install wrote for the identity's identifier\n"
    "  --check       load the start address and warn when it redirects to another origin\n"
    "  --target      windows: PROGRAM is the Windows build; --out DIR then gets DIR/NAME.exe only\n";

const std::set<std::string> kFlags = {"quiet", "check", "deb", "install", "autostart", "uninstall"};
const std::set<std::string> kValues = {"binary", "default-config", "config", "identity",
                                       "icon",   "assets",         "out",    "target"};

int fail(const std::string& message) {
    std::fprintf(stderr, "tarn-pack: %s\n", printable(message).c_str());
    return 2;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

void warn(const std::string& message) { std::fprintf(stderr, "tarn-pack: warning: %s\n", printable(message).c_str()); }

// Reads the files below `folder` into `assets`. A symbolic link is left out, whatever it points
// at, so that nothing from outside the folder is shipped; so is a folder that cannot be read, with
// a warning each. A file that cannot be read stops the packaging.
veld::Result<void> read_asset_folder(const fs::path& root, const fs::path& folder,
                                     std::map<std::string, std::string>& assets) {
    std::error_code failure;
    fs::directory_iterator entries(folder, failure);
    if (failure) {
        warn(folder.string() + ": the folder is left out: " + failure.message());
        return {};
    }
    for (; entries != fs::directory_iterator(); entries.increment(failure)) {
        const fs::path path = entries->path();
        const fs::file_status status = entries->symlink_status(failure);
        if (failure) break;
        if (fs::is_symlink(status)) {
            warn(path.string() + ": the symbolic link is left out");
        } else if (fs::is_directory(status)) {
            if (auto read = read_asset_folder(root, path, assets); !read) return read;
        } else if (fs::is_regular_file(status)) {
            auto content = read_file(path);
            if (!content) return veld::error(content.error());
            assets["/" + path.lexically_relative(root).generic_string()] = std::move(*content);
        }
    }
    if (failure) warn(folder.string() + ": the rest of the folder is left out: " + failure.message());
    return {};
}

veld::Result<std::map<std::string, std::string>> read_assets(const fs::path& root) {
    std::error_code failure;
    if (!fs::is_directory(root, failure)) return veld::error("cannot read " + root.string() + ": not a folder");
    std::map<std::string, std::string> assets;
    if (auto read = read_asset_folder(root, root, assets); !read) return veld::error(read.error());
    return assets;
}

// Warns when the start address ends on another origin; only a web address can be checked. What
// the server answered is shown with its control characters escaped.
void check_site(const std::string& config_text) {
    auto config = tarn::read_tarn_config(config_text);
    const tarn::WindowConfig* window = config ? tarn::first_window_config(*config) : nullptr;
    if (!window || window->url_type != "web") {
        std::fprintf(stderr, "tarn-pack: check: the start address is not a web address; nothing to load\n");
        return;
    }
    auto start = tarn::parse_url(window->url);
    if (!start) {
        warn("the start address cannot be read: " + start.error());
        return;
    }
    auto visit = visit_start_address(*start, config->user_agent.current(), config->proxy_url);
    if (!visit) {
        warn("the start address could not be loaded: " + visit.error());
        return;
    }
    auto final_address = tarn::parse_url(visit->addresses.back());
    if (auto warning = final_address ? origin_warning(*start, *final_address) : std::nullopt) {
        warn(*warning);
    } else {
        std::fprintf(stderr, "tarn-pack: check: %s answers %ld on its own origin\n",
                     printable(visit->addresses.back()).c_str(), visit->status);
    }
}

veld::Result<Places> current_user_places() {
    return user_places(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CONFIG_HOME"));
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string name = arg.starts_with("--") ? arg.substr(2) : std::string();
        if (kFlags.count(name)) {
            flags.insert(name);
        } else if (kValues.count(name) && i + 1 < argc) {
            options[name] = argv[++i];
        } else {
            return usage();
        }
    }
    const bool install = flags.count("install"), uninstall = flags.count("uninstall"), deb = flags.count("deb");
    const std::string target = options.count("target") ? options["target"] : "linux";
    if (target != "linux" && target != "windows") return fail("--target is linux or windows, not '" + target + "'");
    for (const char* flag : {"deb", "install", "autostart", "uninstall"}) {
        if (target == "windows" && flags.count(flag)) {
            return fail(std::string("--") + flag + " makes a Linux package; --target windows writes the program only");
        }
    }
    if (!options.count("default-config")) return usage();
    if (install + uninstall + static_cast<bool>(options.count("out")) != 1) return usage();
    if ((deb && !options.count("out")) || (flags.count("autostart") && !install)) return usage();
    if (!uninstall && !options.count("binary")) return usage();
    const bool quiet = flags.count("quiet");

    const fs::path defaults = options["default-config"];
    const fs::path config_path = options.count("config") ? fs::path(options["config"]) : defaults / "tarn.json";
    const fs::path identity_path =
        options.count("identity") ? fs::path(options["identity"]) : defaults / "veld.conf.json";
    const fs::path icon_path = options.count("icon") ? fs::path(options["icon"]) : defaults / "png" / "lumetra_256.ico";

    auto identity_text = read_file(identity_path);
    if (!identity_text) return fail(identity_text.error());

    if (uninstall) {
        auto identity = veld::read_identity(*identity_text);
        if (!identity) return fail("the identity cannot be read: " + identity.error());
        auto identifier = checked_identifier(identity->identifier);
        if (!identifier) return fail(identifier.error());
        auto places = current_user_places();
        if (!places) return fail(places.error());
        auto uninstalled = uninstall_package(*identifier, *places);
        if (!uninstalled) return fail(uninstalled.error());
        for (const auto& file : uninstalled->kept) warn(file.string() + " has changed since it was installed; kept");
        if (!quiet) {
            for (const auto& file : uninstalled->removed) std::printf("removed %s\n", printable(file.string()).c_str());
        }
        return 0;
    }

    Inputs inputs;
    inputs.identity_text = std::move(*identity_text);
    inputs.windows = target == "windows";
    auto program = read_file(options["binary"]);
    if (!program) return fail(program.error());
    inputs.program = std::move(*program);
    auto config_text = read_file(config_path);
    if (!config_text) return fail(config_text.error());
    inputs.config_text = std::move(*config_text);
    auto icon = read_file(icon_path);
    if (!icon) return fail(icon.error());
    inputs.icon = std::move(*icon);
    if (options.count("assets")) {
        auto assets = read_assets(options["assets"]);
        if (!assets) return fail(assets.error());
        inputs.assets = std::move(*assets);
    }

    auto assembled = assemble_package(inputs);
    if (!assembled) return fail(assembled.error());
    if (assembled->start_failure) warn("the packaged program will stop at start: " + *assembled->start_failure);
    if (flags.count("check")) check_site(inputs.config_text);

    const Package& package = assembled->package;
    if (install) {
        auto places = current_user_places();
        if (!places) return fail(places.error());
        auto record = install_package(package, *places, InstallOptions{flags.count("autostart") > 0});
        if (!record) return fail(record.error());
        if (!quiet) std::printf("%s\n", (places->bin_home / package.file_name).c_str());
        return 0;
    }
    if (deb) {
        auto written = build_deb(package, options["out"]);
        if (!written) return fail(written.error());
        if (!quiet) std::printf("%s\n", written->c_str());
        return 0;
    }
    auto written =
        inputs.windows ? write_windows_program(package, options["out"]) : write_package_folder(package, options["out"]);
    if (!written) return fail(written.error());
    if (!quiet) std::printf("%s\n", written->c_str());
    return 0;
}
