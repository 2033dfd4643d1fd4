#pragma once
// Little-endian fields of the binary formats the packer reads and writes (PE, ICO). Readers take
// offsets the caller has already checked against the data's size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarn::packaging {

inline std::uint32_t read_le(std::span<const std::uint8_t> data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[at + static_cast<std::size_t>(i)];
    return value;
}

// Appends the field.
template <class Bytes>
void put_le(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<typename Bytes::value_type>((value >> (8 * i)) & 0xff));
}

// Overwrites the field at `at`.
inline void write_le(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace tarn::packaging
