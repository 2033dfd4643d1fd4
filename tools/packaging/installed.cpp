/*
 * Lists the installed apps and turns what a user typed into one identifier. The folders of the
 * data home give the candidates, and a candidate counts only when its install record reads back.
 * The record supplies the program, the desktop entry the shown name. The lookup then works on that
 * list alone and touches no files.
 */
#include "packaging/installed.hpp"

#include <algorithm>
#include <system_error>

#include "packaging/files.hpp"
#include "packaging/names.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

namespace {

// An unreadable entry or one without a name gives an empty string, which the caller replaces with
// the identifier. Localized keys such as "Name[de]=" do not match "Name=".
std::string entry_name(const fs::path& entry) {
    auto text = read_file(entry);
    if (!text) return {};
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a newline; then the whole rest is consumed, since npos + 1 would
        // wrap to 0 and the loop would never end.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Later groups, such as those of actions, have a Name of their own, so the search stops at
        // them.
        if (line.starts_with("[") && line != "[Desktop Entry]") break;
        if (line.starts_with("Name=")) return std::string(line.substr(5));
    }
    return {};
}

}  // namespace

std::vector<InstalledApp> installed_apps(const Places& places) {
    std::vector<InstalledApp> apps;
    std::error_code failure;
    // With a missing data home the iterator starts at its end and the list stays empty.
    for (const auto& folder : fs::directory_iterator(places.data_home, failure)) {
        const std::string identifier = folder.path().filename().string();
        // The folder name goes into paths below, so it must pass the identifier rules first.
        if (!checked_identifier(identifier) || !folder.is_directory(failure)) continue;
        auto text = read_file(record_path(places, identifier));
        if (!text) continue;
        auto record = read_record(*text, places);
        if (!record) continue;
        InstalledApp app;
        app.identifier = identifier;
        for (const auto& file : record->files) {
            if (file.path.parent_path() == places.bin_home) app.program = file.path;
        }
        app.name = entry_name(places.data_home / "applications" / (identifier + ".desktop"));
        if (app.name.empty()) app.name = identifier;
        apps.push_back(std::move(app));
    }
    // Directory order is unspecified; sorting keeps the list stable.
    std::sort(apps.begin(), apps.end(),
              [](const InstalledApp& a, const InstalledApp& b) { return a.identifier < b.identifier; });
    return apps;
}

veld::Result<std::string> installed_identifier(const std::vector<InstalledApp>& apps, const std::string& name) {
    // An app without a recorded program has an empty file name, which an empty name would match.
    if (name.empty()) return veld::error("no app is called \"\"");
    using Matches = bool (*)(const InstalledApp&, const std::string&);
    const Matches kinds[] = {
        [](const InstalledApp& app, const std::string& text) { return app.identifier == text; },
        [](const InstalledApp& app, const std::string& text) { return app.program.filename() == text; },
        [](const InstalledApp& app, const std::string& text) { return app.name == text; },
    };
    // The first kind with a match decides: a name that is one app's identifier and another's Name
    // means the former. Several matches within a kind are an error, not a reason to try the next.
    for (Matches matches : kinds) {
        std::vector<std::string> found;
        for (const auto& app : apps) {
            if (matches(app, name)) found.push_back(app.identifier);
        }
        if (found.size() == 1) return found.front();
        if (found.size() > 1) {
            std::string list;
            for (const auto& identifier : found) list += (list.empty() ? "" : ", ") + identifier;
            return veld::error("\"" + printable(name) + "\" names several apps (" + list + "); give the identifier");
        }
    }
    return veld::error("no installed app is called \"" + printable(name) + "\" (tarn list shows them)");
}

}  // namespace tarn::packaging
