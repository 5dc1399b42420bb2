// The key under which the stack finds the connection a message came from:
// the socket it arrived on, that socket's identity (its stream), and the
// sender's IPv4 address and port. A message of a stream that has gone finds
// no connection, even where a later stream has the same number and peer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/QDNet.h"

namespace qds::stack {

struct PeerKey {
    qds::platform::SocketHandle socket = qds::platform::kInvalidSocket;
    uint64_t stream = 0;
    uint32_t addressBE = 0;
    uint16_t portBE = 0;
    bool unset = true; // a connection not filed yet differs from every real key

    static PeerKey Of(qds::platform::SocketHandle socket, uint64_t stream, const qds::platform::SockAddr& peer) {
        return {socket, stream, peer.addressBE, peer.portBE, false};
    }
    bool operator==(const PeerKey&) const = default;
};

struct PeerKeyHash {
    std::size_t operator()(const PeerKey& key) const {
        uint64_t mixed = (key.socket ^ key.stream << 20) * 0x9E3779B97F4A7C15ull;
        mixed ^= (uint64_t{key.addressBE} << 16 | key.portBE) + 0x632BE59BD9B4E019ull + (mixed << 6) + (mixed >> 2);
        return static_cast<std::size_t>(mixed ^ mixed >> 29);
    }
};

} // namespace qds::stack
