// The packaging tool's parts that decide names, file contents and what to remove: checked
// without running the tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "packaging/deb.hpp"
#include "packaging/desktop_entry.hpp"
#include "packaging/files.hpp"
#include "packaging/icons.hpp"
#include "packaging/install.hpp"
#include "packaging/names.hpp"
#include "packaging/site_check.hpp"
#include "util/payload.hpp"
#include "veld/image.hpp"
#include "veld/image_encode.hpp"

namespace tarn::packaging {
namespace {

namespace fs = std::filesystem;

// --- names -----------------------------------------------------------------------------------

TEST(PackNames, IdentifiersThatWouldLeaveTheirFolderOrBreakAnEntryAreRefused) {
    // Each row pairs an identifier with whether it must be accepted. The row with a NUL states its
    // length, 15, because a plain literal would stop at the NUL and leave com.example, which is
    // legal. The last row repeats a legal letter 201 times, so its length alone is what gets it
    // refused.
    const std::pair<std::string, bool> cases[] = {
        {"com.example.app", true},
        {"org.Example-Site_2", true},
        {"a", true},
        {"", false},
        {"com/example", false},
        {"..", false},
        {"com..example", false},
        {".hidden", false},
        {"-option", false},
        {"com.example\napp", false},
        {std::string("com.example\0app", 15), false},
        {"com.example\x7f", false},
        {"com example", false},
        {"com.exämple", false},
        {"com.example;rm", false},
        {std::string(201, 'a'), false},
    };
    for (const auto& [identifier, accepted] : cases) {
        EXPECT_EQ(checked_identifier(identifier).has_value(), accepted) << identifier;
    }
}

TEST(PackNames, ProgramNamesArePlainFileNames) {
    // Unlike an identifier, a program name may hold a space, as My App shows. A slash, a leading
    // dot or hyphen and a control character are refused here too.
    const std::pair<std::string, bool> cases[] = {
        {"tarn-lumetra", true},
        {"My App", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../bin/x", false},
        {"a/b", false},
        {".hidden", false},
        {"-rf", false},
        {"tab\tname", false},
        // The desktop looks the program up by its Exec word before field codes are undone.
        {"100%", false},
        {"a%fb", false},
    };
    for (const auto& [name, accepted] : cases) EXPECT_EQ(checked_file_name(name).has_value(), accepted) << name;
}

TEST(PackNames, DebianNamesAreLowerCaseAndLegal) {
    // An empty expected string means the identifier must be refused. com.Tarn.A3c985c changes only
    // its case, while org.site_name.App-2 also has its underscore turned into a hyphen. A leading
    // underscore is refused rather than converted.
    const std::pair<std::string, std::string> cases[] = {
        {"com.Tarn.A3c985c", "com.tarn.a3c985c"},
        {"org.site_name.App-2", "org.site-name.app-2"},
        {"x", ""},             // too short
        {"_private.app", ""},  // must start with a letter or digit
        {"com/evil", ""},
    };
    for (const auto& [identifier, expected] : cases) {
        auto name = debian_package_name(identifier);
        EXPECT_EQ(name.value_or(""), expected) << identifier;
    }
    // 1.0--1 splits at its last hyphen into 1.0- and 1, so its revision is 1 and it stands; 1-2-
    // splits into 1-2 and nothing, so it is refused. The row with a line break would otherwise
    // bring a Package field of its own into the control file.
    const std::pair<std::string, bool> versions[] = {
        {"1.0.0", true},
        {"2.1~beta+git5", true},
        {"v1.0", false},
        {"", false},
        {"1.0 beta", false},
        {"1:2.0", false},
        {"1.0\nPackage: evil", false},
        // After the last '-' comes the package revision, which may not be empty.
        {"1.0-1", true},
        {"1.0--1", true},
        {"1.0-", false},
        {"1-2-", false},
    };
    for (const auto& [version, accepted] : versions) {
        EXPECT_EQ(debian_version(version).has_value(), accepted) << version;
    }
}

TEST(PackNames, TextForTheTerminalHasItsControlCharactersEscaped) {
    // Well-formed UTF-8 passes unchanged, while in a malformed sequence each byte is escaped by
    // itself: the cut one gives one escape, the surrogate three. The csi literal is split in two
    // because the compiler would otherwise read the digits of 31m as part of the \x9b escape.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\xc2\\x9b31m"},  // a C1 control, as UTF-8
        {"cut\xc3", "cut\\xc3"},
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
    };
    // A failure prints the expected text, which holds no raw control characters, rather than the
    // input.
    for (const auto& [text, expected] : cases) EXPECT_EQ(printable(text), expected) << expected;
}

// --- desktop entry -----------------------------------------------------------------------------

TEST(DesktopEntry, ExecArgumentsAreQuotedWhereTheFormatReservesACharacter) {
    // A percent sign is doubled but needs no quotes; a space or semicolon needs quotes only; a
    // dollar sign, double quote, backtick or backslash needs quotes and a backslash before it. So
    // the one backslash in /opt/a\b/app becomes two here, and four once entry_string has run over
    // the result.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/.local/bin/app", "/home/ann/.local/bin/app"},
        {"/home/ann b/.local/bin/app", "\"/home/ann b/.local/bin/app\""},
        {"/opt/100%/app", "/opt/100%%/app"},
        {"/opt/$HOME/app", "\"/opt/\\$HOME/app\""},
        {"/opt/a\"b/app", "\"/opt/a\\\"b/app\""},
        {"/opt/a`b`/app", "\"/opt/a\\`b\\`/app\""},
        {"/opt/a\\b/app", "\"/opt/a\\\\b/app\""},
        {"/opt/a;b", "\"/opt/a;b\""},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(exec_argument(argument), expected) << argument;
    // The quoted argument is then a string value: its backslashes are doubled once more.
    EXPECT_EQ(entry_string(exec_argument("/opt/a\\b/app")), "\"/opt/a\\\\\\\\b/app\"");
    // A raw line break would end the value early and start a new line of the entry, so it is
    // written as a backslash and an n. The tab and the backslash get escapes as well.
    EXPECT_EQ(entry_string("two\nlines\tand\\"), "two\\nlines\\tand\\\\");
}

TEST(DesktopEntry, NamesTheProgramIconAndWindowClassAndOffersNewWindowsOnlyWhenConfigured) {
    // The name carries a line break followed by what would read as a key, and the program path has
    // a space, so escaping and quoting are both exercised inside a whole entry. The closing false
    // is the new-window flag, switched on further down.
    EntryFields fields{"My Site\nEvil=1", "com.example.site", "/home/ann b/.local/bin/site", "https://example.com/",
                       false};
    const std::string single = desktop_entry_text(fields);
    EXPECT_EQ(single.find("[Desktop Entry]\n"), 0u);
    // Each expected text begins and ends with a line break, so it matches a complete line and not
    // a part of a longer one.
    for (const char* line :
         {"\nName=My Site\\nEvil=1\n", "\nExec=\"/home/ann b/.local/bin/site\"\n", "\nIcon=com.example.site\n",
          "\nStartupWMClass=com.example.site\n", "\nStartupNotify=true\n", "\nComment=https://example.com/\n"}) {
        EXPECT_NE(single.find(line), std::string::npos) << line;
    }
    // Only a raw line break would make Evil=1 a key of its own; in the Name line a backslash and
    // an n stand there instead.
    EXPECT_EQ(single.find("\nEvil=1"), std::string::npos);
    EXPECT_EQ(single.find("Actions="), std::string::npos);

    fields.new_window_action = true;
    const std::string multi = desktop_entry_text(fields);
    EXPECT_NE(multi.find("\nActions=new-window;\n"), std::string::npos);
    // The group header and its two keys are searched for in one piece, which also fixes their
    // order and that nothing stands between them.
    const auto action =
        multi.find("\n[Desktop Action new-window]\nName=New Window\nExec=\"/home/ann b/.local/bin/site\"\n");
    EXPECT_NE(action, std::string::npos);
    EXPECT_GT(action, multi.find("Categories="));  // the action group comes after the main group's keys
}

// --- icons -------------------------------------------------------------------------------------

veld::Image solid(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Every pixel adds four bytes with alpha 255, so the buffer ends up with size * size * 4
    // bytes, 1024 for size 16.
    veld::Image image{size, size, {}};
    for (int i = 0; i < size * size; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

// A bitmap entry as icons store it (32 or 24 bits, sizes a multiple of 4): the header with twice
// the height, bottom-up BGR(A) rows, then the transparency mask.
std::vector<std::uint8_t> bitmap_entry(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b, int bits = 32) {
    std::vector<std::uint8_t> data;
    // Appends the low bytes of a value, lowest first: le(40, 4) adds 40, 0, 0, 0.
    auto le = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The calls up to the six zeros write the 40-byte header that the first field announces. For
    // size 16 the stored height is 32, because the colour rows and the mask rows are counted
    // together.
    le(40, 4), le(static_cast<std::uint32_t>(size), 4), le(static_cast<std::uint32_t>(size * 2), 4), le(1, 2);
    le(static_cast<std::uint32_t>(bits), 2);
    le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
    // All pixels share one colour, so the bottom-up order of rows needs no handling. At 24 bits a
    // row takes size * 3 bytes, 48 for size 16; rows must fill whole groups of 4 bytes, which is
    // why the size has to be a multiple of 4.
    for (int i = 0; i < size * size; ++i) {
        data.insert(data.end(), {b, g, r});
        if (bits == 32) data.push_back(255);
    }
    // The mask has one bit per pixel and its rows are padded to 32 bits: size 16 gives 4 bytes a
    // row and 64 in all. Zero bits mark the pixels as opaque.
    const int mask_row = ((size + 31) / 32) * 4;
    data.insert(data.end(), static_cast<std::size_t>(mask_row * size), 0);
    return data;
}

// Builds an icon file from a 6-byte header, a 16-byte directory entry per picture and then the
// pictures in the same order. Each entry claims 32 bits per pixel whatever its picture holds, so a
// 24-bit bitmap is told apart by its own data, not by that field.
std::vector<std::uint8_t> ico_file(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& pictures) {
    std::vector<std::uint8_t> file = {0, 0, 1, 0, static_cast<std::uint8_t>(pictures.size()), 0};
    // The pictures start right after the directory: with three of them the first lies at 6 + 16 *
    // 3 = 54, and each later one where the one before ends.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (const auto& [size, data] : pictures) {
        // A side is stored in a single byte, so 256 does not fit and is written as 0.
        const auto side = static_cast<std::uint8_t>(size >= 256 ? 0 : size);
        file.insert(file.end(), {side, side, 0, 0, 1, 0, 32, 0});
        // The length comes first and then the position, four bytes each, which completes the
        // 16-byte directory entry.
        for (std::uint32_t value : {static_cast<std::uint32_t>(data.size()), offset}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& picture : pictures) file.insert(file.end(), picture.second.begin(), picture.second.end());
    return file;
}

// value() throws if encoding fails, so a test stops there instead of going on with an empty
// picture.
std::vector<std::uint8_t> png_of(const veld::Image& image) { return veld::encode_png(image).value(); }

TEST(PackIcons, EachSizeComesFromItsOwnEntryOrTheNearestLargerOne) {
    // Each case gives the widths in file order, then pairs of a wanted size and the index expected
    // for it. With {256, 48, 16}, size 32 takes the 48 at index 1 and size 64 the 256 at index 0,
    // so the order in the file must not matter. With {24, 40}, size 48 has nothing as large and
    // falls back to the 40.
    const std::pair<std::vector<int>, std::vector<std::pair<int, std::size_t>>> cases[] = {
        {{16, 32, 256}, {{16, 0}, {32, 1}, {48, 2}, {64, 2}, {128, 2}, {256, 2}}},
        {{256, 48, 16}, {{16, 2}, {32, 1}, {48, 1}, {64, 0}, {128, 0}, {256, 0}}},
        {{16}, {{16, 0}, {256, 0}}},
        {{24, 40}, {{16, 0}, {32, 1}, {48, 1}, {256, 1}}},  // nothing larger: the largest
    };
    for (const auto& [widths, expectations] : cases) {
        for (const auto& [size, source] : expectations) {
            EXPECT_EQ(source_for_size(widths, size), source) << "size " << size;
        }
    }
}

TEST(PackIcons, BitmapAndPngEntriesBecomePngsOfEverySize) {
    // Red 16 as a bitmap, green 32 as a PNG, blue 256 as a PNG: the colour tells the source.
    const auto icon = ico_file(
        {{16, bitmap_entry(16, 255, 0, 0)}, {32, png_of(solid(32, 0, 255, 0))}, {256, png_of(solid(256, 0, 0, 255))}});
    auto icons = hicolor_icons(icon);
    ASSERT_TRUE(icons) << icons.error();
    // 16, 32 and 256 have pictures of their own. 48, 64 and 128 have none, and the nearest larger
    // one for each is the blue 256.
    const std::map<int, std::array<int, 3>> expected = {{16, {255, 0, 0}}, {32, {0, 255, 0}},  {48, {0, 0, 255}},
                                                        {64, {0, 0, 255}}, {128, {0, 0, 255}}, {256, {0, 0, 255}}};
    ASSERT_EQ(icons->size(), expected.size());
    for (const auto& [size, colour] : expected) {
        const auto& png = icons->at(size);
        ASSERT_GE(png.size(), 8u);
        // The 16 must be a PNG too, although its source is a bitmap; P is the second byte of the
        // PNG signature.
        EXPECT_EQ(png[1], 'P');
        auto decoded = veld::decode_image(png);
        ASSERT_TRUE(decoded) << size;
        EXPECT_EQ(decoded->width, size);
        EXPECT_EQ(decoded->height, size);
        // This is the byte index of the centre pixel, for size 16 (8 * 16 + 8) * 4 = 544. The
        // tolerance of 2 below leaves room for rounding when a picture is scaled.
        const std::size_t middle = (static_cast<std::size_t>(size / 2) * static_cast<std::size_t>(size) + size / 2) * 4;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(decoded->rgba[middle + c], colour[c], 2) << size;
    }
}

TEST(PackIcons, OfTwoPicturesOfOneSizeTheOneWithMoreColoursIsUsed) {
    // Both orders are tried, so that neither taking the first picture nor taking the last can
    // pass. The directory claims 32 bits for both pictures, so the choice has to rest on something
    // else, such as the bit count in the bitmap's own header.
    for (bool richer_first : {false, true}) {
        const std::pair<int, std::vector<std::uint8_t>> poor = {16, bitmap_entry(16, 255, 0, 0, 24)};
        const std::pair<int, std::vector<std::uint8_t>> rich = {16, bitmap_entry(16, 0, 255, 0, 32)};
        auto icons = hicolor_icons(richer_first ? ico_file({rich, poor}) : ico_file({poor, rich}));
        ASSERT_TRUE(icons) << icons.error();
        auto decoded = veld::decode_image(icons->at(16));
        ASSERT_TRUE(decoded);
        EXPECT_NEAR(decoded->rgba[1], 255, 2) << richer_first;  // green
        EXPECT_NEAR(decoded->rgba[0], 0, 2) << richer_first;
    }
}

TEST(ImageDecoding, AHeaderClaimingAHugePictureIsRefusedBeforeItIsAllocated) {
    // A 60000x60000 PNG, an 8000x8000 PNG (each side allowed, the area not) and a 20-byte file the
    // fuzzer found that one loader reads as a 2 GB picture. Each would be allocated in full first.
    const std::vector<std::uint8_t> huge_png = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0xea, 0x60, 0x00, 0x00, 0xea, 0x60, 0x08, 0x06, 0x00, 0x00, 0x00, 0x80, 0xd2, 0x75, 0x42, 0x00,
        0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00, 0x0a, 0x00,
        0x01, 0x7f, 0x80, 0x74, 0x5e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const std::vector<std::uint8_t> large_png = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x1f, 0x40, 0x00, 0x00, 0x1f, 0x40, 0x08, 0x06, 0x00, 0x00, 0x00, 0x06, 0xf1, 0xad, 0xf4, 0x00,
        0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00, 0x0a, 0x00,
        0x01, 0x7f, 0x80, 0x74, 0x5e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const std::vector<std::uint8_t> found_by_fuzzing = {0x00, 0x01, 0x01, 0x00, 0x01, 0x69, 0x6d, 0x61, 0x67, 0x65,
                                                        0x2f, 0x78, 0x2d, 0x74, 0x67, 0x61, 0x08, 0x00, 0x08, 0x2d};
    // The exact message matters: it shows that the stated size caused the refusal, and not some
    // other decoding error that these tiny files might also produce.
    for (const auto* data : {&huge_png, &large_png, &found_by_fuzzing}) {
        auto decoded = veld::decode_image(*data);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), "the image is too large") << data->size() << " bytes";
    }
}

TEST(PackIcons, AnIconWhosePictureLiesOutsideTheFileIsRefused) {
    auto icon = ico_file({{16, bitmap_entry(16, 1, 2, 3)}});
    // The directory still promises 40 + 1024 + 64 = 1128 bytes from position 22, which is up to
    // 1150, while the file now ends at 1140. The cut falls in the mask, so the header and all
    // colour rows are still there and the icon must be refused all the same.
    icon.resize(icon.size() - 10);
    EXPECT_FALSE(ico_entries(icon));
    EXPECT_FALSE(hicolor_icons(icon));
    // A well-formed header with a count of zero is an error as well, not an empty list.
    const std::vector<std::uint8_t> no_pictures = {0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(ico_entries(no_pictures));
}

// --- payload -----------------------------------------------------------------------------------

std::string fake_program() {
    // The smallest text that packed_program accepts: the four ELF signature bytes and, somewhere
    // after them, kPayloadMark. The signature literal is split because the E of ELF is a hex digit
    // and would be read as part of \x7f; the explicit length 4 covers both pieces.
    return std::string(
               "\x7f"
               "ELF",
               4) +
           std::string(100, 'x') + std::string(kPayloadMark) + "tail";
}

// The result is a view of the string's own bytes, so the string has to outlive it. A temporary
// passed straight into a call lives until that whole statement ends, which is enough for the
// direct uses below.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Payload payload_of(std::initializer_list<std::pair<const std::string, std::string>> records) { return {records}; }

Payload read_back(const std::string& packed) {
    // The result has two layers: the outer one fails when the trailer is malformed, the inner one
    // is empty when there is no trailer at all. Hence the double check here and the double
    // dereference below.
    auto offset = payload_offset(packed.size(), bytes_of(packed).last(kPayloadTrailerSize));
    EXPECT_TRUE(offset && *offset);
    // The payload lies between the program and the trailer. With a packed size of 1000, a trailer
    // of 20 and an offset of 700, the body would be the 280 bytes from 700 on.
    const std::string body = packed.substr(**offset, packed.size() - kPayloadTrailerSize - **offset);
    return decode_payload(bytes_of(body)).value();
}

TEST(PackPayload, TheProgramIsKeptAndThePayloadReadsBackFromTheEnd) {
    const std::string program = fake_program();
    // The records include a value with a NUL byte and an empty one; both must come back exactly,
    // so neither may be cut short or dropped.
    const Payload payload =
        payload_of({{"tarn.json", "{}"}, {"icon", std::string("\0\1\2", 3)}, {"asset:/a.html", ""}});
    auto packed = packed_program(program, payload);
    ASSERT_TRUE(packed) << packed.error();
    // The program must stay byte for byte at the front, with the payload only appended behind it.
    EXPECT_EQ(packed->substr(0, program.size()), program);
    EXPECT_EQ(read_back(*packed).records, payload.records);
}

TEST(PackPayload, PackingAPackedProgramReplacesItsPayload) {
    auto first = packed_program(fake_program(), payload_of({{"tarn.json", std::string(5000, 'a')}}));
    auto second = packed_program(*first, payload_of({{"tarn.json", "b"}}));
    ASSERT_TRUE(second);
    EXPECT_EQ(read_back(*second).records, payload_of({{"tarn.json", "b"}}).records);
    // Packing twice must give the same bytes as packing the bare program once, so nothing of the
    // first 5000-byte record may remain in the file.
    EXPECT_EQ(*second, *packed_program(fake_program(), payload_of({{"tarn.json", "b"}})));
}

TEST(PackPayload, FilesThatCannotCarryAPayloadAreRefused) {
    EXPECT_FALSE(packed_program("#!/bin/sh\n", {}));  // not a program
    EXPECT_FALSE(packed_program(std::string("\x7f"
                                            "ELF",
                                            4) +
                                    "other program",
                                {}));  // not a Tarn build
    std::string damaged = *packed_program(fake_program(), payload_of({{"a", "b"}}));
    // The trailer begins kPayloadTrailerSize bytes before the end, so this changes its first byte
    // and leaves the rest of the trailer as it was.
    damaged[damaged.size() - kPayloadTrailerSize] = '\xff';  // a length longer than the file
    EXPECT_FALSE(payload_offset(damaged.size(), bytes_of(damaged).last(kPayloadTrailerSize)));
    EXPECT_FALSE(packed_program(damaged, {}));
    // A program without a trailer carries nothing.
    const std::string plain = fake_program();
    auto none = payload_offset(plain.size(), bytes_of(plain).last(kPayloadTrailerSize));
    // A missing trailer is a success with an empty offset, unlike the damaged one above, which is
    // an error. That difference lets packed_program accept a bare program and still refuse a
    // broken one.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// --- install -----------------------------------------------------------------------------------

TEST(PackInstall, UserFoldersFollowTheBaseDirectoryRules) {
    // A null pointer stands for a variable that is not set. The two expected paths are for the
    // data and the configuration folder.
    struct Case {
        const char *home, *data, *config;
        const char *expected_data, *expected_config;
    };
    // A data or configuration folder that is unset, empty or relative falls back to its default
    // below the home folder. Accepted paths are tidied: /srv/config/ loses its last slash and
    // /srv//x/../data becomes /srv/data.
    const Case cases[] = {
        {"/home/ann", nullptr, nullptr, "/home/ann/.local/share", "/home/ann/.config"},
        {"/home/ann", "/srv/data", "/srv/config/", "/srv/data", "/srv/config"},
        {"/home/ann", "relative/data", "", "/home/ann/.local/share", "/home/ann/.config"},
        {"/home/ann/", "/srv//x/../data", nullptr, "/srv/data", "/home/ann/.config"},
    };
    for (const Case& c : cases) {
        auto places = user_places(c.home, c.data, c.config);
        ASSERT_TRUE(places) << c.home;
        EXPECT_EQ(places->data_home, c.expected_data);
        EXPECT_EQ(places->config_home, c.expected_config);
        // The program folder follows the home folder alone; it stays the same where the data
        // folder is moved to /srv/data.
        EXPECT_EQ(places->bin_home, "/home/ann/.local/bin");
    }
    // Without a usable home folder there is nothing to fall back on, so a missing or relative one
    // is an error, where a relative data folder was merely ignored.
    EXPECT_FALSE(user_places(nullptr, nullptr, nullptr));
    EXPECT_FALSE(user_places("relative", nullptr, nullptr));
    EXPECT_FALSE(user_places("/home/a\nb", nullptr, nullptr));
    // The install record has one path to a line, so a line break in a folder's name could smuggle
    // in a second entry. Such a folder is refused outright and does not fall back to the default.
    EXPECT_FALSE(user_places("/home/ann", "/data\nfile /etc/passwd", nullptr));
}

TEST(PackInstall, ARecordNamesOnlyPathsInsideTheUsersFolders) {
    const Places places{"/home/ann/.local/share", "/home/ann/.config", "/home/ann/.local/bin"};
    // A path has to lie below one of the three places, compared folder by folder:
    // /home/ann/.local/binary/app begins with the text of the bin folder but is not inside it.
    // Folder lines may also name a parent of a place, such as /home/ann/.local, as an install can
    // have created that.
    const std::pair<std::string, bool> lines[] = {
        {"file /home/ann/.local/bin/app", true},
        {"file /home/ann/.local/share/applications/x.desktop", true},
        {"file /home/ann/.config/autostart/x.desktop", true},
        {"cache /home/ann/.local/share/applications/mimeinfo.cache", true},
        {"folder /home/ann/.local", true},  // created as a parent of the bin folder
        {"folder /home/ann/.local/bin", true},
        {"file /home/ann/.local/bin", false},  // a place itself is not a file of the install
        {"file /home/ann/.bashrc", false},
        {"file /etc/passwd", false},
        {"file /home/ann/.local/bin/../../.bashrc", false},
        {"file /home/ann/.local/binary/app", false},
        {"file relative/app", false},
        {"folder /home/other", false},
        {"link /home/ann/.local/bin/app", false},
        {"file", false},
    };
    for (const auto& [line, accepted] : lines) {
        const std::string text = "tarn-install-record 1\n" + line + "\n";
        EXPECT_EQ(read_record(text, places).has_value(), accepted) << line;
    }
    // The first line must be the known header, and the last line must end with a line break; the
    // record cut off after app shows that a complete-looking path is not enough.
    EXPECT_FALSE(read_record("something else\n", places));
    EXPECT_FALSE(read_record("tarn-install-record 1\nfile /home/ann/.local/bin/app", places));  // cut short
    // A file line names what the file was when it was written; one of the first format does not.
    const std::pair<std::string, bool> file_lines[] = {
        {"file 2049 131 4096 1700000000123456789 /home/ann/.local/bin/my app", true},
        {"file 2049 131 4096 /home/ann/.local/bin/app", false},
        {"file 2049 131 -1 1 /home/ann/.local/bin/app", false},
        {"file 2049 131 4096 17x /home/ann/.local/bin/app", false},
        {"file 1 2 3 4 /etc/passwd", false},
    };
    // In this format four whole numbers stand before the path, and the path is the rest of the
    // line, so my app keeps its space. Three numbers, a negative third one or 17x refuse the
    // record. The last row has valid numbers and is refused for its path alone.
    for (const auto& [line, accepted] : file_lines) {
        EXPECT_EQ(read_record("tarn-install-record 2\n" + line + "\n", places).has_value(), accepted) << line;
    }
    // The record is chosen to strain the round trip: one path appears twice with different
    // identities, one file has no identity, and one identity has a negative last number. All of
    // them must survive in order.
    InstallRecord record{{{"/home/ann/.local/bin/app", FileIdentity{2049, 131, 4096, 1700000000123456789}},
                          {"/home/ann/.local/bin/app", FileIdentity{2049, 140, 10, -5}},
                          {"/home/ann/.local/share/applications/x.desktop", std::nullopt}},
                         {"/home/ann/.local/bin"},
                         {"/home/ann/.local/share/applications/mimeinfo.cache"}};
    auto again = read_record(record_text(record), places);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->files, record.files);
    EXPECT_EQ(again->folders, record.folders);
    EXPECT_EQ(again->caches, record.caches);
}

// Gives each test a fresh temporary home and the places derived from it, so that installs work on
// real files without touching the user's own. The tests share no state on disk, but PATH belongs
// to the whole process and has to be put back after each one.
class InstallFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tarn-install-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The null arguments keep the data and configuration folders at their defaults below this
        // home, whatever the environment of the test run says.
        places = user_places((root / "home").c_str(), nullptr, nullptr).value();
        fs::create_directories(root / "home");
        // Keep the desktop's cache tools out: what they write is not what is under test here.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The folder no-tools is not created, so a search along PATH finds no program.
        setenv("PATH", (root / "no-tools").c_str(), 1);
    }
    void TearDown() override {
        // This also covers the test that puts the real PATH back itself; setting it twice does no
        // harm.
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(root);
    }

