/*
 * Turns a program's resource directory into a tree of three levels, and a tree back into the bytes
 * of a section. Reading nests one walk over directory entries inside another and copies names and
 * data, so the tree does not depend on the file afterwards. Writing appends to one string, puts
 * zeros where a position is not known yet and fills them in later. Offsets in directory entries
 * count from the start of the directory, but a data entry holds an address in the loaded program,
 * which is why the section's address must be settled before its content is built.
 */
#include "packaging/pe_resources.hpp"

#include <vector>

#include "packaging/little_endian.hpp"

namespace tarn::packaging {
namespace {

constexpr std::size_t kDirectoryHeader = 16;
constexpr std::size_t kDirectoryEntry = 8;
constexpr std::size_t kDataEntry = 16;
// In an entry's first field this bit marks the offset of a name instead of a number; in the
// second, a subdirectory instead of a data entry.
constexpr std::uint32_t kHighBit = 0x80000000;
// More resources than any program has: a directory whose entries share subdirectories could
// otherwise describe far more than its file holds.
constexpr std::size_t kMaxResources = 1 << 16;

// Aligns relative to the start of `out`, which matches the alignment in memory because sections
// start at aligned addresses.
void pad_to(std::string& out, std::size_t alignment) {
    while (out.size() % alignment) out.push_back('\0');
}

// Checks each offset against `directory` before reading there. The two counters run on over the
// data() calls, so one reader has to serve the whole tree for its limits to work.
struct TreeReader {
    std::span<const std::uint8_t> file;
    const PeImage& image;
    std::span<const std::uint8_t> directory;  // from the resource directory's root to its section's end
    std::size_t resources = 0;
    std::size_t bytes = 0;

    veld::Result<ResourceKey> key(std::uint32_t field) const {
        if (!(field & kHighBit)) return ResourceKey::number(field);
        const std::size_t at = field & ~kHighBit;
        if (at > directory.size() || directory.size() - at < 2) return veld::error("a resource name lies outside");
        const std::size_t length = read_le(directory, at, 2);
        // The length counts UTF-16 units, not bytes: with 10 bytes left after it, 5 fits and 6
        // does not.
        if ((directory.size() - at - 2) / 2 < length) return veld::error("a resource name lies outside");
        std::u16string name;
        for (std::size_t i = 0; i < length; ++i) {
            name.push_back(static_cast<char16_t>(read_le(directory, at + 2 + 2 * i, 2)));
        }
        return ResourceKey{std::move(name), 0};
    }

    veld::Result<ResourceData> data(std::size_t at) {
        if (at > directory.size() || directory.size() - at < kDataEntry)
            return veld::error("a data entry lies outside");
        const std::uint32_t rva = read_le(directory, at, 4);
        const std::uint32_t size = read_le(directory, at + 4, 4);
        // The data is looked up by its loaded address, so it may lie in a different section from
        // the directory.
        const auto content = bytes_from_rva(file, image, rva);
        if (content.size() < size) return veld::error("a resource's data lies outside the program's sections");
        // Counted before the copy is made, and once for each entry even where entries share bytes.
        // In a file of 1000 bytes, the third entry of 400 bytes fails, which bounds the memory a
        // tree can take.
        bytes += size;
        if (++resources > kMaxResources || bytes > file.size()) return veld::error("its entries overlap");
        return ResourceData{std::string(content.begin(), content.begin() + size), read_le(directory, at + 8, 4)};
    }

    // Calls `visit(key, field)` for each entry of the directory at `at`.
    template <class Visit>
    veld::Result<void> entries(std::size_t at, Visit&& visit) const {
        if (at > directory.size() || directory.size() - at < kDirectoryHeader) {
            return veld::error("a directory lies outside");
        }
        // Named entries precede numbered ones but have the same form, so one loop reads both.
        const std::size_t count = read_le(directory, at + 12, 2) + read_le(directory, at + 14, 2);
        if ((directory.size() - at - kDirectoryHeader) / kDirectoryEntry < count) {
            return veld::error("a directory's entries lie outside");
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at + kDirectoryHeader + kDirectoryEntry * i;
            auto entry_key = key(read_le(directory, entry, 4));
            if (!entry_key) return veld::error(entry_key.error());
            // The first failure ends the walk, and nested walks hand it on to the outermost one.
            if (auto visited = visit(std::move(*entry_key), read_le(directory, entry + 4, 4)); !visited) return visited;
        }
        return {};
    }

