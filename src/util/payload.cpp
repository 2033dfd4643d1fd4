#include "util/payload.hpp"

#include <cstring>

extern "C" const unsigned char tarn_payload_block[];

namespace tarn {
namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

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
        if (bytes.size() - at < 4) return false;
        std::uint32_t length = get_u32(bytes, at);
        at += 4;
        if (bytes.size() - at < length) return false;
        into.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return true;
    };
    while (at < bytes.size()) {
        std::string name, data;
        if (!take(name) || !take(data)) return std::unexpected("the embedded site data is truncated");
        payload.records.emplace(std::move(name), std::move(data));
    }
    return payload;
}

std::expected<Payload, std::string> embedded_payload() {
    const unsigned char* block = tarn_payload_block;
    // The block is rewritten after linking: never let the compiler assume its initial contents.
    asm volatile("" : "+r"(block));
    std::span<const std::uint8_t> header(block + kPayloadMarkerSize, 4);
    std::uint32_t length = get_u32(header, 0);
    if (length > kPayloadCapacity) return std::unexpected("the embedded site data is corrupt");
    return decode_payload(std::span<const std::uint8_t>(block + kPayloadHeaderSize, length));
}

}  // namespace tarn
