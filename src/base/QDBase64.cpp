#include "base/QDBase64.h"

namespace qds {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of c, or -1 when c ends the text.
int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::size_t AlphabetRun(const char* in) {
    std::size_t n = 0;
    while (SextetOf(in[n]) >= 0)
        ++n;
    return n;
}

} // namespace

void Base64Encode(const uint8_t* in, uint32_t length, char* out) {
    uint32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    const uint32_t rest = length - i;
    if (rest > 0) {
        // Only the bytes that belong to the input are read.
        uint32_t group = uint32_t{in[i]} << 16;
        if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

void Base64Decode(const char* in, uint8_t* out, uint32_t* outLength) {
    const std::size_t n = AlphabetRun(in);
    uint32_t written = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t group =
            (static_cast<uint32_t>(SextetOf(in[i])) << 18) | (static_cast<uint32_t>(SextetOf(in[i + 1])) << 12) |
            (static_cast<uint32_t>(SextetOf(in[i + 2])) << 6) | static_cast<uint32_t>(SextetOf(in[i + 3]));
        out[written++] = static_cast<uint8_t>(group >> 16);
        out[written++] = static_cast<uint8_t>(group >> 8);
        out[written++] = static_cast<uint8_t>(group);
    }
    const std::size_t rest = n - i;
    if (rest >= 2) {
        uint32_t group =
            (static_cast<uint32_t>(SextetOf(in[i])) << 18) | (static_cast<uint32_t>(SextetOf(in[i + 1])) << 12);
        if (rest == 3) group |= static_cast<uint32_t>(SextetOf(in[i + 2])) << 6;
        out[written++] = static_cast<uint8_t>(group >> 16);
        if (rest == 3) out[written++] = static_cast<uint8_t>(group >> 8);
    }
    out[written] = 0;
    if (outLength != nullptr) *outLength = written;
}

std::size_t Base64DecodedCapacity(const char* in) {
    return (AlphabetRun(in) + 3) / 4 * 3 + 1;
}

} // namespace qds
