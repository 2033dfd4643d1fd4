/*
 * Writes site data behind a program's bytes and reads it back. Packing drops any earlier payload,
 * then appends the encoded records, their total length and the mark. Reading goes the other way:
 * the fixed-size trailer at the end of the file gives the length, the length gives the offset, and
 * the bytes between are decoded into records. Packing and reading share the offset calculation, so
 * both agree on where a payload starts.
 */
#include "util/payload.hpp"

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "veld/files.hpp"

namespace tarn {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Starts at the highest byte and shifts down to the lowest: the bytes 2c 01 00 00 give 0x12c,
// which is 300. The caller makes sure that `size` bytes exist from `at` on.
std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool read_at(std::ifstream& file, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
    return file && static_cast<std::size_t>(file.gcount()) == size;
}

std::expected<Payload, std::string> read_own_payload() {
    auto program = veld::executable_path();
    if (!program) return std::unexpected("the program cannot read its own file: " + program.error());
    // Opened at the end, so that the first tellg gives the file size.
    std::ifstream file(*program, std::ios::binary | std::ios::ate);
    if (!file) return std::unexpected("the program cannot read its own file: " + veld::utf8_from_path(*program));
    const auto size = static_cast<std::uint64_t>(file.tellg());
    if (size < kPayloadTrailerSize) return Payload{};
    std::uint8_t trailer[kPayloadTrailerSize];
    if (!read_at(file, trailer, sizeof trailer, size - kPayloadTrailerSize)) {
        return std::unexpected("the program cannot read its own file");
    }
    auto offset = payload_offset(size, trailer);
    if (!offset) return std::unexpected(offset.error());
    // This tests whether there is an offset, not whether it is zero. A file without the mark gives
    // an empty payload, not an error.
    if (!*offset) return Payload{};
    std::vector<std::uint8_t> bytes(size - kPayloadTrailerSize - **offset);
    if (!read_at(file, bytes.data(), bytes.size(), **offset))
        return std::unexpected("the embedded site data is truncated");
    return decode_payload(bytes);
}

}  // namespace

// Each record is a length and the name, then a length and the data, with 4 bytes per length. A
// record "icon" holding "ab" takes 4 + 4 + 4 + 2 = 14 bytes.
std::string encode_payload(const Payload& payload) {
    std::string out;
    for (const auto& [name, data] : payload.records) {
        put_u32(out, static_cast<std::uint32_t>(name.size()));
        out += name;
        put_u32(out, static_cast<std::uint32_t>(data.size()));
        out += data;
    }
    return out;
}

std::expected<Payload, std::string> decode_payload(std::span<const std::uint8_t> bytes) {
    Payload payload;
    std::size_t at = 0;
    auto take = [&](std::string& into) -> bool {
        // `at` never passes the end, so the subtraction cannot wrap. Comparing the rest with the
        // length, instead of adding the length to `at`, keeps a huge length from overflowing.
        if (bytes.size() - at < 4) return false;
        const auto length = static_cast<std::size_t>(get_le(bytes, at, 4));
        at += 4;
        if (bytes.size() - at < length) return false;
        into.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return true;
    };
    while (at < bytes.size()) {
        std::string name, data;
        if (!take(name) || !take(data)) return std::unexpected("the embedded site data is truncated");
        // When a name occurs twice, emplace keeps the first record.
        payload.records.emplace(std::move(name), std::move(data));
    }
    return payload;
}

std::expected<std::optional<std::uint64_t>, std::string> payload_offset(std::uint64_t file_size,
                                                                        std::span<const std::uint8_t> trailer) {
    if (file_size < kPayloadTrailerSize || trailer.size() != kPayloadTrailerSize) return std::nullopt;
    if (std::memcmp(trailer.data() + 8, kPayloadMark.data(), kPayloadMark.size()) != 0) return std::nullopt;
    const std::uint64_t length = get_le(trailer, 0, 8);
    // Must come before the subtraction below, which would wrap for a length larger than the file.
    // With a 25-byte trailer, a file of 1039 bytes and a length of 14 give the offset 1000; a
    // length of 1015 is an error.
    if (length > file_size - kPayloadTrailerSize) return std::unexpected("the embedded site data is corrupt");
    return file_size - kPayloadTrailerSize - length;
}

std::expected<std::string, std::string> packed_program(std::string program, const Payload& payload) {
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    if (program.size() < 4 || program.compare(0, 4,
                                              "\x7f"
                                              "ELF") != 0) {
        return std::unexpected("the program is not an executable file");
    }
    // The old payload goes before the search for the mark below; otherwise the mark in its trailer
    // would satisfy that search whatever the program itself contains.
    if (program.size() >= kPayloadTrailerSize) {
        auto offset = payload_offset(program.size(), as_bytes(program).last(kPayloadTrailerSize));
        if (!offset) return std::unexpected("the program's " + offset.error());
        if (*offset) program.resize(**offset);
    }
    // Only a build of Tarn reads a payload back: it carries the trailer's mark in its own code.
    if (program.find(kPayloadMark) == std::string::npos) {
        return std::unexpected("the program does not read packaged site data: is it a Tarn build?");
    }
    const std::string encoded = encode_payload(payload);
    program += encoded;
    const std::uint64_t length = encoded.size();
    for (int shift = 0; shift < 64; shift += 8) program.push_back(static_cast<char>((length >> shift) & 0xff));
    program += kPayloadMark;
    return program;
}

// The static is initialised on the first call, even with several threads calling. A failure is
// kept too, so later calls return the same error without reading the file again.
std::expected<Payload, std::string> embedded_payload() {
    static const std::expected<Payload, std::string> payload = read_own_payload();
    return payload;
}

}  // namespace tarn
