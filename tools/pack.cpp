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
#include "util/config.hpp"
#include "veld/identity.hpp"

namespace fs = std::filesystem;
using namespace tarn::packaging;

namespace {

constexpr const char* kUsage =
    "usage: tarn-pack --binary PROGRAM --default-config DIR [--config TARN_JSON] [--identity IDENTITY_JSON]\n"
    "                 [--icon ICON] [--assets DIR] [--check] [--quiet]\n"
    "                 (--out DIR [--deb] | --install [--autostart] | --uninstall)\n"
    "  --out DIR     write the program, its desktop entry and its icons into DIR\n"
    "  --deb         write a Debian package into DIR instead\n"
    "  --install     install for the current user (~/.local/bin, the XDG data home); again to replace\n"
    "  --autostart   with --install: also start it at login\n"
    "  --uninstall   remove what --install wrote for the identity's identifier\n"
    "  --check       load the start address and warn when it redirects to another origin\n";

const std::set<std::string> kFlags = {"quiet", "check", "deb", "install", "autostart", "uninstall"};
const std::set<std::string> kValues = {"binary", "default-config", "config", "identity", "icon", "assets", "out"};

int fail(const std::string& message) {
    std::fprintf(stderr, "tarn-pack: %s\n", message.c_str());
    return 2;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

veld::Result<std::map<std::string, std::string>> read_assets(const fs::path& root) {
    std::map<std::string, std::string> assets;
    std::error_code walk_error;
    for (const auto& entry : fs::recursive_directory_iterator(root, walk_error)) {
        if (!entry.is_regular_file()) continue;
        auto content = read_file(entry.path());
        if (!content) return veld::error(content.error());
        assets["/" + fs::relative(entry.path(), root).generic_string()] = std::move(*content);
    }
    if (walk_error) return veld::error("cannot read " + root.string() + ": " + walk_error.message());
    return assets;
}

// Warns when the start address ends on another origin; only a web address can be checked.
void check_site(const std::string& config_text) {
    auto config = tarn::read_tarn_config(config_text);
    const tarn::WindowConfig* window = config ? tarn::first_window_config(*config) : nullptr;
    if (!window || window->url_type != "web") {
        std::fprintf(stderr, "tarn-pack: check: the start address is not a web address; nothing to load\n");
        return;
    }
    auto start = tarn::parse_url(window->url);
    if (!start) {
        std::fprintf(stderr, "tarn-pack: warning: the start address cannot be read: %s\n", start.error().c_str());
        return;
    }
    auto visit = visit_start_address(*start, config->user_agent.current());
    if (!visit) {
        std::fprintf(stderr, "tarn-pack: warning: the start address could not be loaded: %s\n", visit.error().c_str());
        return;
    }
    auto final_address = tarn::parse_url(visit->addresses.back());
    if (auto warning = final_address ? origin_warning(*start, *final_address) : std::nullopt) {
        std::fprintf(stderr, "tarn-pack: warning: %s\n", warning->c_str());
    } else {
        std::fprintf(stderr, "tarn-pack: check: %s answers %ld on its own origin\n", visit->addresses.back().c_str(),
                     visit->status);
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
        auto removed = uninstall_package(*identifier, *places);
        if (!removed) return fail(removed.error());
        if (!quiet) {
            for (const auto& file : removed->files) std::printf("removed %s\n", file.c_str());
        }
        return 0;
    }

    Inputs inputs;
    inputs.identity_text = std::move(*identity_text);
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
    if (assembled->start_failure) {
        std::fprintf(stderr, "tarn-pack: warning: the packaged program will stop at start: %s\n",
                     assembled->start_failure->c_str());
    }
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
    auto written = write_package_folder(package, options["out"]);
    if (!written) return fail(written.error());
    if (!quiet) std::printf("%s\n", written->c_str());
    return 0;
}
