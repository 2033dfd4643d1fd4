#pragma once
// From the packager's files to a Package: the site's texts written into a copy of the program, the
// identity's names checked, the icons drawn.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packaging/package.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct Inputs {
    std::string program;  // the built, not yet packaged program
    std::string config_text;
    std::string identity_text;
    std::string icon;
    std::map<std::string, std::string> assets;  // path below the assets folder ("/index.html") to content
    bool windows = false;  // the program is the Windows one: the icon also becomes its icon resource
};

struct Assembled {
    Package package;
    // Set when the packaged program would stop at start: the program's own message.
    std::optional<std::string> start_failure;
};

veld::Result<Assembled> assemble_package(const Inputs& inputs);

}  // namespace tarn::packaging
