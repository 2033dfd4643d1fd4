#pragma once
// The per-site texts fixed at packaging time. The built program reserves a data block that the
// packaging tool rewrites in a copy of the executable, so packaging never recompiles anything.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>

// Marks the start of the reserved block; it must occur exactly once in the program file.
#define TARN_PAYLOAD_MARKER "\x7fTARN-PACKAGED-SITE-BLOCK-v1\x01\x02"

namespace tarn {

inline constexpr std::size_t kPayloadMarkerSize = sizeof(TARN_PAYLOAD_MARKER) - 1;
inline constexpr std::size_t kPayloadBlockSize = std::size_t{4} << 20;
// Marker, then a 32-bit little-endian length, then the records.
inline constexpr std::size_t kPayloadHeaderSize = kPayloadMarkerSize + 4;
inline constexpr std::size_t kPayloadCapacity = kPayloadBlockSize - kPayloadHeaderSize;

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

// The payload of the running program (empty when the program was never packaged).
std::expected<Payload, std::string> embedded_payload();

}  // namespace tarn