    Package package(const std::string& identifier, const std::string& file_name) const {
        Package p;
        p.program = "program of " + identifier;
        p.file_name = file_name;
        p.identifier = identifier;
        p.product_name = "Product";
        p.version = "1.0";
        // The bytes are no real pictures, and installing must write them as they are. The 16 icon
        // is three bytes long, which a later test relies on when it overwrites that icon with
        // three others.
        p.icons = {{16, {1, 2, 3}}, {256, {4, 5, 6}}};
        return p;
    }

    // Lists everything below the home by its relative path, with a slash after folders so that a
    // file and a folder of one name differ. A set is used because the iteration order is
    // unspecified. Contents are not compared, only names.
    std::set<std::string> listing() const {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root / "home")) {
            found.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
        }
        return found;
    }

    fs::path root;
    Places places;
    std::string saved_path;
};

TEST_F(InstallFolders, UninstallLeavesTheFoldersAsTheyWereBeforeInstall) {
    // Empty home, and a home whose folders exist and hold other programs' files.
    for (bool lived_in : {false, true}) {
        // The second round uses the same home, which the first must have left empty; the
        // comparison at the end of the loop ensures that.
        if (lived_in) {
            fs::create_directories(places.bin_home);
            fs::create_directories(places.data_home / "applications");
            fs::create_directories(places.config_home / "autostart");
            std::ofstream(places.bin_home / "other") << "x";
            std::ofstream(places.data_home / "applications" / "other.desktop") << "x";
        }
        const auto before = listing();
        // The true asks for a start at login, which is why an autostart entry is expected below.
        auto installed = install_package(package("com.example.site", "site"), places, {true});
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_TRUE(fs::exists(places.bin_home / "site"));
        EXPECT_TRUE(fs::exists(places.data_home / "applications/com.example.site.desktop"));
        EXPECT_TRUE(fs::exists(places.data_home / "icons/hicolor/16x16/apps/com.example.site.png"));
        EXPECT_TRUE(fs::exists(places.config_home / "autostart/com.example.site.desktop"));
        EXPECT_EQ(fs::status(places.bin_home / "site").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        EXPECT_EQ(read_file(places.bin_home / "site").value(), "program of com.example.site");
        auto removed = uninstall_package("com.example.site", places);
        ASSERT_TRUE(removed) << removed.error();
        // This checks both directions: folders created by the install must be gone, and folders or
        // files that were there before must still be there.
        EXPECT_EQ(listing(), before) << "lived in: " << lived_in;
    }
    EXPECT_FALSE(uninstall_package("com.example.site", places));  // nothing left to remove
}

TEST_F(InstallFolders, InstallingAgainReplacesTheEarlierInstall) {
    // The first install differs in file name, icons and autostart, so each of these leaves
    // something behind that the second has to clear away.
    ASSERT_TRUE(install_package(package("com.example.site", "site-old"), places, {true}));
    auto second = package("com.example.site", "site-new");
    second.program = "newer";
    second.icons = {{32, {7}}};
    ASSERT_TRUE(install_package(second, places, {false}));
    EXPECT_FALSE(fs::exists(places.bin_home / "site-old"));
    EXPECT_FALSE(fs::exists(places.config_home / "autostart"));  // created by the first install, now empty
    EXPECT_FALSE(fs::exists(places.data_home / "icons/hicolor/16x16"));
    EXPECT_EQ(read_file(places.bin_home / "site-new").value(), "newer");
    const std::string entry = read_file(places.data_home / "applications/com.example.site.desktop").value();
    // The temporary path holds no character that needs quoting, so the plain path can be searched
    // for after Exec=.
    EXPECT_NE(entry.find("Exec=" + (places.bin_home / "site-new").string() + "\n"), std::string::npos);
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    // The home must be empty after a single uninstall, so folders that the first install created
    // have to be removed along with those of the second.
    EXPECT_TRUE(fs::is_empty(root / "home"));
}

TEST_F(InstallFolders, FilesOfOthersAreNeverOverwrittenOrRemoved) {
    fs::create_directories(places.bin_home);
    std::ofstream(places.bin_home / "site") << "someone else's";
    auto refused = install_package(package("com.example.site", "site"), places, {});
    ASSERT_FALSE(refused);
    // The message must name the file in the way, and the next check confirms that the refusal came
    // before anything was written to it.
    EXPECT_NE(refused.error().find("site exists"), std::string::npos);
    EXPECT_EQ(read_file(places.bin_home / "site").value(), "someone else's");

    // Another site installed under another name stays when this one goes.
    ASSERT_TRUE(install_package(package("com.example.other", "other"), places, {}));
    ASSERT_TRUE(install_package(package("com.example.site", "site2"), places, {}));
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    EXPECT_TRUE(fs::exists(places.bin_home / "other"));
    EXPECT_TRUE(fs::exists(places.data_home / "applications/com.example.other.desktop"));
    // Both installs use the same icon folders, so removing one may delete its own icon but not the
    // folder that still holds the other's.
    EXPECT_TRUE(fs::exists(places.data_home / "icons/hicolor/256x256/apps/com.example.other.png"));
    EXPECT_FALSE(fs::exists(places.bin_home / "site2"));
}

TEST_F(InstallFolders, FilesChangedSinceTheInstallAreLeftToTheirOwner) {
    ASSERT_TRUE(install_package(package("com.example.site", "site"), places, {}));
    const fs::path program = places.bin_home / "site";
    const fs::path entry = places.data_home / "applications/com.example.site.desktop";
    const fs::path small_icon = places.data_home / "icons/hicolor/16x16/apps/com.example.site.png";
    // The user's own program in its place, the entry edited where it is, an icon rewritten with
    // as many bytes.
    fs::remove(program);
    std::ofstream(program) << "the user's own";
    // Appending keeps the same file and makes it longer, so a check that merely asks whether the
    // file was replaced would miss this edit.
    std::ofstream(entry, std::ios::app) << "NoDisplay=true\n";
    std::ofstream(small_icon) << "abc";
    // The rewritten icon has the same length, three bytes, and is still the same file, so its
    // modification time is all that gives it away. Two seconds are added so that the time differs
    // even where the clock is coarse.
    fs::last_write_time(small_icon, fs::last_write_time(small_icon) + std::chrono::seconds(2));

    // The program would be written to the very path that the user's file now occupies, so
    // installing again must fail and name that path.
    auto again = install_package(package("com.example.site", "site"), places, {});
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find(program.string()), std::string::npos) << again.error();
    EXPECT_EQ(read_file(program).value(), "the user's own");

    // Uninstalling succeeds all the same: it skips the three changed files, removes the untouched
    // 256 icon and deletes the record, after which the skipped files are simply the user's.
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    EXPECT_EQ(read_file(program).value(), "the user's own");
    EXPECT_NE(read_file(entry).value().find("NoDisplay=true"), std::string::npos);
    EXPECT_EQ(read_file(small_icon).value(), "abc");
    EXPECT_FALSE(fs::exists(places.data_home / "icons/hicolor/256x256/apps/com.example.site.png"));
    EXPECT_FALSE(fs::exists(record_path(places, "com.example.site")));
}

