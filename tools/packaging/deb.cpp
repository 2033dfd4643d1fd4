/*
 * Makes a Debian package from a Package. build_deb first turns the names and version into Debian's
 * forms, then library_packages reads which shared libraries the program's ELF headers ask for and
 * has dpkg-query name the installed packages that own them. write_deb lays the files out in a
 * temporary folder, adds the control file and runs dpkg-deb on it. The dependencies therefore
 * reflect the machine that does the packaging, which needs the libraries installed for the
 * program's own architecture.
 */
#include "packaging/deb.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "commands/download_http.hpp"
#include "packaging/files.hpp"
#include "packaging/names.hpp"

namespace tarn::packaging {

namespace fs = std::filesystem;

namespace {

// Goes from the last byte to the first, so the bytes 34 12 (hex) give 0x12, then 0x12 * 256 + 0x34
// = 0x1234. Nothing is bounds-checked here: the caller has to make sure that at + bytes lies
// within the data, and more than 8 bytes would not fit the result.
std::uint64_t read_le(std::span<const std::uint8_t> data, std::uint64_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::uint64_t>(i)];
    return value;
}

// Maps the ELF machine number to Debian's name. The number alone does not tell byte order: 21
// stands for big- and little-endian 64-bit PowerPC, and ppc64el is right because read_elf_headers
// has refused big-endian files before asking. Null means that there is no name for the processor.
const char* debian_architecture(std::uint64_t machine) {
    switch (machine) {
        case 62:
            return "amd64";
        case 183:
            return "arm64";
        case 243:
            return "riscv64";
        case 21:
            return "ppc64el";
        case 22:
            return "s390x";
        case 258:
            return "loong64";
        default:
            return nullptr;
    }
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast lets UTF-8 text through.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::string maintainer_for(const std::string& fallback_name) {
    // The names Debian's own packaging tools read the packager from.
    const char* name = std::getenv("DEBFULLNAME");
    const char* email = std::getenv("DEBEMAIL");
    // The email decides: without a usable one, DEBFULLNAME is ignored too. Angle brackets are
    // refused because they delimit the email in the result, and control characters because a line
    // break would start a new line in the control file.
    if (email && *email && !has_control(email) &&
        std::string_view(email).find_first_of("<>") == std::string_view::npos) {
        std::string who = name && *name && !has_control(name) ? name : fallback_name;
        return who + " <" + email + ">";
    }
    return fallback_name + " <nobody@localhost>";
}

namespace {

// The folder holding a staged package; removed with everything in it when done.
struct StagingFolder {
    // Stays empty until mkdtemp has made the folder, so an earlier return removes nothing.
    fs::path path;
    ~StagingFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The path inside has to be relative: joining an absolute one to root would discard root and write
// to the real system folder.
veld::Result<void> stage_file(const fs::path& root, const fs::path& inside, std::string_view content, unsigned mode) {
    const fs::path path = root / inside;
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    if (failure) return veld::error("cannot create " + path.parent_path().string() + ": " + failure.message());
    return write_file_atomically(path, content, mode);
}

// Walks from the file header to the program headers, from there to the dynamic section, and
// through its string table to the library names. Offsets and sizes come from the file itself, so
// each range is checked before it is read.
veld::Result<ElfFacts> read_elf_headers(std::span<const std::uint8_t> program) {
    // 64 bytes is the size of a 64-bit ELF header; with that much present, the fixed offsets read
    // below and in section_named are in bounds.
    if (program.size() < 64 || program[0] != 0x7f || program[1] != 'E' || program[2] != 'L' || program[3] != 'F') {
        return veld::error("the program is not an ELF file");
    }
    // Byte 4 is the class, 2 for 64-bit, and byte 5 the byte order, 1 for little-endian. The field
    // offsets below and read_le depend on both.
    if (program[4] != 2 || program[5] != 1) return veld::error("only 64-bit little-endian programs can be packaged");
    ElfFacts facts;
    const char* architecture = debian_architecture(read_le(program, 18, 2));
    if (!architecture) return veld::error("the program is built for a processor this tool has no Debian name for");
    facts.architecture = architecture;

    const std::uint64_t header_offset = read_le(program, 32, 8);
    const std::uint64_t header_size = read_le(program, 54, 2);
    const std::uint64_t header_count = read_le(program, 56, 2);
    // A 64-bit program header takes 56 bytes, and this test also keeps zero out of the division.
    // Dividing the remaining space avoids a product: with 1000 bytes, an offset of 64 and a size
    // of 56, 936 / 56 allows 16 headers.
    if (header_size < 56 || header_offset > program.size() ||
        header_count > (program.size() - header_offset) / header_size) {
        return veld::error("the program's headers lie outside it");
    }
    struct Segment {
        std::uint64_t offset, address, size;
    };
    std::vector<Segment> loads;
    std::optional<Segment> dynamic;
    for (std::uint64_t i = 0; i < header_count; ++i) {
        const std::uint64_t at = header_offset + i * header_size;
        // The size is the one in the file, not in memory, because the ranges are used to find
        // bytes in the file.
        const Segment segment{read_le(program, at + 8, 8), read_le(program, at + 16, 8), read_le(program, at + 32, 8)};
        const std::uint64_t type = read_le(program, at, 4);
        // Type 1 is a segment loaded into memory, type 2 the dynamic section.
        if (type == 1) loads.push_back(segment);
        if (type == 2) dynamic = segment;
    }
    if (!dynamic) return facts;  // linked statically
    // Subtracting after the first test cannot wrap, whereas offset + size could for a huge size.
    if (dynamic->offset > program.size() || dynamic->size > program.size() - dynamic->offset) {
        return veld::error("the program's dynamic section lies outside it");
    }
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> strings_address;
    std::uint64_t strings_size = 0;
    // Each entry is a tag and a value of 8 bytes each; an incomplete one at the end is not read.
    for (std::uint64_t at = dynamic->offset; at + 16 <= dynamic->offset + dynamic->size; at += 16) {
        const std::uint64_t tag = read_le(program, at, 8);
        const std::uint64_t value = read_le(program, at + 8, 8);
        if (tag == 0) break;
        // Tag 1 is a needed library, 5 the string table's address and 10 its size. The names are
        // kept as offsets, because the table's address may come later in the list.
        if (tag == 1) needed.push_back(value);
        if (tag == 5) strings_address = value;
        if (tag == 10) strings_size = value;
    }
    if (needed.empty()) return facts;
    if (!strings_address) return veld::error("the program's dynamic section has no string table");
    std::optional<std::uint64_t> strings;
    for (const Segment& load : loads) {
        // The table is given by its memory address, and the loaded segment around it yields the
        // place in the file. Address 0x1400 in a segment loaded at 0x1000 from offset 0x200 lies
        // at 0x1400 - 0x1000 + 0x200 = 0x600.
        if (*strings_address >= load.address && *strings_address - load.address < load.size) {
            strings = *strings_address - load.address + load.offset;
        }
    }
    if (!strings || *strings > program.size() || strings_size > program.size() - *strings) {
        return veld::error("the program's string table lies outside it");
    }
    for (std::uint64_t name : needed) {
        if (name >= strings_size) return veld::error("a library name lies outside the string table");
        std::string text;
        // A name without a closing zero ends with the table instead of running past it.
        for (std::uint64_t at = *strings + name; at < *strings + strings_size && program[at]; ++at) {
            text += static_cast<char>(program[at]);
        }
        facts.needed.push_back(text);
    }
    return facts;
}

// The bytes of the section `name`, where the program has one that lies inside it.
std::optional<std::span<const std::uint8_t>> section_named(std::span<const std::uint8_t> program,
                                                           std::string_view name) {
    // The program has to have passed read_elf_headers, which guarantees the 64 header bytes read
    // here.
    const std::uint64_t table = read_le(program, 40, 8);
    const std::uint64_t entry_size = read_le(program, 58, 2);
    const std::uint64_t count = read_le(program, 60, 2);
    const std::uint64_t names_index = read_le(program, 62, 2);
    // A 64-bit section header takes 64 bytes. The last test also refuses an empty table, since no
    // index is below a count of zero.
    if (entry_size < 64 || table > program.size() || count > (program.size() - table) / entry_size ||
        names_index >= count) {
        return std::nullopt;
    }
    auto field = [&](std::uint64_t index, std::uint64_t at, int size) {
        return read_le(program, table + index * entry_size + at, size);
    };
    const std::uint64_t names = field(names_index, 24, 8);
    const std::uint64_t names_size = field(names_index, 32, 8);
    if (names > program.size() || names_size > program.size() - names) return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = field(i, 0, 4);
        // There has to be room for the name and its closing zero: the 12 characters of
        // .tarn_engine need 13 bytes.
        if (at >= names_size || names_size - at <= name.size()) continue;
        const auto* text = reinterpret_cast<const char*>(program.data() + names + at);
        // The closing zero makes it a whole match, so .tarn_engine2 is passed over.
        if (std::string_view(text, name.size()) != name || text[name.size()] != '\0') continue;
        const std::uint64_t offset = field(i, 24, 8), size = field(i, 32, 8);
        if (offset > program.size() || size > program.size() - offset) return std::nullopt;
        return program.subspan(offset, size);
    }
    return std::nullopt;
}

}  // namespace

veld::Result<ElfFacts> read_elf(std::span<const std::uint8_t> program) {
    auto facts = read_elf_headers(program);
    if (!facts) return facts;
    // The engine half of a Tarn program is a shared object it carries and loads at run time (the
    // section .tarn_engine): the libraries that part links, the program needs as well.
    if (auto engine = section_named(program, ".tarn_engine")) {
        // The engine part is read for its own headers alone; it is not searched for a further
        // engine section.
        auto carried = read_elf_headers(*engine);
        if (!carried) return veld::error("the program's engine part: " + carried.error());
        for (auto& library : carried->needed) {
            // A library that both parts link is listed once, at the program's own position.
            if (std::find(facts->needed.begin(), facts->needed.end(), library) == facts->needed.end()) {
                facts->needed.push_back(std::move(library));
            }
        }
    }
    return facts;
}

// Sorts dpkg-query's lines by file name into owners that state the wanted architecture and owners
// that state none, then looks up each library. Owners of another architecture are dropped, so
// libc6:i386 does not satisfy an amd64 program.
veld::Result<std::vector<std::string>> providing_packages(std::string_view output,
                                                          const std::vector<std::string>& libraries,
                                                          const std::string& architecture) {
    std::map<std::string, std::set<std::string>> qualified, unqualified;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // The last line may lack a line break; it then takes all that is left, which ends the
        // loop.
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        // "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6", or several packages separated by ", ".
        const auto split = line.find(": /");
        if (split == std::string_view::npos) continue;  // also "diversion by ..." lines
        // The owner may hold a colon itself, so the split is at the one before the path. In the
        // example it is at position 11, and skipping two characters leaves the path with its
        // leading slash.
        const std::string path(line.substr(split + 2));
        const std::string file = fs::path(path).filename().string();
        std::string_view owners = line.substr(0, split);
        while (!owners.empty()) {
            const auto comma = owners.find(", ");
            std::string_view owner = owners.substr(0, comma);
            owners.remove_prefix(comma == std::string_view::npos ? owners.size() : comma + 2);
            const auto colon = owner.find(':');
            if (colon == std::string_view::npos) {
                unqualified[file].insert(std::string(owner));
            } else if (owner.substr(colon + 1) == architecture) {
                qualified[file].insert(std::string(owner.substr(0, colon)));
            }
        }
    }
    std::set<std::string> packages;
    std::vector<std::string> missing;
    for (const std::string& library : libraries) {
        // An owner without an architecture counts where no owner of the right one was found. Both
        // lookups may insert an empty set, which leaves earlier references into a std::map valid.
        const auto& found = qualified[library].empty() ? unqualified[library] : qualified[library];
        if (found.empty()) missing.push_back(library);
        packages.insert(found.begin(), found.end());
    }
    // The missing libraries are gathered first, so one message names them all.
    if (!missing.empty()) {
        std::string list;
        for (const auto& library : missing) list += (list.empty() ? "" : ", ") + library;
        return veld::error("no installed " + architecture + " package provides " + list);
    }
    return std::vector<std::string>(packages.begin(), packages.end());
}

// Each value goes on one line as it is, so a line break in one would start another field. Depends
// is left out when empty.
std::string control_text(const ControlFields& fields) {
    std::string depends;
    for (const auto& name : fields.depends) depends += (depends.empty() ? "" : ", ") + name;
    std::string text;
    text += "Package: " + fields.package + "\n";
    text += "Version: " + fields.version + "\n";
    text += "Architecture: " + fields.architecture + "\n";
    text += "Maintainer: " + fields.maintainer + "\n";
    text += "Installed-Size: " + std::to_string(fields.installed_kib) + "\n";
    if (!depends.empty()) text += "Depends: " + depends + "\n";
    text += "Section: web\n";
    text += "Priority: optional\n";
    text += "Description: " + fields.summary + "\n";
    // The leading space marks this line as a continuation of Description; without it, it would be
    // read as a field.
    if (!fields.description.empty()) text += " " + fields.description + "\n";
    return text;
}

// The architecture goes in and out: left empty, it takes that of the first program, and each
// program after that has to match it.
veld::Result<std::vector<std::string>> library_packages(const std::vector<std::string>& programs,
                                                        std::string& architecture) {
    std::set<std::string> needed;
    for (const std::string& program : programs) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(program.data());
        auto elf = read_elf(std::span<const std::uint8_t>(bytes, program.size()));
        if (!elf) return veld::error(elf.error());
        if (!architecture.empty() && architecture != elf->architecture) {
            return veld::error("the programs are built for " + architecture + " and " + elf->architecture);
        }
        architecture = elf->architecture;
        needed.insert(elf->needed.begin(), elf->needed.end());
    }
    // Statically linked programs need no query, but the architecture has been set by now.
    if (needed.empty()) return std::vector<std::string>{};
    // Added whether or not a program links it; the set keeps it from appearing twice.
    needed.insert(kHttpLibrary);
    const std::vector<std::string> libraries(needed.begin(), needed.end());
    std::vector<std::string> argv = {"dpkg-query", "-S"};
    // The pattern matches the file name in whichever folder a package installs it.
    for (const auto& library : libraries) argv.push_back("*/" + library);
    auto query = run_program(argv);
    if (!query) return veld::error(query.error());
    // The exit status is not consulted: a library that no package owns is missing from the output
    // and is reported from there.
    return providing_packages(query->out, libraries, architecture);
}

