// The Windows program's packing: a small PE32+ laid out here (not by the packer's writer) is
// packed, then read back with a reader of this test's own: where the resource directory lies,
// the icons and group the Windows shell reads, the other resources, the payload.
#include "packaging/windows_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/payload.hpp"
#include "veld/image.hpp"
#include "veld/image_encode.hpp"

namespace tarn::packaging {
namespace {

// Reads `size` bytes, least significant first, by starting at the highest one and shifting it up:
// 0b 02 gives 0x020b. Going through `at` makes a read past the end throw std::out_of_range, so a
// malformed file fails the test instead of reading stray memory.
std::uint32_t get(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

// Fields wider than the value (zeroed headers) are filled with zeros.
void set(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    // Overwrites in place and never grows the string, so the field must already exist. The value
    // has 32 bits and shifting it by 32 or more is undefined, hence the fixed zero from the fifth
    // byte on.
    for (int i = 0; i < size; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(i < 4 ? value >> (8 * i) : 0);
    }
}

// Appends a field: the string grows first because `set` writes just to bytes that exist. The size
// before the call is therefore the new field's offset, which the builders below rely on.
void put(std::string& bytes, std::uint32_t value, int size) {
    bytes.resize(bytes.size() + static_cast<std::size_t>(size));
    set(bytes, bytes.size() - static_cast<std::size_t>(size), value, size);
}

// 1033 in decimal, the form in which `read_program` writes it into its keys, as in "24/1/1033".
constexpr std::uint32_t kLanguage = 0x409;
// Compared byte for byte after packing, so it stands for a resource the packer has to carry over
// unchanged.
const std::string kManifest = "<assembly manifestVersion=\"1.0\"/>";

// --- the fixture: a PE32+ with code and resources ------------------------------------------------

struct FixtureResource {
    // Digits alone make a numeric id; anything else is stored as a name string. The same rule
    // holds for `name`, so a name made up of digits cannot be expressed here.
    std::string type;  // a number, or a name
    std::string name;
    std::uint32_t language;
    std::string data;
};

// A resource section laid out depth first (each directory followed by its children, data entries
// beside their language directory, names and data at the end): not the packer's layout.
std::string fixture_resources(const std::vector<FixtureResource>& resources, std::uint32_t rva) {
    std::string out, tail;
    // Where names and data will lie is unknown until the whole tree is written, so the entries
    // that must point at them are noted here as offsets and filled in at the end. Offsets stay
    // valid while `out` grows; pointers into it would not.
    std::vector<std::pair<std::size_t, std::string>> name_fields;
    // The pointers lead into the caller's `resources`, which outlives this call.
    std::vector<std::pair<std::size_t, const std::string*>> data_fields;
    // Gives the first half of a directory entry: the number itself, or a 0 that holds the place
    // until the names are written.
    auto key_field = [&](const std::string& key, std::size_t entry) -> std::uint32_t {
        if (key.find_first_not_of("0123456789") == std::string::npos) return std::stoul(key);
        name_fields.emplace_back(entry, key);
        return 0;
    };
    // One level of the tree: the distinct keys at `level` among `items`, each with its subtree.
    std::function<void(const std::vector<const FixtureResource*>&, int)> directory =
        [&](const std::vector<const FixtureResource*>& items, int level) {
            // The tree has three fixed levels: type, then name, then language. The same function
            // builds each of them by asking for another key.
            auto key_of = [&](const FixtureResource* item) {
                return level == 0 ? item->type : level == 1 ? item->name : std::to_string(item->language);
            };
            // Keys keep the order in which they first appear; nothing sorts them. A directory
            // lists its named entries before its numbered ones, so the caller has to pass the
            // resources in that order, as `fixture_program` does with TARNDATA first.
            std::vector<std::string> keys;
            for (const auto* item : items) {
                if (std::find(keys.begin(), keys.end(), key_of(item)) == keys.end()) keys.push_back(key_of(item));
            }
            // A directory is 16 bytes of header, of which the last four are the two counts,
            // followed by 8 bytes for each entry.
            const std::size_t header = out.size();
            put(out, 0, 12);
            std::size_t named = 0;
            for (const auto& key : keys) named += key.find_first_not_of("0123456789") != std::string::npos;
            put(out, static_cast<std::uint32_t>(named), 2);
            put(out, static_cast<std::uint32_t>(keys.size() - named), 2);
            // The entries are reserved before any child is written, because the children are
            // appended right behind them. With four types the root takes 16 + 4 * 8 = 48 bytes, so
            // the first type's directory starts at offset 48.
            for (std::size_t i = 0; i < keys.size(); ++i) put(out, 0, 8);
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const std::size_t entry = header + 16 + 8 * i;
                set(out, entry, key_field(keys[i], entry), 4);
                // The items that share this key go down to the next level together, so two names
                // of one type end up in one directory.
                std::vector<const FixtureResource*> children;
                for (const auto* item : items) {
                    if (key_of(item) == keys[i]) children.push_back(item);
                }
                // The high bit of the second half tells a subdirectory from a data entry. The
                // first root entry gets 0x80000030, offset 48 with the bit set; at the language
                // level the bit stays clear.
                if (level < 2) {
                    set(out, entry + 4, static_cast<std::uint32_t>(out.size()) | 0x80000000u, 4);
                    directory(children, level + 1);
                } else {
                    set(out, entry + 4, static_cast<std::uint32_t>(out.size()), 4);
                    // A type, name and language given twice yields one entry with the first one's
                    // data.
                    data_fields.emplace_back(out.size(), &children.front()->data);
                    put(out, 0, 16);
                }
            }
        };
    std::vector<const FixtureResource*> all;
    for (const auto& resource : resources) all.push_back(&resource);
    directory(all, 0);
    // Names follow the tree as a two-byte count of characters and two bytes for each character. In
    // the fixture the tree ends at 304, so TARNDATA's entry becomes 0x80000130 and its name takes
    // 18 bytes.
    for (const auto& [field, name] : name_fields) {
        set(out, field, static_cast<std::uint32_t>(out.size()) | 0x80000000u, 4);
        put(out, static_cast<std::uint32_t>(name.size()), 2);
        for (char c : name) put(out, static_cast<std::uint8_t>(c), 2);
    }
    // Unlike the offsets inside the tree, a data entry holds an address in the loaded image, which
    // is why `rva` is added. In the fixture the names end at 334, the padding moves on to 336, and
    // the first data gets address 0x2000 + 0x150 = 0x2150.
    for (const auto& [field, data] : data_fields) {
        while (out.size() % 4) out.push_back('\0');
        set(out, field, rva + static_cast<std::uint32_t>(out.size()), 4);
        set(out, field + 4, static_cast<std::uint32_t>(data->size()), 4);
        // Appended after the entry is filled in, since `out.size()` must still be the start of
        // this data at that point.
        out += *data;
    }
    return out;
}

struct FixtureOptions {
    // With 0x40 the section table starts at 0x40 + 24 + 240 = 0x148 and a third header ends at
    // 0x1c0, below the first section's data at 0x200. With 0xa0 the table starts at 0x1a8 and a
    // third header would end at 0x220.
    std::uint32_t pe_header_at = 0x40;  // 0xa0 leaves no room for a third section header
    // False leaves the resource directory's address and size at zero; the .rsrc section header is
    // still written, with a size of 0.
    bool resources = true;
    // False leaves out the mark that the packer looks for, and the program is then refused.
    bool reads_payload = true;
};

// Builds 0x600 bytes: headers up to 0x200, the code section up to 0x400, the resource section up
// to 0x600. The tests below address fields by absolute offsets that follow from this layout, so a
// change here has to be carried over to them.
std::string fixture_program(const FixtureOptions& options = {}) {
    const std::uint32_t text_rva = 0x1000, resource_rva = 0x2000;
    const std::string resources =
        options.resources ? fixture_resources({{"TARNDATA", "EXTRA", 0, "kept as it is"},
                                               {"3", "1", kLanguage, "old icon picture"},
                                               {"14", "1", kLanguage, std::string("\0\0\1\0\1\0", 6) + "old group"},
                                               {"24", "1", kLanguage, kManifest}},
                                              resource_rva)
                          : std::string();
    std::string file(0x200, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    set(file, 0x3c, options.pe_header_at, 4);
    // The optional header follows the 4-byte signature and 20 bytes of file header.
    const std::size_t pe = options.pe_header_at, optional = pe + 24;
    file.replace(pe, 4, std::string("PE\0\0", 4));
    set(file, pe + 4, 0x8664, 2);
    set(file, pe + 6, 2, 2);  // sections
    set(file, pe + 20, 240, 2);
    set(file, pe + 22, 0x22, 2);
    set(file, optional, 0x20b, 2);
    set(file, optional + 16, text_rva, 4);
    set(file, optional + 32, 0x1000, 4);
    set(file, optional + 36, 0x200, 4);
    set(file, optional + 56, 0x3000, 4);
    set(file, optional + 60, 0x200, 4);
    set(file, optional + 68, 2, 2);  // a desktop program
    set(file, optional + 108, 16, 4);
    // The directory table starts 112 bytes into the optional header with 8 bytes an entry; the
    // resource directory is entry 2, hence the 16.
    if (options.resources) {
        set(file, optional + 112 + 16, resource_rva, 4);
        set(file, optional + 112 + 20, static_cast<std::uint32_t>(resources.size()), 4);
    }
    // Writes one 40-byte header behind the 240-byte optional header. `size` is the size in memory;
    // the size in the file is 0x200 for both sections, matching the padding below.
    auto section = [&](std::size_t index, const char* name, std::uint32_t rva, std::uint32_t size, std::uint32_t raw,
                       std::uint32_t flags) {
        const std::size_t at = optional + 240 + 40 * index;
        // Copies the letters without a terminator; the field's other bytes are still zero from the
        // creation of `file`.
        file.replace(at, std::char_traits<char>::length(name), name);
        set(file, at + 8, size, 4);
        set(file, at + 12, rva, 4);
        set(file, at + 16, 0x200, 4);
        set(file, at + 20, raw, 4);
        set(file, at + 36, flags, 4);
    };
    section(0, ".text", text_rva, 0x100, 0x200, 0x60000020);
    section(1, ".rsrc", resource_rva, static_cast<std::uint32_t>(resources.size()), 0x400, 0x40000040);
    std::string text = "\xc3";
    if (options.reads_payload) text += std::string(tarn::kPayloadMark);
    // Pads to the raw size the header announces. The resources below get the same treatment: their
    // 417 bytes are filled up to 512. Since resize also cuts, a fixture with more than 512 bytes
    // of resources would lose its end.
    text.resize(0x200, '\0');
    std::string resource_data = resources;
    resource_data.resize(0x200, '\0');
    return file + text + resource_data;
}

// --- the reader ------------------------------------------------------------------------------------

struct ReadSection {
    // The members follow the order of the braced list in `read_program`, which gives the address
    // before the size although the file stores them the other way round.
    std::string name;
    std::uint32_t rva, virtual_size, raw_size, raw_offset;
};

struct ReadProgram {
    std::vector<ReadSection> sections;
    std::uint32_t size_of_image = 0, resource_rva = 0, resource_size = 0;
    // "type/name/language" to the resource's bytes; names as text, numbers in decimal.
    std::map<std::string, std::string> resources;
};

// Meant for packed programs, which have a resource directory. Mismatches are recorded as test
// failures and reading goes on, so the result may be incomplete after one.
ReadProgram read_program(const std::string& file) {
    ReadProgram program;
    const std::size_t pe = get(file, 0x3c, 4), optional = pe + 24;
    EXPECT_EQ(file.substr(pe, 4), std::string("PE\0\0", 4));
    program.size_of_image = get(file, optional + 56, 4);
    program.resource_rva = get(file, optional + 112 + 16, 4);
    program.resource_size = get(file, optional + 112 + 20, 4);
    // The section table is found through the stored size of the optional header, not through the
    // fixture's 240, so a packer that changed that size would still be followed correctly.
    const std::size_t table = optional + get(file, pe + 20, 2);
    for (std::size_t i = 0; i < get(file, pe + 6, 2); ++i) {
        const std::size_t at = table + 40 * i;
        // Going through c_str cuts the name at its first zero byte. A name of eight letters such
        // as .rsrcold has no zero in the file and ends where the substring ends.
        program.sections.push_back({file.substr(at, 8).c_str(), get(file, at + 12, 4), get(file, at + 8, 4),
                                    get(file, at + 16, 4), get(file, at + 20, 4)});
    }
    // Turns an address in the image into an offset in the file: 0x2030 in a section at 0x2000
    // whose data starts at 0x400 gives 0x430.
    auto offset_of = [&](std::uint32_t rva) -> std::size_t {
        for (const auto& section : program.sections) {
            if (rva >= section.rva && rva < section.rva + section.virtual_size) {
                return section.raw_offset + rva - section.rva;
            }
        }
        ADD_FAILURE() << "address " << rva << " lies in no section";
        return 0;
    };
    // Names and subdirectories are offsets from this point, while the data entries hold image
    // addresses and need `offset_of`.
    const std::size_t root = offset_of(program.resource_rva);
    auto key = [&](std::uint32_t field) {
        if (!(field & 0x80000000u)) return std::to_string(field);
        const std::size_t at = root + (field & 0x7fffffffu);
        std::string name;
        // Each two-byte character is narrowed to one byte, which suffices for the ASCII names used
        // here.
        for (std::size_t i = 0; i < get(file, at, 2); ++i)
            name.push_back(static_cast<char>(get(file, at + 2 + 2 * i, 2)));
        return name;
    };
    // A std::function because the lambda calls itself. The level bounds the depth at three, so
    // even a directory that points back at itself ends the walk.
    std::function<void(std::size_t, std::string, int)> walk = [&](std::size_t at, std::string path, int level) {
        const std::size_t count = get(file, root + at + 12, 2) + get(file, root + at + 14, 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = root + at + 16 + 8 * i;
            const std::string here = path + key(get(file, entry, 4));
            const std::uint32_t target = get(file, entry + 4, 4);
            if (level < 2) {
                // An ASSERT returns from this call of `walk` alone; the directories above it
                // continue with their next entries.
                ASSERT_TRUE(target & 0x80000000u) << here;
                walk(target & 0x7fffffffu, here + "/", level + 1);
            } else {
                ASSERT_FALSE(target & 0x80000000u) << here;
                const std::size_t data = root + target;
                program.resources[here] = file.substr(offset_of(get(file, data, 4)), get(file, data + 4, 4));
            }
        }
    };
    walk(0, "", 0);
    return program;
}

// Finds the payload as a packed program would: the trailer at the very end of the file tells where
// the payload starts, and the payload fills the space between. Failures come back as text so that
// the comparing test prints them.
std::string read_payload_record(const std::string& file, const std::string& name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    auto offset =
        tarn::payload_offset(file.size(), {bytes + file.size() - tarn::kPayloadTrailerSize, tarn::kPayloadTrailerSize});
    // Two different misses: the trailer could not be read, or it was read and there is no payload.
    if (!offset || !*offset) return "(no payload)";
    auto payload = tarn::decode_payload({bytes + **offset, file.size() - tarn::kPayloadTrailerSize - **offset});
    if (!payload || !payload->find(name)) return "(no record)";
    return *payload->find(name);
}

// --- icons -------------------------------------------------------------------------------------------

// An ICO of a 256 pixel PNG and a 16 pixel 32-bit bitmap (its bytes need not be a drawable
// picture: the packer copies them).
std::string fixture_ico() {
    // 30 bytes: the 8-byte signature and 22 letters. The explicit length counts the signature
    // alone. The first test cuts this picture out again by number, so a change in length must be
    // made there too.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "a PNG picture's chunks";
    std::string bitmap(40, '\0');
    set(bitmap, 0, 40, 4);
    set(bitmap, 14, 32, 2);
    bitmap += "the bitmap's pixels";
    std::string ico;
    put(ico, 0, 2);
    put(ico, 1, 2);
    put(ico, 2, 2);
    // An ICO stores width and height in one byte each, so 256 is written as 0. The order must
    // match the order in which the pictures are appended below.
    const std::pair<int, const std::string*> entries[] = {{0, &png}, {16, &bitmap}};
    // The pictures start behind the 6-byte header and two 16-byte entries: the PNG at 38, the
    // bitmap at 38 + 30 = 68.
    std::uint32_t offset = 6 + 16 * 2;
    for (const auto& [size, data] : entries) {
        put(ico, static_cast<std::uint32_t>(size), 1);
        put(ico, static_cast<std::uint32_t>(size), 1);
        put(ico, 0, 2);
        put(ico, 1, 2);
        put(ico, 32, 2);
        put(ico, static_cast<std::uint32_t>(data->size()), 4);
        put(ico, offset, 4);
        offset += static_cast<std::uint32_t>(data->size());
    }
    return ico + png + bitmap;
}

struct GroupEntry {
    // As stored in the group, so a width or height of 0 means 256.
    int width, height, bit_count;
    std::uint32_t bytes;
    int id;
};

// Reads the group resource: a 6-byte header and 14 bytes for each picture. An entry resembles an
// ICO's, but ends in the two-byte id of an icon resource where the ICO has a four-byte file
// offset.
std::vector<GroupEntry> group_entries(const std::string& group) {
    EXPECT_EQ(get(group, 2, 2), 1u);  // icons, not cursors
    std::vector<GroupEntry> entries;
    for (std::size_t i = 0; i < get(group, 4, 2); ++i) {
        const std::size_t at = 6 + 14 * i;
        entries.push_back({static_cast<int>(get(group, at, 1)), static_cast<int>(get(group, at + 1, 1)),
                           static_cast<int>(get(group, at + 6, 2)), get(group, at + 8, 4),
                           static_cast<int>(get(group, at + 12, 2))});
    }
    return entries;
}

tarn::Payload site_payload(const std::string& icon, const std::string& start) {
    tarn::Payload payload;
    // `start` goes into the JSON unescaped, so the tests pass plain words without quotes or
    // backslashes.
    payload.records[tarn::kPayloadTarnConfig] = R"({"start": ")" + start + R"("})";
    payload.records[tarn::kPayloadIcon] = icon;
    payload.records[std::string(tarn::kPayloadAssetPrefix) + "/index.html"] = "<p>hello</p>";
    return payload;
}

// --- the tests -----------------------------------------------------------------------------------------

TEST(WindowsProgram, TheSiteIconReplacesTheProgramsInANewSectionAndOtherResourcesStay) {
    const std::string ico = fixture_ico();
    // The second round covers a program whose resource directory is empty, where the packer has
    // nothing to carry over and no language to go by.
    for (bool with_resources : {true, false}) {
        SCOPED_TRACE(with_resources ? "a program with resources" : "a program without any");
        const std::string original = fixture_program({.resources = with_resources});
        auto packed = packed_windows_program(original, site_payload(ico, "one"), ico);
        ASSERT_TRUE(packed) << packed.error();
        const ReadProgram program = read_program(*packed);

        ASSERT_EQ(program.sections.size(), 3u);
        const ReadSection& added = program.sections.back();
        EXPECT_EQ(added.name, ".rsrc");
        EXPECT_EQ(added.rva, 0x3000u);  // after the last section, at the section alignment
        EXPECT_EQ(added.raw_offset % 0x200, 0u);
        // The new section lies behind the original bytes, and the payload behind the section, so
        // nothing that was already in the file has to move.
        EXPECT_GE(added.raw_offset, original.size());
        EXPECT_LE(added.raw_offset + added.raw_size, packed->size());
        EXPECT_EQ(program.resource_rva, added.rva);
        EXPECT_EQ(program.resource_size, added.virtual_size);
        // The image ends at the new section's end rounded up to a whole 0x1000: a section of 0x300
        // bytes would give 0x4000.
        EXPECT_EQ(program.size_of_image, 0x3000u + (added.virtual_size + 0xfff) / 0x1000 * 0x1000);
        // 0x148 is the header of .text. The header of .rsrc follows at 0x170; its 8 name bytes may
        // change, so the comparison two lines on starts at 0x178.
        EXPECT_EQ(packed->substr(0x148, 40), original.substr(0x148, 40)) << "the program's own sections stay";
        EXPECT_EQ(program.sections[1].name, with_resources ? ".rsrcold" : ".rsrc");
        EXPECT_EQ(packed->substr(0x178, 32), original.substr(0x178, 32));
        EXPECT_EQ(packed->substr(0x200, 0x400), original.substr(0x200, 0x400));

        // The offsets come from `fixture_ico`: 38 bytes of header and entries, then 30 bytes of
        // PNG, then the bitmap.
        const std::string png = ico.substr(38, 30), bitmap = ico.substr(68);
        // The new icons carry the language of the icons they replace, or 0 where there were none.
        // The old picture and the old group are not listed, so finding either of them fails the
        // comparison.
        std::map<std::string, std::string> expected = {
            {"3/1/" + std::to_string(with_resources ? kLanguage : 0), png},
            {"3/2/" + std::to_string(with_resources ? kLanguage : 0), bitmap}};
        if (with_resources) {
            expected["24/1/1033"] = kManifest;
            expected["TARNDATA/EXTRA/0"] = "kept as it is";
        }
        const std::string group_key = "14/1/" + std::to_string(with_resources ? kLanguage : 0);
        // Stops here if the group is missing, since `at` would throw in the next line.
        ASSERT_EQ(program.resources.count(group_key), 1u);
        const auto group = group_entries(program.resources.at(group_key));
        ASSERT_EQ(group.size(), 2u);
        EXPECT_EQ(group[0].width, 0);  // 256
        EXPECT_EQ(group[0].bytes, png.size());
        EXPECT_EQ(group[0].id, 1);
        EXPECT_EQ(group[1].width, 16);
        EXPECT_EQ(group[1].height, 16);
        EXPECT_EQ(group[1].bit_count, 32);
        EXPECT_EQ(group[1].bytes, bitmap.size());
        EXPECT_EQ(group[1].id, 2);
        // The group was checked field by field above. Taking it out of a copy lets the rest be
        // compared as a whole, which also catches resources that should not be there.
        auto resources = program.resources;
        resources.erase(group_key);
        EXPECT_EQ(resources, expected);

        EXPECT_EQ(read_payload_record(*packed, tarn::kPayloadIcon), ico);
        EXPECT_EQ(read_payload_record(*packed, std::string(tarn::kPayloadAssetPrefix) + "/index.html"), "<p>hello</p>");
    }
}

TEST(WindowsProgram, PackingAPackedProgramAgainReplacesItsResourcesAndPayload) {
    const std::string ico = fixture_ico();
    auto first = packed_windows_program(fixture_program(), site_payload(ico, "first"), ico);
    ASSERT_TRUE(first) << first.error();
    // A 32 by 32 picture with four bytes a pixel, all 0xff; the colour plays no part in the
    // checks.
    veld::Image red{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0xff)};
    const auto png = veld::encode_png(red).value();
    const std::string png_icon(png.begin(), png.end());
    // The input is already packed: it has the added section and a payload at its end, and both
    // must give way to the new ones.
    auto second = packed_windows_program(*first, site_payload(png_icon, "second"), png_icon);
    ASSERT_TRUE(second) << second.error();

    const ReadProgram program = read_program(*second);
    EXPECT_EQ(program.sections.size(), 3u) << "the earlier resource section is replaced, not kept";
    // The same address as after the first packing, so repeated packing does not push the resources
    // further up.
    EXPECT_EQ(program.resource_rva, 0x3000u);
    EXPECT_NE(read_payload_record(*second, tarn::kPayloadTarnConfig).find("second"), std::string::npos);
    // A PNG icon is drawn at the usual sizes, each a PNG picture of its own.
    const auto group = group_entries(program.resources.at("14/1/1033"));
    std::vector<int> widths;
    for (const auto& entry : group) {
        widths.push_back(entry.width);
        // The id in the group entry is the name of the icon resource, which ties the two kinds
        // together.
        const std::string picture = program.resources.at("3/" + std::to_string(entry.id) + "/1033");
        EXPECT_EQ(picture.size(), entry.bytes);
        auto decoded = veld::decode_image({reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()});
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, entry.width ? entry.width : 256);
    }
    // In the order of the group, smallest first; the closing 0 stands for 256.
    EXPECT_EQ(widths, (std::vector<int>{16, 32, 48, 64, 128, 0}));
    EXPECT_EQ(program.resources.at("24/1/1033"), kManifest);
}

TEST(WindowsProgram, InputsThatCannotBePackedAreRefusedWithTheReason) {
    const std::string good = fixture_program();
    // 0x58 is where the optional header starts in the default fixture, so this changes the
    // resource directory's address. 0x9000 lies beyond the image, which ends at 0x3000.
    std::string outside_directory = good;
    set(outside_directory, 0x58 + 112 + 16, 0x9000, 4);
    std::string looping = good;
    set(looping, 0x400 + 16 + 4, 0x80000000u, 4);  // the first type's names are the root again
    // The first literal is split after \x7f because the E that follows is a hexadecimal digit and
    // would be read into the escape. The cuts hit different parts: 0x100 lies in the optional
    // header, 0x160 in the section table that runs from 0x148 to 0x198, and 0x500 in the resource
    // section's data.
    const std::pair<std::string, std::string> cases[] = {
        {"\x7f"
         "ELF and the rest of a Linux program",
         "not a Windows program"},
        {"MZ", "not a Windows program"},
        {good.substr(0, 0x100), "truncated"},
        {good.substr(0, 0x160), "truncated"},
        {good.substr(0, 0x500), "truncated"},
        {fixture_program({.pe_header_at = 0xa0}), "no room for one more section header"},
        {fixture_program({.reads_payload = false}), "is it a Tarn build?"},
        {outside_directory, "resource directory lies outside"},
        {looping, "resources cannot be read"},
    };
    const std::string ico = fixture_ico();
    for (const auto& [program, reason] : cases) {
        auto packed = packed_windows_program(program, site_payload(ico, "x"), ico);
        ASSERT_FALSE(packed) << reason;
        EXPECT_NE(packed.error().find(reason), std::string::npos) << packed.error();
    }
    // Here the program is fine and the icon is not: its header announces one picture and the file
    // ends before the entry.
    auto bad_icon = packed_windows_program(good, site_payload("x", "x"), std::string("\0\0\1\0\1\0", 6));
    ASSERT_FALSE(bad_icon);
    EXPECT_NE(bad_icon.error().find("icon"), std::string::npos) << bad_icon.error();
}

TEST(WindowsProgram, TheProgramIsWrittenAloneUnderANameWindowsAccepts) {
    const auto out = std::filesystem::path(::testing::TempDir()) / "windows-program-names";
    // Files left by an interrupted run would show up in the listing at the end.
    std::filesystem::remove_all(out);
    // An empty second half means the name must be refused. Device names are refused in either case
    // and with an extension, COM0 is not among them, and an .exe ending is kept as spelled instead
    // of being added again.
    const std::pair<std::string, std::string> cases[] = {
        {"My App", "My App.exe"}, {"site.EXE", "site.EXE"}, {"con", ""}, {"Lpt1.app", ""}, {"a:b", ""}, {"why?", ""},
        {"tab\tname", ""},        {"COM0", "COM0.exe"},
    };
    for (const auto& [name, written] : cases) {
        Package package;
        package.file_name = name;
        package.program = "MZ...";
        auto path = write_windows_program(package, out);
        EXPECT_EQ(path ? path->filename().string() : "", written) << name;
        if (!path) {
            // The message has to quote the name as it was given, even with a tab in it.
            EXPECT_NE(path.error().find(name), std::string::npos) << path.error();
        }
    }
    // Listing the folder shows that a refused name left nothing behind and that no desktop entry
    // or icon was written beside the programs.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(out)) files.push_back(entry.path().filename());
    // A directory iterator promises no order. Sorting goes by byte value, so capitals come before
    // small letters.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"COM0.exe", "My App.exe", "site.EXE"}));
    std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace tarn::packaging
