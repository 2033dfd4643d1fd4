#pragma once
// The Windows form of a packaged site: one program file with the site inside it (the same data
// after the program's last byte as on Linux) and the site's icon as its icon resource, the one
// Explorer and the taskbar show.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packaging/package.hpp"
#include "util/payload.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

// The built Windows program `program` with its icon resources made from `icon` (an ICO file, its
// pictures as they are; or a PNG, drawn at the usual sizes) and `payload` appended. A program that
// was packaged before gets the new resources and payload in place of the old.
veld::Result<std::string> packed_windows_program(std::string program, const tarn::Payload& payload,
                                                 std::string_view icon);

// An ICO file of the hicolor sizes' PNG files (`pngs`, by size).
std::vector<std::uint8_t> ico_of_pngs(const std::map<int, std::vector<std::uint8_t>>& pngs);

// Writes `<out>/<file_name>.exe`; answers its path. The name must be one Windows accepts.
veld::Result<std::filesystem::path> write_windows_program(const Package& package, const std::filesystem::path& out);

}  // namespace tarn::packaging
