// Packages a site: a copy of the built program with the site's texts inside, and what makes it an
// application of the desktop (its entry and icons). Written to a folder, installed for the current
// user, or built into a Debian package. Nothing is compiled, so packaging takes well under a second.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "packaging/assemble.hpp"
#include "packaging/compose.hpp"
#include "packaging/deb.hpp"
#include "packaging/files.hpp"
#include "packaging/icons.hpp"
#include "packaging/install.hpp"
#include "packaging/installed.hpp"
#include "packaging/names.hpp"
#include "packaging/settings.hpp"
#include "packaging/site_check.hpp"
#include "packaging/site_package.hpp"
#include "packaging/site_reader.hpp"
#include "packaging/tarn_package.hpp"
#include "packaging/windows_program.hpp"
#include "util/config.hpp"
#include "util/strict_json.hpp"
#include "veld/identity.hpp"

namespace fs = std::filesystem;
using namespace tarn::packaging;

namespace {

// Goes to stderr with status 2 when the options do not fit together, and to stdout with status 0
// when help was asked for.
constexpr const char* kUsage =
    "usage: tarn-pack --binary PROGRAM --default-config DIR [ADDRESS] [--config TARN_JSON] [--identity IDENTITY_JSON]\n"
    "                 [--icon FILE|URL] [--name NAME] [--identifier ID] [--program-name NAME] [SETTINGS]\n"
    "                 [--assets DIR] [--check] [--quiet] [--target linux|windows]\n"
    "                 (--out DIR [--deb] | --install [--autostart] | --uninstall)\n"
    "  ADDRESS       the site's https:// address: its manifest (else its page) gives the name, the start\n"
    "                address, the scope and the icon\n"
    "  --out DIR     write the program, its desktop entry and its icons into DIR\n"
    "  --deb         write a Debian package into DIR instead\n"
    "  --install     install for the current user (~/.local/bin, the XDG data home); again to replace\n"
    "  --autostart   with --install: also start it at login\n"
    "  --uninstall   remove what --install wrote for the identifier\n"
    "  --check       load the start address and warn when it redirects to another origin\n"
    "  --target      windows: PROGRAM is the Windows build; --out DIR then gets DIR/NAME.exe only\n"
    "  --config      a tarn.json holding only the keys it changes; the rest come from DIR/tarn.json\n"
    "SETTINGS: --tray --hide-on-close --start-to-tray --multi-window --dark --shortcut KEYS --width N\n"
    "          --height N --user-agent TEXT --internal-url-regex EXPRESSION --download-dir DIR\n"
    "          --set KEY=VALUE (any key of tarn.json; KEY.linux for one system of user_agent, system_tray)\n";

// Names are listed without their dashes, as `read_command_line` looks them up. These stand alone
// and may be repeated; those in `kValues` take the next argument and may be given once. An option
// in neither set, unless it is a setting, is reported as unknown.
const std::set<std::string> kFlags = {"quiet", "check", "deb", "install", "autostart", "uninstall"};
const std::set<std::string> kValues = {"binary", "default-config", "config", "identity",   "icon",        "assets",
                                       "out",    "target",         "name",   "identifier", "program-name"};

// Returns the exit status so that callers can write `return fail(...)`. Messages may quote file
// names or text from a site, so they pass through `printable` before they reach the terminal.
int fail(const std::string& message) {
    std::fprintf(stderr, "tarn-pack: %s\n", printable(message).c_str());
    return 2;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Warnings go to stderr and are not silenced by --quiet, which leaves stdout to the paths that
// scripts may read.
void warn(const std::string& message) { std::fprintf(stderr, "tarn-pack: warning: %s\n", printable(message).c_str()); }

// Reads the files below `folder` into `assets`. A symbolic link is left out, whatever it points
// at, so that nothing from outside the folder is shipped; so is a folder that cannot be read, with
// a warning each. A file that cannot be read stops the packaging.
veld::Result<void> read_asset_folder(const fs::path& root, const fs::path& folder,
                                     std::map<std::string, std::string>& assets) {
    // The error-code overloads are used throughout, because the throwing ones would end the
    // packaging at the first unreadable folder.
    std::error_code failure;
    fs::directory_iterator entries(folder, failure);
    if (failure) {
        warn(folder.string() + ": the folder is left out: " + failure.message());
        return {};
    }
    // When increment fails it sets the iterator to the end, so the loop stops by itself with
    // `failure` still set for the warning below.
    for (; entries != fs::directory_iterator(); entries.increment(failure)) {
        const fs::path path = entries->path();
        // Looks at the entry itself. A plain status would follow a link and report the kind of its
        // target, and the link test below would never hold.
        const fs::file_status status = entries->symlink_status(failure);
        if (failure) break;
        if (fs::is_symlink(status)) {
            warn(path.string() + ": the symbolic link is left out");
        } else if (fs::is_directory(status)) {
            // `root` is passed on unchanged so that the keys stay relative to the top folder.
            // Entries that are neither links, folders nor regular files, such as sockets, match no
            // branch and are skipped.
            if (auto read = read_asset_folder(root, path, assets); !read) return read;
        } else if (fs::is_regular_file(status)) {
            auto content = read_file(path);
            if (!content) return veld::error(content.error());
            // The key is the path below the root with forward slashes and a leading one: with root
            // site/assets, the file site/assets/css/a.css becomes /css/a.css.
            assets["/" + path.lexically_relative(root).generic_string()] = std::move(*content);
        }
    }
    if (failure) warn(folder.string() + ": the rest of the folder is left out: " + failure.message());
    return {};
}

veld::Result<std::map<std::string, std::string>> read_assets(const fs::path& root) {
    std::error_code failure;
    // A wrong root is an error, whereas an unreadable folder further down is a warning. This test
    // follows links, so the root itself may be a symbolic link.
    if (!fs::is_directory(root, failure)) return veld::error("cannot read " + root.string() + ": not a folder");
    std::map<std::string, std::string> assets;
    if (auto read = read_asset_folder(root, root, assets); !read) return veld::error(read.error());
    return assets;
}

// Warns when the start address ends on another origin; only a web address can be checked. What
// the server answered is shown with its control characters escaped.
void check_site(const std::string& config_text) {
    // Works on the composed text, so it checks the address the packaged program will really open.
    // It returns nothing: whatever it finds is printed, and the packaging goes on with the same
    // exit status.
    auto config = tarn::read_tarn_config(config_text);
    const tarn::WindowConfig* window = config ? tarn::first_window_config(*config) : nullptr;
    // One message covers a text that cannot be read, one without a window and a window that does
    // not show a web address.
    if (!window || window->url_type != "web") {
        std::fprintf(stderr, "tarn-pack: check: the start address is not a web address; nothing to load\n");
        return;
    }
    auto start = tarn::parse_url(window->url);
    if (!start) {
        warn("the start address cannot be read: " + start.error());
        return;
    }
    // Loads with the user agent and proxy of the package, since a server may redirect differently
    // for another browser.
    auto visit = visit_start_address(*start, config->user_agent.current(), config->proxy_url);
    if (!visit) {
        warn("the start address could not be loaded: " + visit.error());
        return;
    }
    // The last address is the one at which the redirects ended.
    auto final_address = tarn::parse_url(visit->addresses.back());
    if (auto warning = final_address ? origin_warning(*start, *final_address) : std::nullopt) {
        warn(*warning);
    } else {
        std::fprintf(stderr, "tarn-pack: check: %s answers %ld on its own origin\n",
                     printable(visit->addresses.back()).c_str(), visit->status);
    }
}

veld::Result<Places> current_user_places() {
    // The values go on as getenv returns them, so an unset variable arrives as a null pointer.
    return user_places(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CONFIG_HOME"));
}

// Reads the command line; refusals name the flag (exit status 2), nothing is written yet.
veld::Result<Request> read_command_line(const std::vector<std::string>& argv) {
    // Each argument is tried against the groups in turn: flags, options with a value, settings,
    // then the address. Settings are collected in the order given, since later ones may override
    // earlier ones.
    Request request;
    const std::size_t argc = argv.size();
    for (std::size_t i = 0; i < argc; ++i) {
        const std::string& arg = argv[i];
        // Empty for an argument that does not start with two dashes, which is how the address
        // branch further down recognises its candidate.
        const std::string name = arg.starts_with("--") ? arg.substr(2) : std::string();
        const bool has_value = i + 1 < argc;
        if (kFlags.count(name)) {
            request.flags.insert(name);
        } else if (kValues.count(name) && has_value) {
            // Refused because a second value would silently replace the first.
            if (request.options.count(name)) return veld::error(arg + " is given twice");
            // Moves past the value as well, so it is not read as an argument of its own. The value
            // is taken whatever it looks like: in "--out --deb" the folder is named --deb.
            request.options[name] = argv[++i];
        } else if (is_setting_switch(name)) {
            auto change = flag_change(name, "");
            if (!change) return veld::error(change.error());
            request.changes.push_back(std::move(*change));
        } else if ((is_setting_flag_with_value(name) || name == "set") && has_value) {
            // `set` brings its key inside the value, as KEY=VALUE; the other settings are named by
            // the flag itself.
            auto change = name == "set" ? set_change(argv[++i]) : flag_change(name, argv[++i]);
            if (!change) return veld::error(change.error());
            request.changes.push_back(std::move(*change));
        } else if (name == "inject") {
            // Gets its own explanation; without this branch it would be reported as an unknown
            // option.
            return veld::error(
                "--inject: the program runs no scripts or styles of the packager's (tarn.json's \"inject\" is not "
                "read); it is not offered rather than ignored");
        } else if (name.empty() && !arg.starts_with("-") && !request.address) {
            // One address is accepted. A second bare word fails the test above and ends in the
            // last branch as an unknown option.
            auto address = tarn::parse_url(arg);
            if (!address || (address->scheme != "http" && address->scheme != "https") || address->host.empty()) {
                return veld::error("the address \"" + arg + "\" is not an http or https address");
            }
            request.address = std::move(*address);
        } else {
            // Tells two mistakes apart: "--out" as the last argument is known and lacks its value,
            // while "--foo" in the same place is unknown.
            return veld::error(has_value || name.empty() ||
                                       !(kValues.count(name) || is_setting_flag_with_value(name) || name == "set")
                                   ? "unknown option " + arg
                                   : arg + " wants a value");
        }
    }
    // These checks run before anything is read or loaded, so a bad name is reported at once. The
    // checked result is dropped and the request keeps the text as typed.
    if (request.options.count("name")) {
        if (auto checked = checked_display_name(request.options["name"]); !checked) {
            return veld::error("--name: " + checked.error());
        }
    }
    if (request.options.count("identifier")) {
        if (auto checked = checked_identifier(request.options["identifier"]); !checked) {
            return veld::error("--identifier: " + checked.error());
        }
    }
    if (request.options.count("program-name")) {
        if (auto checked = checked_file_name(request.options["program-name"]); !checked) {
            return veld::error("--program-name: " + checked.error());
        }
    }
    return request;
}

// Runs in a fixed order: check the combination of options, handle an uninstall, ask the site,
// compose the texts and the icon, assemble, then write. Writing comes last, so a failure in an
// earlier step leaves nothing half made.
int pack(const std::vector<std::string>& argv) {
    auto request = read_command_line(argv);
    if (!request) return fail(request.error());
    auto& options = request->options;
    const auto& flags = request->flags;
    const bool install = flags.count("install"), uninstall = flags.count("uninstall"), deb = flags.count("deb");
    const std::string target = options.count("target") ? options["target"] : "linux";
    if (target != "linux" && target != "windows") return fail("--target is linux or windows, not '" + target + "'");
    // For Windows these flags are refused, not ignored, since each asks for something that is made
    // for Linux.
    for (const char* flag : {"deb", "install", "autostart", "uninstall"}) {
        if (target == "windows" && flags.count(flag)) {
            return fail(std::string("--") + flag + " makes a Linux package; --target windows writes the program only");
        }
    }
    if (!options.count("default-config")) return usage();
    // Exactly one destination must be given, so the three conditions are added up as 0 or 1: --out
    // with --install gives 2, none of them gives 0, and both print the usage.
    if (install + uninstall + static_cast<bool>(options.count("out")) != 1) return usage();
    if ((deb && !options.count("out")) || (flags.count("autostart") && !install)) return usage();
    // Removing needs no program, so --binary may be missing there.
    if (!uninstall && !options.count("binary")) return usage();
    const bool quiet = flags.count("quiet");
    const fs::path defaults = options["default-config"];

    if (uninstall) {
        std::string identifier_text;
        // The identifier comes from the first source at hand: the option, then the address, then
        // an identity file. With --identity the file wins over the address.
        if (options.count("identifier")) {
            identifier_text = options["identifier"];
        } else if (request->address && !options.count("identity")) {
            // Derives the names from the address alone, without a call to `read_site`.
            auto names = complete_names(Names{}, std::nullopt, *request->address);
            if (!names) return fail(names.error());
            identifier_text = *names->identifier;
        } else {
            auto identity_text =
                read_file(options.count("identity") ? fs::path(options["identity"]) : defaults / "veld.conf.json");
            if (!identity_text) return fail(identity_text.error());
            auto identity = veld::read_identity(*identity_text);
            if (!identity) return fail("the identity cannot be read: " + identity.error());
            identifier_text = identity->identifier;
        }
        // Text from an identity file has not been checked yet, and the identifier decides which
        // files get removed. For the option this repeats the check made while reading the command
        // line.
        auto identifier = checked_identifier(identifier_text);
        if (!identifier) return fail(identifier.error());
        auto places = current_user_places();
        if (!places) return fail(places.error());
        auto uninstalled = uninstall_package(*identifier, *places);
        if (!uninstalled) return fail(uninstalled.error());
        for (const auto& file : uninstalled->kept) warn(file.string() + " has changed since it was installed; kept");
        if (!quiet) {
            for (const auto& file : uninstalled->removed) std::printf("removed %s\n", printable(file.string()).c_str());
        }
        // Ends here, before any site is contacted or any configuration composed.
        return 0;
    }

    // What the site says, unless the names and the icon are all given: then no network is needed.
    std::optional<Site> site;
    if (request->address) {
        const bool names_given = options.count("name") || options.count("identity");
        // Both halves must be given: the names through --name or --identity, and the icon. The
        // site then consists of its start address alone.
        if (names_given && options.count("icon")) {
            site = Site{};
            site->start_url = *request->address;
        } else {
            // The second field asks for the site's icon only when --icon does not supply one. The
            // two empty texts are the user agent and the proxy, filled in below where known.
            SiteRequest site_request{*request->address, !options.count("icon"), "", ""};
            auto defaults_config = read_file(defaults / "tarn.json");
            // Unreadable defaults do not stop the packaging here; the site is then asked with an
            // empty user agent and proxy.
            if (defaults_config) {
                if (auto config = tarn::read_tarn_config(*defaults_config)) {
                    site_request.user_agent = config->user_agent.current();
                    site_request.proxy_url = config->proxy_url;
                }
            }
            // Settings from the command line are not in the default file, so they are laid over it
            // here. The last one given wins, as the loop goes in order.
            for (const Change& change : request->changes) {
                // A user agent set for a system other than linux is passed over, whatever --target
                // says, because it is the packer that makes this request.
                if (change.setting->key == "user_agent" && (!change.system || *change.system == "linux")) {
                    site_request.user_agent = change.value.get<std::string>();
                } else if (change.setting->key == "proxy_url") {
                    site_request.proxy_url = change.value.get<std::string>();
                }
            }
            auto read = read_site(site_request);
            if (!read) return fail(read.error());
            site = std::move(*read);
            for (const auto& warning : site->warnings) warn(warning);
        }
    }

    Inputs inputs;
    inputs.windows = target == "windows";
    // Must come before the identity, which is composed from this text. Without an address a null
    // pointer takes the place of the site.
    auto config_text = compose_config(*request, defaults, site ? &*site : nullptr);
    if (!config_text) return fail(config_text.error());
    inputs.config_text = std::move(*config_text);
    auto identity_text = compose_identity(*request, defaults, site ? &*site : nullptr, inputs.config_text);
    if (!identity_text) return fail(identity_text.error());
    inputs.identity_text = std::move(*identity_text);
    {
        // Reads the composed text back, so an icon given as a URL is fetched with the user agent
        // and proxy that include the changes from the command line. If the text cannot be read,
        // both are empty.
        auto config = tarn::read_tarn_config(inputs.config_text);
        auto icon = compose_icon(*request, defaults, site ? &*site : nullptr,
                                 config ? config->user_agent.current() : std::string(),
                                 config ? config->proxy_url : std::string());
        if (!icon) return fail(icon.error());
        inputs.icon = std::move(*icon);
    }
    auto program = read_file(options["binary"]);
    if (!program) return fail(program.error());
    inputs.program = std::move(*program);
    if (options.count("assets")) {
        auto assets = read_assets(options["assets"]);
        if (!assets) return fail(assets.error());
        inputs.assets = std::move(*assets);
    }

    auto assembled = assemble_package(inputs);
    if (!assembled) return fail(assembled.error());
    // A package that will not start is still written; the reason is shown as a warning.
    if (assembled->start_failure) warn("the packaged program will stop at start: " + *assembled->start_failure);
    // Runs after assembling and before writing, and does not hold the writing back.
    if (flags.count("check")) check_site(inputs.config_text);

    const Package& package = assembled->package;
    if (install) {
        auto places = current_user_places();
        if (!places) return fail(places.error());
        auto record = install_package(package, *places, InstallOptions{flags.count("autostart") > 0});
        if (!record) return fail(record.error());
        // Prints the path of the installed program and nothing else, so that a script can pick it
        // up; the other two ways print what they wrote.
        if (!quiet) std::printf("%s\n", (places->bin_home / package.file_name).c_str());
        return 0;
    }
    if (deb) {
        auto written = build_deb(package, options["out"]);
        if (!written) return fail(written.error());
        if (!quiet) std::printf("%s\n", written->c_str());
        return 0;
    }
    // What remains is --out without --deb: a single program for Windows, or a folder with the
    // desktop entry and icons for Linux.
    auto written =
        inputs.windows ? write_windows_program(package, options["out"]) : write_package_folder(package, options["out"]);
    if (!written) return fail(written.error());
    if (!quiet) std::printf("%s\n", written->c_str());
    return 0;
}

// The packer's own place, through the link the kernel keeps: what it was started as may be a
// relative name or one found on PATH.
std::optional<fs::path> own_program() {
    // An empty result means the link could not be read, for instance where /proc is not mounted;
    // the callers turn that into a message.
    std::error_code failure;
    fs::path self = fs::read_symlink("/proc/self/exe", failure);
    if (failure) return std::nullopt;
    return self;
}

// One app a line, its fields separated by tabs. `printable` escapes control characters, so a tab
// or line break in a name cannot shift the columns.
int list_apps() {
    auto places = current_user_places();
    if (!places) return fail(places.error());
    for (const auto& app : installed_apps(*places)) {
        std::printf("%s\t%s\t%s\n", printable(app.identifier).c_str(), printable(app.name).c_str(),
                    printable(app.program.string()).c_str());
    }
    return 0;
}

int remove_app(const std::vector<std::string>& argv) {
    if (argv.size() != 1) return fail("usage: tarn remove NAME (an identifier, a program or an app's name)");
    auto places = current_user_places();
    if (!places) return fail(places.error());
    // Turns what the user typed, be it identifier, program or name, into the identifier that
    // uninstalling needs.
    auto identifier = installed_identifier(installed_apps(*places), argv.front());
    if (!identifier) return fail(identifier.error());
    // Reuses the uninstall path of `pack`. That function insists on --default-config, but with the
    // identifier given it never opens the folder, so the current one serves to satisfy the check.
    return pack({"--identifier", *identifier, "--uninstall", "--default-config", "."});
}

constexpr const char* kToolUsage =
    "usage: tarn install URL [OPTIONS]   make the site an app in the menu (tarn pack URL --install)\n"
    "       tarn pack [URL] [OPTIONS] (--out DIR [--deb] | --install [--autostart] | --uninstall)\n"
    "       tarn list                    the apps installed for you: identifier, name, program\n"
    "       tarn remove NAME             uninstall one (by identifier, program or name)\n"
    "OPTIONS are the packer's; tarn pack --help lists them.\n";

// tarn pack|install|list|remove: the packer of an installed Tarn, which finds the runtime program
// and the default configuration beside itself.
int tool(const std::string& command, std::vector<std::string> argv) {
    if (command == "list") return argv.empty() ? list_apps() : fail("usage: tarn list");
    if (command == "remove") return remove_app(argv);
    // Installing is packing with one more flag. Flags are kept in a set, so it does no harm if the
    // user gave it too.
    if (command == "install") argv.push_back("--install");
    const auto given = [&](const char* option) { return std::find(argv.begin(), argv.end(), option) != argv.end(); };
    // Answered before looking for the runtime, so help works even when the program beside this one
    // is missing.
    if (given("--help")) {
        std::fputs(kToolUsage, stdout);
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Its own location is needed just to fill in what the user left out; with both options given,
    // /proc is not consulted.
    if (!given("--binary") || !given("--default-config")) {
        auto self = own_program();
        if (!self) return fail("cannot find where tarn itself is (/proc/self/exe)");
        const ToolLayout layout = tool_layout(*self);
        std::error_code failure;
        if (!given("--binary")) {
            // Checked here for a message that names the place; otherwise `pack` would report it
            // only after the site had been loaded.
            if (!fs::is_regular_file(layout.runtime, failure)) {
                return fail("the runtime program is not beside tarn: " + layout.runtime.string() + " is missing");
            }
            // Put at the front, not the end: in "tarn pack URL --out" an appended --binary would
            // be swallowed as the value of --out, and the real mistake would stay hidden.
            argv.insert(argv.begin(), {"--binary", layout.runtime.string()});
        }
        if (!given("--default-config")) argv.insert(argv.begin(), {"--default-config", layout.defaults.string()});
    }
    return pack(argv);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The first word decides the form. With one of these commands the program finds its runtime
    // itself; otherwise the arguments go to `pack` as they are and must include --binary and
    // --default-config.
    if (!args.empty() && (args[0] == "pack" || args[0] == "install" || args[0] == "list" || args[0] == "remove")) {
        const std::string command = args.front();
        args.erase(args.begin());
        return tool(command, std::move(args));
    }
    // A bare call is a mistake, so the usage goes to stderr with status 2. Asking for help below
    // prints to stdout and succeeds.
    if (args.empty()) {
        std::fputs(kToolUsage, stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "help") {
        std::fputs(kToolUsage, stdout);
        std::fputs(kUsage, stdout);
        return 0;
    }
    // ./dev package: Tarn itself as a package.
    if (args.size() == 5 && args[0] == "--package-tarn") {
        // The packer ships itself: it reads its own file and puts those bytes into the package
        // together with the runtime named in the next argument. With another number of arguments
        // this branch is passed over and `pack` reports the option as unknown.
        auto packer = own_program();
        // Both arms need the same type, so the failure is wrapped into a Result and handled by the
        // one check that follows.
        auto packer_bytes = packer ? read_file(*packer) : veld::Result<std::string>(veld::error("no /proc/self/exe"));
        if (!packer_bytes) return fail(packer_bytes.error());
        auto runtime = read_file(args[1]);
        if (!runtime) return fail(runtime.error());
        auto written = build_tarn_deb(*packer_bytes, *runtime, args[2], args[3], args[4]);
        if (!written) return fail(written.error());
        std::printf("%s\n", written->c_str());
        return 0;
    }
    return pack(args);
}