TEST_F(InstallFolders, AFileLeftBehindByANewerInstallIsRemovedOnlyWhileItIsTheOneWritten) {
    ASSERT_TRUE(install_package(package("com.example.site", "site-old"), places, {}));
    fs::remove(places.bin_home / "site-old");
    std::ofstream(places.bin_home / "site-old") << "the user's own";
    // The new program has another name, so nothing stands in its way and the install goes through.
    // The old path no longer holds the file that was written there and must be left alone.
    ASSERT_TRUE(install_package(package("com.example.site", "site-new"), places, {}));
    EXPECT_EQ(read_file(places.bin_home / "site-old").value(), "the user's own");
    // The later uninstall has to judge site-old again and come to the same result, while site-new,
    // unchanged since its install, goes.
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    EXPECT_EQ(read_file(places.bin_home / "site-old").value(), "the user's own");
    EXPECT_FALSE(fs::exists(places.bin_home / "site-new"));
}

TEST_F(InstallFolders, ARecordOfTheFirstFormatIsReadAndItsFilesJudgedByTheirTimes) {
    ASSERT_TRUE(install_package(package("com.example.site", "site"), places, {}));
    const fs::path program = places.bin_home / "site";
    const fs::path entry = places.data_home / "applications/com.example.site.desktop";
    const fs::path record = record_path(places, "com.example.site");
    // Such a record names its files only, and was written after them.
    std::ofstream(record, std::ios::trunc)
        << "tarn-install-record 1\nfile " << program.string() << "\nfile " << entry.string() << "\n";
    // Times are set relative to the record's own, so the result does not depend on how fast the
    // test runs. The entry stays 5 seconds older than the record and counts as installed; the
    // program ends up 60 seconds newer and counts as replaced.
    fs::last_write_time(program, fs::last_write_time(record) - std::chrono::seconds(5));
    fs::last_write_time(entry, fs::last_write_time(record) - std::chrono::seconds(5));
    // The program was replaced after the install.
    fs::last_write_time(program, fs::last_write_time(record) + std::chrono::seconds(60));
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    EXPECT_TRUE(fs::exists(program));
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(InstallFolders, TheDesktopsCachesAreRebuiltNotRemoved) {
    // The fixture has hidden all programs, so the real PATH must be back before the tool is looked
    // up and before the install that should run it.
    setenv("PATH", saved_path.c_str(), 1);
    if (!find_in_path("update-desktop-database")) GTEST_SKIP() << "update-desktop-database is not installed";
    const fs::path applications = places.data_home / "applications";
    const fs::path cache = applications / "mimeinfo.cache";

    // Into an empty home and out again: the cache the install brought describes nothing then.
    const auto before = listing();
    ASSERT_TRUE(install_package(package("com.example.site", "site"), places, {}));
    ASSERT_TRUE(fs::exists(cache));
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    EXPECT_EQ(listing(), before);

    // Another program's entry joins the cache after the install; it stays in it.
    ASSERT_TRUE(install_package(package("com.example.site", "site"), places, {}));
    // The cache maps file types to entries, so this entry needs a MimeType line to appear in it at
    // all.
    std::ofstream(applications / "other.desktop")
        << "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=application/x-other;\n";
    // Running the tool here rewrites the cache after the install, as another program's installer
    // would. The uninstall must therefore not expect the cache to be unchanged.
    ASSERT_TRUE(run_program({"update-desktop-database", "-q", applications.string()}));
    ASSERT_TRUE(uninstall_package("com.example.site", places));
    // The entry of the other program must still be listed, which would fail if the uninstall
    // deleted the cache or left it unbuilt.
    EXPECT_NE(read_file(cache).value_or("").find("application/x-other=other.desktop"), std::string::npos);
}

TEST_F(InstallFolders, ADamagedRecordRemovesNothing) {
    ASSERT_TRUE(install_package(package("com.example.site", "site"), places, {}));
    fs::create_directories(root / "outside");
    std::ofstream(root / "outside" / "precious") << "x";
    // The appended path lies beside the home and so outside all three places. One such line makes
    // the whole record unusable: even the program named correctly further up must stay, as the
    // last check shows.
    std::ofstream(record_path(places, "com.example.site"), std::ios::app)
        << "file " << (root / "outside" / "precious").string() << "\n";
    EXPECT_FALSE(uninstall_package("com.example.site", places));
    EXPECT_TRUE(fs::exists(root / "outside" / "precious"));
    EXPECT_TRUE(fs::exists(places.bin_home / "site"));
}

// --- Debian package ----------------------------------------------------------------------------

TEST(PackDeb, TheProgramsArchitectureAndLibrariesAreReadFromItsElfHeaders) {
    // On Linux this path leads to the running test program, a real ELF file whose architecture and
    // libraries are known from how the test was built.
    auto self = read_file("/proc/self/exe");
    ASSERT_TRUE(self);
    auto facts = read_elf(bytes_of(*self));
    ASSERT_TRUE(facts) << facts.error();
#if defined(__x86_64__)
    EXPECT_EQ(facts->architecture, "amd64");
#elif defined(__aarch64__)
    EXPECT_EQ(facts->architecture, "arm64");
#endif
    const std::set<std::string> needed(facts->needed.begin(), facts->needed.end());
    EXPECT_TRUE(needed.count("libc.so.6"));
    EXPECT_TRUE(needed.count("libstdc++.so.6"));
    EXPECT_FALSE(read_elf(bytes_of("#!/bin/sh\necho not a program\n")));
    std::string cut = self->substr(0, 64);
    EXPECT_FALSE(read_elf(bytes_of(cut)));  // its headers lie past the end
}

TEST(PackDeb, LibrariesMapToThePackagesOfTheProgramsArchitecture) {
    // libc.so.6 is listed three times, and only the amd64 package may be chosen. The diversion
    // line names no package and has to be skipped, and the last line shows that one file can
    // belong to two packages.
    const std::string output =
        "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6\n"
        "libc6-i386: /usr/lib32/libc.so.6\n"
        "libc6:i386: /lib/i386-linux-gnu/libc.so.6\n"
        "diversion by foo from: /usr/lib/x86_64-linux-gnu/libgtk-3.so.0\n"
        "libgtk-3-0:amd64: /usr/lib/x86_64-linux-gnu/libgtk-3.so.0\n"
        "libfoo1, libfoo-compat: /usr/lib/libfoo.so.1\n";
    auto packages = providing_packages(output, {"libc.so.6", "libgtk-3.so.0", "libfoo.so.1"}, "amd64");
    ASSERT_TRUE(packages) << packages.error();
    // The names come back sorted, without their architecture suffix, and both owners of
    // libfoo.so.1 are included.
    EXPECT_EQ(*packages, (std::vector<std::string>{"libc6", "libfoo-compat", "libfoo1", "libgtk-3-0"}));
    // A single library without a package fails the whole lookup, even though libc.so.6 is found,
    // and the error names the library so that the gap can be traced.
    auto missing = providing_packages(output, {"libc.so.6", "libwebkit2gtk-4.1.so.0"}, "amd64");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("libwebkit2gtk-4.1.so.0"), std::string::npos);
}

