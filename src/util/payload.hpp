#pragma once
// The per-site texts fixed at packaging time. The packaging tool appends them to a copy of the
// built program, after the last byte the loader reads, and ends the file with a trailer that says
// how long they are; the running program reads them back from its own file. Packaging never
// recompiles anything, and the program carries no room reserved for them.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarn {

// The trailer: the payload's length (64-bit little-endian), then this mark.
inline constexpr std::string_view kPayloadMark{"\x7fTARN-SITE-DATA\x01\x02", 17};
inline constexpr std::size_t kPayloadTrailerSize = 8 + kPayloadMark.size();

// Record names inside the payload.
inline constexpr const char* kPayloadTarnConfig = "tarn.json";
inline constexpr const char* kPayloadIdentity = "veld.conf.json";
inline constexpr const char* kPayloadIcon = "icon";
inline constexpr const char* kPayloadAssetPrefix = "asset:";

struct Payload {
    std::map<std::string, std::string> records;

    const std::string* find(const std::string& name) const {
        auto it = records.find(name);
        return it == records.end() ? nullptr : &it->second;
    }
};

std::string encode_payload(const Payload& payload);
std::expected<Payload, std::string> decode_payload(std::span<const std::uint8_t> bytes);

// The program file with `payload` after it. A program that carries a payload already gets the new
// one in its place. The error says why the file cannot be packaged.
std::expected<std::string, std::string> packed_program(std::string program, const Payload& payload);

// Where the payload lies in a program file of `file_size` bytes whose last bytes are `trailer`:
// its offset, or nothing when the file carries none. An error for a trailer that does not fit.
std::expected<std::optional<std::uint64_t>, std::string> payload_offset(std::uint64_t file_size,
                                                                        std::span<const std::uint8_t> trailer);

// The payload of the running program (empty when the program was never packaged). Read once.
std::expected<Payload, std::string> embedded_payload();

}  // namespace tarn
