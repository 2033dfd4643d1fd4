#pragma once
// The layout of a Windows program file (PE32 or PE32+) as far as the packer changes it: its
// section table and its resource directory. The file is the packager's input: every offset read
// from it is checked against its size before it is used.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veld/result.hpp"

namespace tarn::packaging {

struct PeSection {
    std::string name;
    std::uint32_t virtual_size = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
    std::uint32_t characteristics = 0;
};

struct PeImage {
    std::size_t optional_header = 0;  // file offset of the optional header
    std::size_t section_table = 0;    // file offset of the first section header
    std::size_t data_directories = 0;
    std::uint32_t section_alignment = 0;
    std::uint32_t file_alignment = 0;
    std::uint32_t size_of_headers = 0;
    std::uint32_t resource_rva = 0;
    std::uint32_t resource_size = 0;
    std::vector<PeSection> sections;

    // The section holding `rva`, if any.
    const PeSection* section_at(std::uint32_t rva) const;
    // The address where a section appended after the others starts.
    std::uint32_t next_section_rva() const;
};

veld::Result<PeImage> read_pe_image(std::span<const std::uint8_t> file);

// The file's bytes the loader maps from `rva` to the end of that section's file data; empty when
// `rva` lies in no section's file data.
std::span<const std::uint8_t> bytes_from_rva(std::span<const std::uint8_t> file, const PeImage& image,
                                             std::uint32_t rva);

// Removes the last section, whose file data must end the file; the file is cut where it began.
void drop_last_section(std::string& file, const PeImage& image);

// Gives section `index` a name of at most 8 characters.
void rename_section(std::string& file, const PeImage& image, std::size_t index, std::string_view name);

// Appends a section of initialised, read-only data holding `content` at image.next_section_rva(),
// after the file's last byte, and makes it the resource directory. An error when the headers have
// no room for one more section header.
veld::Result<void> append_resource_section(std::string& file, const PeImage& image, std::string_view content);

// Writes the optional header's checksum of the whole file as it now is.
void update_checksum(std::string& file, const PeImage& image);

}  // namespace tarn::packaging
