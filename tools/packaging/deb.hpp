#pragma once
// A Debian package of a packaged site, built with dpkg-deb from a staged tree: the program in
// /usr/bin, its entry and icons under /usr/share. The desktop's file triggers refresh the menu and
// icon caches, so the package needs no scripts of its own.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "packaging/package.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

// What the program's ELF header and dynamic section say about it.
struct ElfFacts {
    std::string architecture;         // the Debian architecture name ("amd64")
    std::vector<std::string> needed;  // the shared libraries it links (DT_NEEDED)
};
veld::Result<ElfFacts> read_elf(std::span<const std::uint8_t> program);

// The packages that provide `libraries` for `architecture`, from `dpkg-query -S` output.
veld::Result<std::vector<std::string>> providing_packages(std::string_view dpkg_query_output,
                                                          const std::vector<std::string>& libraries,
                                                          const std::string& architecture);

struct ControlFields {
    std::string package;
    std::string version;
    std::string architecture;
    std::string maintainer;
    std::vector<std::string> depends;
    std::uint64_t installed_kib = 0;
    std::string summary;
    std::string description;  // one line
};
std::string control_text(const ControlFields& fields);

// The packages that provide the shared libraries the programs (ELF files) link, and the HTTP
// library they load when they first need it; sets `architecture` from them (all must agree with
// it when it is set).
veld::Result<std::vector<std::string>> library_packages(const std::vector<std::string>& programs,
                                                        std::string& architecture);

// "NAME <EMAIL>" from DEBFULLNAME and DEBEMAIL, else `fallback_name` at nobody@localhost.
std::string maintainer_for(const std::string& fallback_name);

struct DebFile {
    std::filesystem::path path;  // where it is installed ("/usr/bin/x")
    std::string content;
    unsigned mode = 0644;
};

// Writes `<package>_<version>_<architecture>.deb` of these files into `out` (the installed size
// counted here); answers its path.
veld::Result<std::filesystem::path> write_deb(ControlFields control, const std::vector<DebFile>& files,
                                              const std::filesystem::path& out);

// The package of a packaged site: the program in /usr/bin, its entry and icons under /usr/share.
veld::Result<std::filesystem::path> build_deb(const Package& package, const std::filesystem::path& out);

}  // namespace tarn::packaging
