// What an address says, read from its bytes: the same on every system.
#include "platform/QDNet.h"

#include <cstdio>
#include <cstring>

namespace qds::platform {

namespace {

// The bytes of a field held in network order, first to last.
template <std::size_t N, class Field>
void BytesOf(const Field& field, uint8_t (&out)[N]) {
    static_assert(sizeof(Field) == N);
    std::memcpy(out, &field, N);
}

} // namespace

uint16_t PortOf(const SockAddr& address) {
    uint8_t b[2];
    BytesOf(address.portBE, b);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t AddressOf(const SockAddr& address) {
    uint8_t b[4];
    BytesOf(address.addressBE, b);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

std::string AddressText(const SockAddr& address) {
    uint8_t b[4];
    BytesOf(address.addressBE, b);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]}, unsigned{b[3]});
    return text;
}

} // namespace qds::platform
