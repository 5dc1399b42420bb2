// MD5 (RFC 1321) and the credential that stands in for a password on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qds {

// Writes the 16-byte MD5 digest of the n bytes at data into out.
void Md5(const void* data, std::size_t n, uint8_t out[16]);

// Builds a 32-byte block from the first 16 bytes of first (bytes 0-15) and of
// second (bytes 16-31), zero where a text is shorter, and writes the MD5 of
// that block into out as 32 upper-case hex digits and a NUL (33 bytes). Bytes
// beyond 16 of either text are not used. When first, second or out is null,
// nothing is written.
void MakeCredentialDigest(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength,
                          char* out);

} // namespace qds
