/*
 * Reads the headers of a Windows program into file offsets and a section list, then edits the
 * program, held as a byte string, through those offsets. read_pe_image makes the bounds checks
 * that the other functions rely on, so a PeImage has to come from it and belong to the same bytes.
 * The editing functions change the file but leave the PeImage as it was; once a section is dropped
 * or appended, the file must be read again before its sections are edited further. update_checksum
 * covers the whole file and therefore goes last.
 */
#include "packaging/pe_image.hpp"

#include <algorithm>
#include <limits>

#include "packaging/little_endian.hpp"

namespace tarn::packaging {
namespace {

constexpr std::size_t kSectionHeader = 40;
constexpr std::size_t kMaxSections = 96;  // the most the loader accepts
constexpr std::size_t kResourceDirectory = 2;
constexpr std::uint16_t kPe32 = 0x10b;
constexpr std::uint16_t kPe32Plus = 0x20b;
constexpr std::uint32_t kInitializedReadOnlyData = 0x00000040 | 0x40000000;

// The view borrows the string's memory, so it must not be used after the string is resized.
std::span<const std::uint8_t> as_bytes(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// Rounds up to a multiple: 0x1234 with alignment 0x200 gives 0x1400. The sum is 64-bit so that
// values near 4 GiB do not wrap; the alignment must not be 0.
std::uint64_t align_up(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The loader maps a section's virtual size, or its file data's size where the former is 0.
std::uint32_t mapped_size(const PeSection& section) {
    return section.virtual_size ? section.virtual_size : section.raw_size;
}

// Clearing the lowest set bit leaves nothing of a power of two: 0x1000 & 0xfff is 0, but 0x1800 &
// 0x17ff is 0x1000.
bool power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Where the first section's file data starts: section headers cannot grow past it.
std::uint64_t first_section_data(const PeImage& image) {
    std::uint64_t first = image.size_of_headers;
    for (const auto& section : image.sections) {
        // A section without file data may have an offset of 0, which would wrongly leave no space
        // for headers.
        if (section.raw_size != 0) first = std::min<std::uint64_t>(first, section.raw_offset);
    }
    return first;
}

// `end_rva` is a lower bound for the end of the image: 0 when the listed sections say it all, or
// the end of a new section that `image` does not list yet.
std::uint32_t size_of_image(const PeImage& image, std::uint64_t end_rva) {
    for (const auto& section : image.sections) {
        end_rva = std::max<std::uint64_t>(end_rva, std::uint64_t{section.virtual_address} + mapped_size(section));
    }
    return static_cast<std::uint32_t>(
        align_up(std::max<std::uint64_t>(end_rva, image.size_of_headers), image.section_alignment));
}

}  // namespace

// Comparing before subtracting keeps the unsigned difference from wrapping. A section at 0x1000
// with size 0x234 holds 0x1233 but not 0x1234. The pointer is into `sections` and lasts only as
// long as that vector is unchanged.
const PeSection* PeImage::section_at(std::uint32_t rva) const {
    for (const auto& section : sections) {
        const std::uint32_t extent = mapped_size(section);
        if (rva >= section.virtual_address && rva - section.virtual_address < extent) return &section;
    }
    return nullptr;
}

// Takes the highest end, so the sections need not be in address order. With the last one at
// 0x3000, a size of 0x1234 and alignment 0x1000, the answer is 0x5000.
std::uint32_t PeImage::next_section_rva() const {
    std::uint64_t end = size_of_headers;
    for (const auto& section : sections) {
        end = std::max<std::uint64_t>(end, std::uint64_t{section.virtual_address} + mapped_size(section));
    }
    return static_cast<std::uint32_t>(align_up(end, section_alignment));
}

veld::Result<PeImage> read_pe_image(std::span<const std::uint8_t> file) {
    // The offset of the PE header is the last field of the 64-byte MZ header, hence the smallest
    // size accepted.
    if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z')
        return veld::error("the program is not a Windows program (no MZ header)");
    const std::uint32_t pe_header = read_le(file, 0x3c, 4);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header. Subtracting from the file
    // size, once the offset is known to be within it, cannot wrap.
    if (pe_header > file.size() || file.size() - pe_header < 24 ||
        read_le(file, pe_header, 4) != 0x00004550) {  // "PE\0\0"
        return veld::error("the program is not a Windows program (no PE header)");
    }
    const std::size_t coff = pe_header + 4;
    const std::size_t section_count = read_le(file, coff + 2, 2);
    const std::size_t optional_size = read_le(file, coff + 16, 2);
    PeImage image;
    image.optional_header = coff + 20;
    if (file.size() - image.optional_header < optional_size || optional_size < 2) {
        return veld::error("the program's headers are truncated");
    }
    const std::uint16_t magic = static_cast<std::uint16_t>(read_le(file, image.optional_header, 2));
    if (magic != kPe32 && magic != kPe32Plus) return veld::error("the program's optional header is of no known kind");
    // PE32+ has wider address fields, so its directories start 16 bytes later than those of PE32.
    // The number of directories is the field just before them.
    image.data_directories = image.optional_header + (magic == kPe32Plus ? 112 : 96);
    const std::size_t directory_count_at = image.data_directories - 4;
    // Entries 0 to 2 take 24 bytes. Requiring them inside the optional header also puts the fixed
    // fields read and written below, up to offset 68, within the file.
    if (image.data_directories + 8 * (kResourceDirectory + 1) > image.optional_header + optional_size ||
        read_le(file, directory_count_at, 4) <= kResourceDirectory) {
        return veld::error("the program's headers have no resource directory entry");
    }
    image.section_alignment = read_le(file, image.optional_header + 32, 4);
    image.file_alignment = read_le(file, image.optional_header + 36, 4);
    image.size_of_headers = read_le(file, image.optional_header + 60, 4);
    // Ruling out 0 here is what lets align_up divide by these values later.
    if (!power_of_two(image.section_alignment) || !power_of_two(image.file_alignment) ||
        image.file_alignment > image.section_alignment || image.file_alignment > 0x10000) {
        return veld::error("the program's section alignment is not one the loader accepts");
    }
    image.resource_rva = read_le(file, image.data_directories + 8 * kResourceDirectory, 4);
    image.resource_size = read_le(file, image.data_directories + 8 * kResourceDirectory + 4, 4);

    // The table starts where the stated size of the optional header ends, whatever the number of
    // directories.
    image.section_table = image.optional_header + optional_size;
    if (section_count > kMaxSections || file.size() - image.section_table < kSectionHeader * section_count ||
        image.section_table + kSectionHeader * section_count > image.size_of_headers) {
        return veld::error("the program's section table is truncated");
    }
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = image.section_table + kSectionHeader * i;
        PeSection section;
        // A name of the full 8 characters has no terminating zero, so the loop needs both
        // conditions.
        for (std::size_t c = 0; c < 8 && file[at + c]; ++c) section.name.push_back(static_cast<char>(file[at + c]));
        section.virtual_size = read_le(file, at + 8, 4);
        section.virtual_address = read_le(file, at + 12, 4);
        section.raw_size = read_le(file, at + 16, 4);
        section.raw_offset = read_le(file, at + 20, 4);
        section.characteristics = read_le(file, at + 36, 4);
        if (section.raw_size != 0 &&
            (section.raw_offset > file.size() || file.size() - section.raw_offset < section.raw_size)) {
            return veld::error("the program is truncated: section " + std::to_string(i + 1) + " lies past its end");
        }
        image.sections.push_back(std::move(section));
    }
    return image;
}

std::span<const std::uint8_t> bytes_from_rva(std::span<const std::uint8_t> file, const PeImage& image,
                                             std::uint32_t rva) {
    const PeSection* section = image.section_at(rva);
    if (!section) return {};
    // File data is often padded past the virtual size, and may also be shorter than it. With 0x400
    // bytes in the file, a virtual size of 0x234 and `rva` 0x10 into the section, 0x224 bytes are
    // returned.
    const std::uint32_t into = rva - section->virtual_address;
    const std::uint32_t present = std::min(section->raw_size, mapped_size(*section));
    if (into >= present) return {};
    return file.subspan(section->raw_offset + into, present - into);
}

// There must be at least one section. Its header is zeroed because append_resource_section accepts
// only an empty slot.
void drop_last_section(std::string& file, const PeImage& image) {
    const PeSection& last = image.sections.back();
    const std::size_t header = image.section_table + kSectionHeader * (image.sections.size() - 1);
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(header), kSectionHeader, '\0');
    // The section count is at offset 2 of the 20-byte COFF header, thus 18 bytes before the
    // optional header.
    write_le(file, image.optional_header - 18, static_cast<std::uint32_t>(image.sections.size() - 1), 2);
    PeImage rest = image;
    rest.sections.pop_back();
    write_le(file, image.optional_header + 56, size_of_image(rest, 0), 4);
    const std::uint32_t initialized = read_le(as_bytes(file), image.optional_header + 8, 4);
    // The subtraction is capped so that a header stating too small a total ends at 0 instead of
    // wrapping.
    write_le(file, image.optional_header + 8, initialized - std::min(initialized, last.raw_size), 4);
    if (last.raw_size != 0) file.resize(last.raw_offset);
}

void rename_section(std::string& file, const PeImage& image, std::size_t index, std::string_view name) {
    const std::size_t header = image.section_table + kSectionHeader * index;
    // Filling the rest with zeros removes what is left of a longer old name.
    for (std::size_t i = 0; i < 8; ++i) file[header + i] = i < name.size() ? name[i] : '\0';
}

// The checks all come before the first write, so an error leaves the file unchanged.
veld::Result<void> append_resource_section(std::string& file, const PeImage& image, std::string_view content) {
    const std::size_t header = image.section_table + kSectionHeader * image.sections.size();
    if (image.sections.size() + 1 > kMaxSections || header + kSectionHeader > first_section_data(image) ||
        header + kSectionHeader > file.size()) {
        return veld::error("the program's headers have no room for one more section header");
    }
    // Other data, such as a bound import table, can lie between the section table and the first
    // section; a slot that is not all zeros may belong to it.
    if (std::any_of(file.begin() + static_cast<std::ptrdiff_t>(header),
                    file.begin() + static_cast<std::ptrdiff_t>(header + kSectionHeader), [](char c) { return c; })) {
        return veld::error("the program's headers have no room for one more section header (the space is in use)");
    }
    const std::uint64_t rva = image.next_section_rva();
    const std::uint64_t raw_offset = align_up(file.size(), image.file_alignment);
    const std::uint64_t raw_size = align_up(content.size(), image.file_alignment);
    const std::uint64_t end_rva = rva + align_up(content.size(), image.section_alignment);
    if (end_rva > std::numeric_limits<std::uint32_t>::max() ||
        raw_offset + raw_size > std::numeric_limits<std::uint32_t>::max()) {
        return veld::error("the program is too large for one more section");
    }

    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::copy(name, name + 8, file.begin() + static_cast<std::ptrdiff_t>(header));
    // The virtual size is the exact length, the file size the padded one: 0x1234 bytes of content
    // with file alignment 0x200 take 0x1400 in the file.
    write_le(file, header + 8, static_cast<std::uint32_t>(content.size()), 4);
    write_le(file, header + 12, static_cast<std::uint32_t>(rva), 4);
    write_le(file, header + 16, static_cast<std::uint32_t>(raw_size), 4);
    write_le(file, header + 20, static_cast<std::uint32_t>(raw_offset), 4);
    write_le(file, header + 36, kInitializedReadOnlyData, 4);
    write_le(file, image.optional_header - 18, static_cast<std::uint32_t>(image.sections.size() + 1), 2);
    // `image` does not list the new section, so its end is passed in.
    write_le(file, image.optional_header + 56, size_of_image(image, end_rva), 4);
    write_le(file, image.optional_header + 8,
             read_le(as_bytes(file), image.optional_header + 8, 4) + static_cast<std::uint32_t>(raw_size), 4);
    write_le(file, image.data_directories + 8 * kResourceDirectory, static_cast<std::uint32_t>(rva), 4);
    write_le(file, image.data_directories + 8 * kResourceDirectory + 4, static_cast<std::uint32_t>(content.size()), 4);

    // The first resize fills the gap up to the aligned start, the second pads the content to its
    // size in the file.
    file.resize(raw_offset, '\0');
    file.append(content);
    file.resize(raw_offset + raw_size, '\0');
    return {};
}

void update_checksum(std::string& file, const PeImage& image) {
    const std::size_t field = image.optional_header + 64;
    // The field is not part of its own sum, so it counts as 0 while the file is summed.
    write_le(file, field, 0, 4);
    const auto bytes = as_bytes(file);
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        // Adds 16-bit words and folds each carry back in; an odd last byte counts as a word with a
        // zero high byte. For the bytes ff ff 02 00 the sum 0x10001 folds to 2, and adding the
        // length 4 gives 6.
        sum += at + 1 < bytes.size() ? read_le(bytes, at, 2) : bytes[at];
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    write_le(file, field, static_cast<std::uint32_t>(sum + bytes.size()), 4);
}

}  // namespace tarn::packaging