    // The subdirectory an entry of a level above the languages points at.
    static veld::Result<std::size_t> subdirectory(std::uint32_t field) {
        if (!(field & kHighBit)) return veld::error("they are not laid out as type, name and language");
        return field & ~kHighBit;
    }
};

void put_directory_header(std::string& out, std::size_t named, std::size_t numbered) {
    put_le(out, 0, 4);  // characteristics
    put_le(out, 0, 4);  // time stamp
    put_le(out, 0, 4);  // version
    put_le(out, static_cast<std::uint32_t>(named), 2);
    put_le(out, static_cast<std::uint32_t>(numbered), 2);
}

template <class Map>
std::size_t named_count(const Map& map) {
    std::size_t named = 0;
    // Adds 1 for each key that has a name. As the map sorts named keys first, the count fits the
    // order in which the entries are written.
    for (const auto& [key, value] : map) named += key.name.has_value();
    return named;
}

}  // namespace

veld::Result<ResourceTree> read_resource_tree(std::span<const std::uint8_t> file, const PeImage& image) {
    ResourceTree tree;
    if (image.resource_rva == 0 || image.resource_size == 0) return tree;
    // The limit for reading is the end of the section's file data, not the stated resource_size,
    // which is only tested for 0.
    const auto directory = bytes_from_rva(file, image, image.resource_rva);
    if (directory.empty()) return veld::error("the program's resource directory lies outside it");
    TreeReader reader{file, image, directory};
    auto read = reader.entries(0, [&](ResourceKey type, std::uint32_t type_field) -> veld::Result<void> {
        auto names_at = TreeReader::subdirectory(type_field);
        if (!names_at) return veld::error(names_at.error());
        // A type listed twice is merged into one map entry, and a type without names stays in the
        // tree. The reference stays valid while deeper levels are read, as map elements do not
        // move.
        ResourceNames& names = tree[type];
        return reader.entries(*names_at, [&](ResourceKey name, std::uint32_t name_field) -> veld::Result<void> {
            auto languages_at = TreeReader::subdirectory(name_field);
            if (!languages_at) return veld::error(languages_at.error());
            ResourceLanguages& languages = names[name];
            return reader.entries(*languages_at,
                                  [&](ResourceKey language, std::uint32_t language_field) -> veld::Result<void> {
                                      if (language_field & kHighBit) {
                                          return veld::error("they are nested deeper than type, name and language");
                                      }
                                      auto data = reader.data(language_field);
                                      if (!data) return veld::error(data.error());
                                      // If a language appears twice under one name, the later data
                                      // replaces the earlier.
                                      languages[language] = std::move(*data);
                                      return {};
                                  });
        });
    });
    if (!read) return veld::error("the program's resources cannot be read: " + read.error());
    return tree;
}

// For a single resource with numbered keys, the root table is at 0, the type's at 24, the name's
// at 48, the data entry at 72 and the data at 88. An empty tree gives just a root header of 16
// bytes.
std::string resource_section(const ResourceTree& tree, std::uint32_t section_rva) {
    // Layout: every directory table (the root, then each type's, then each name's), the data
    // entries, the names, then the data, each piece aligned as the loader reads it.
    std::size_t tables = kDirectoryHeader + kDirectoryEntry * tree.size();
    for (const auto& [type, names] : tree) {
        tables += kDirectoryHeader + kDirectoryEntry * names.size();
        for (const auto& [name, languages] : names) tables += kDirectoryHeader + kDirectoryEntry * languages.size();
    }
    std::string out;
    std::vector<std::size_t> entry_fields;  // where each data entry's offset must be written, in order
    std::vector<std::pair<std::size_t, const std::u16string*>> name_fields;
    // Both counters run ahead of the output: they tell where a table or data entry will stand when
    // the later loops reach it. Those loops must therefore go through the tree in this same order.
    std::size_t next_table = kDirectoryHeader + kDirectoryEntry * tree.size();
    std::size_t next_data_entry = tables;

    auto put_entry = [&](const ResourceKey& key, std::uint32_t target) {
        // Remembers the field of a named key, since names are written only after all tables. The
        // pointer is into `tree`, which does not change here.
        if (key.name) name_fields.emplace_back(out.size(), &*key.name);
        put_le(out, key.name ? 0 : key.id, 4);
        put_le(out, target, 4);
    };
    // Tables breadth-first: the root, every type's table, every name's table.
    put_directory_header(out, named_count(tree), tree.size() - named_count(tree));
    for (const auto& [type, names] : tree) {
        put_entry(type, static_cast<std::uint32_t>(next_table) | kHighBit);
        next_table += kDirectoryHeader + kDirectoryEntry * names.size();
    }
    for (const auto& [type, names] : tree) {
        put_directory_header(out, named_count(names), names.size() - named_count(names));
        for (const auto& [name, languages] : names) {
            put_entry(name, static_cast<std::uint32_t>(next_table) | kHighBit);
            next_table += kDirectoryHeader + kDirectoryEntry * languages.size();
        }
    }
    for (const auto& [type, names] : tree) {
        for (const auto& [name, languages] : names) {
            put_directory_header(out, named_count(languages), languages.size() - named_count(languages));
            for (const auto& [language, data] : languages) {
                // Without the high bit the target is a data entry, which ends the descent.
                put_entry(language, static_cast<std::uint32_t>(next_data_entry));
                next_data_entry += kDataEntry;
            }
        }
    }
    // Data entries, their addresses filled in once the data's place is known.
    for (const auto& [type, names] : tree) {
        for (const auto& [name, languages] : names) {
            for (const auto& [language, data] : languages) {
                // The address is the first field of the data entry, so this position is the one to
                // fill in.
                entry_fields.push_back(out.size());
                put_le(out, 0, 4);
                put_le(out, static_cast<std::uint32_t>(data.bytes.size()), 4);
                put_le(out, data.code_page, 4);
                put_le(out, 0, 4);
            }
        }
    }
    // Tables and data entries are multiples of 8 bytes long, so the names start at an even offset
    // and, made of 2-byte units, stay on even ones.
    for (const auto& [field, name] : name_fields) {
        write_le(out, field, static_cast<std::uint32_t>(out.size()) | kHighBit, 4);
        // The length comes before the characters, and no terminating zero follows them.
        put_le(out, static_cast<std::uint32_t>(name->size()), 2);
        for (char16_t c : *name) put_le(out, c, 2);
    }
    std::size_t leaf = 0;
    for (const auto& [type, names] : tree) {
        for (const auto& [name, languages] : names) {
            for (const auto& [language, data] : languages) {
                pad_to(out, 8);
                // `leaf` counts in the order in which entry_fields was filled. Data at offset 88
                // of a section at 0x5000 gets the address 0x5058.
                write_le(out, entry_fields[leaf++], section_rva + static_cast<std::uint32_t>(out.size()), 4);
                out += data.bytes;
            }
        }
    }
    return out;
}

}  // namespace tarn::packaging
