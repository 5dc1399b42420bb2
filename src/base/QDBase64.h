// Base64 text (standard alphabet, "=" padding, no line breaks) for the raw
// byte fields that travel inside XML bodies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qds {

// Bytes out must hold for Base64Encode of length bytes: 4 * ceil(length / 3) + 1.
constexpr std::size_t Base64EncodedSize(uint32_t length) {
    return 4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1;
}

// Writes the base64 text of the length bytes at in, then a NUL. Reads exactly
// length bytes; a length of 0 gives the empty text. The caller owns both
// buffers; out must hold Base64EncodedSize(length) bytes.
void Base64Encode(const uint8_t* in, uint32_t length, char* out);

// Decodes the text at in up to its first byte outside the 64-character
// alphabet ("=", NUL, blanks, line breaks and bytes >= 0x80 all end it);
// nothing after that byte is read. Writes the bytes to out followed by one
// zero byte and stores their number in *outLength when outLength is not null.
// A single character left over at the end gives no byte. out must hold
// Base64DecodedCapacity(in) bytes.
void Base64Decode(const char* in, uint8_t* out, uint32_t* outLength);

// Bytes out must hold for Base64Decode of in: ((n + 3) / 4) * 3 + 1, n being
// the number of alphabet characters at the start of in.
std::size_t Base64DecodedCapacity(const char* in);

} // namespace qds
