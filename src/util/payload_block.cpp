#include "util/payload.hpp"

// The reserved block. Kept in a file of its own so that nothing else in the program carries the
// marker bytes.
extern "C" {
alignas(64) extern const unsigned char tarn_payload_block[tarn::kPayloadBlockSize];
alignas(64) const unsigned char tarn_payload_block[tarn::kPayloadBlockSize] = TARN_PAYLOAD_MARKER;
}
