#pragma once
// The apps installed for the current user: found by their install records, named by their
// desktop entries.
#include <filesystem>
#include <string>
#include <vector>

#include "packaging/install.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct InstalledApp {
    std::string identifier;
    std::string name;               // the entry's Name, else the identifier
    std::filesystem::path program;  // the installed program, empty when the record names none
};

// Every app with a readable install record, by identifier.
std::vector<InstalledApp> installed_apps(const Places& places);

// The identifier of the app `name` stands for: an identifier, a program's file name or an entry's
// Name, in that order; an error when none or several match.
veld::Result<std::string> installed_identifier(const std::vector<InstalledApp>& apps, const std::string& name);

}  // namespace tarn::packaging