TEST(PackDeb, ControlFieldsAreOneLineEach) {
    ControlFields fields{"com.example.site",
                         "1.2.3",
                         "amd64",
                         "Site <nobody@localhost>",
                         {"libc6", "libgtk-3-0"},
                         1700,
                         "Site as a desktop application",
                         "Opens https://example.com/ in a window of its own."};
    // The whole text is compared, so the order of fields counts too. The long description follows
    // on a line that starts with a space, which marks it as a continuation of the Description
    // field.
    EXPECT_EQ(control_text(fields),
              "Package: com.example.site\nVersion: 1.2.3\nArchitecture: amd64\nMaintainer: Site <nobody@localhost>\n"
              "Installed-Size: 1700\nDepends: libc6, libgtk-3-0\nSection: web\nPriority: optional\n"
              "Description: Site as a desktop application\n Opens https://example.com/ in a window of its own.\n");
}

// --- site check --------------------------------------------------------------------------------

TEST(PackCheck, OnlyAnotherOriginIsWarnedAbout) {
    // An origin is scheme, host and port, so a different path does not count, and :443 equals no
    // port at all for https. The www host, the change from http to https and port 8443 each make
    // another origin.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"https://example.com/", "https://example.com/home", false},
        {"https://example.com/", "https://example.com:443/x", false},
        {"https://example.com/", "https://www.example.com/", true},
        {"http://example.com/", "https://example.com/", true},
        {"https://example.com/", "https://example.com:8443/", true},
    };
    for (const auto& [configured, final_address, warned] : cases) {
        auto warning = origin_warning(*parse_url(configured), *parse_url(final_address));
        EXPECT_EQ(warning.has_value(), warned) << final_address;
        if (warning) {
            // The warning has to name the origin that was reached, so that the reader can see
            // where the configured address led.
            EXPECT_NE(warning->find(parse_url(final_address)->origin()), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tarn::packaging