veld::Result<fs::path> write_deb(ControlFields control, const std::vector<DebFile>& files, const fs::path& out) {
    std::error_code failure;
    fs::create_directories(out, failure);
    if (failure) return veld::error("cannot create " + out.string() + ": " + failure.message());
    StagingFolder staging;
    std::string pattern = (out / ".deb-staging-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) return veld::error("cannot create a folder in " + out.string());
    staging.path = pattern;
    // mkdtemp makes the folder for its owner alone, and this folder becomes the root of the
    // package's file tree.
    fs::permissions(staging.path, fs::perms(0755), failure);

    std::uint64_t installed_bytes = 0;
    for (const DebFile& file : files) {
        installed_bytes += file.content.size();
        // Package paths are absolute; the relative form keeps them below the staging folder.
        if (auto staged = stage_file(staging.path, file.path.relative_path(), file.content, file.mode); !staged) {
            return veld::error(staged.error());
        }
    }
    // Rounds up to whole KiB: 1024 bytes give 1 and 1025 give 2. It has to be set before
    // control_text is called.
    control.installed_kib = (installed_bytes + 1023) / 1024;
    if (auto staged = stage_file(staging.path, "DEBIAN/control", control_text(control), 0644); !staged) {
        return veld::error(staged.error());
    }
    // Folders as a package ships them, whatever the packager's umask.
    for (const auto& entry : fs::recursive_directory_iterator(staging.path, failure)) {
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755), failure);
    }

    const fs::path target = out / (control.package + "_" + control.version + "_" + control.architecture + ".deb");
    const fs::path partial = out / ("." + target.filename().string() + ".partial");
    // The package is built under a hidden name in the output folder and renamed when complete, so
    // a failed run leaves no half-written file under the final name. The option --root-owner-group
    // records root as owner without the packager being root.
    auto built =
        run_program({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", staging.path.string(), partial.string()});
    // This error means that dpkg-deb could not be run; the status below tells whether it ran and
    // failed.
    if (!built) return veld::error(built.error());
    if (built->status != 0) {
        fs::remove(partial, failure);
        return veld::error("dpkg-deb failed: " + built->err);
    }
    fs::rename(partial, target, failure);
    if (failure) return veld::error("cannot write " + target.string() + ": " + failure.message());
    return target;
}

veld::Result<fs::path> build_deb(const Package& package, const fs::path& out) {
    auto name = debian_package_name(package.identifier);
    if (!name) return veld::error(name.error());
    auto version = debian_version(package.version);
    if (!version) return veld::error(version.error());

    ControlFields control;
    control.package = *name;
    control.version = *version;
    control.maintainer = maintainer_for(package.product_name);
    control.summary = package.product_name + " as a desktop application";
    // A start address with control characters costs the package its description, not the build,
    // and keeps line breaks out of the control file.
    if (!package.start_url.empty() && !has_control(package.start_url)) {
        control.description = "Opens " + package.start_url + " in a window of its own.";
    }
    // The architecture is empty at this point and is filled in by the call; write_deb needs it for
    // the control file and the file name.
    auto depends = library_packages({package.program}, control.architecture);
    if (!depends) return veld::error(depends.error());
    control.depends = std::move(*depends);
    // Programs, not libraries, so the program's links do not name them: the web engine's sandbox
    // for the site's code (the program runs without it, saying so, where they are missing).
    for (const char* program : {"bubblewrap", "xdg-dbus-proxy"}) control.depends.emplace_back(program);

    // The same path places the program and goes into the desktop entry, so the two agree.
    const fs::path program = fs::path("/usr/bin") / package.file_name;
    std::vector<DebFile> files = {{program, package.program, 0755}};
    const fs::path share = "/usr/share";
    files.push_back(
        {share / "applications" / entry_file_name(package), desktop_entry_text(package.entry(program)), 0644});
    for (const auto& [size, png] : package.icons) {
        files.push_back({share / icon_path(package, size), std::string(png.begin(), png.end()), 0644});
    }
    return write_deb(std::move(control), files, out);
}

}  // namespace tarn::packaging
