// Session tokens. A token is the only proof that a message comes from the
// device that registered, and any socket on the building network can send
// under a registered device's address. Counted tokens would let a device
// that registered once work out its neighbours' from its own, so each one
// is a fresh word of the system's random source.
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

// A working source repeats a token in use about once in 2^32 / connections
// draws: this many misses in a row mean that it is broken.
constexpr int kTokenDraws = 8;

} // namespace

bool CQDStack::DrawSessionToken(uint32_t* token) {
    const RandomSource source = m_pfnRandom.load();
    for (int draw = 0; draw < kTokenDraws; ++draw) {
        uint32_t word = 0;
        if (!source(&word, sizeof word)) return false;
        // 0 stands for "no token".
        if (word != 0 && !HoldsSessionToken(word)) {
            *token = word;
            return true;
        }
    }
    return false;
}

// A look-up in the index of tokens, which every connection's token is filed
// in as it is stored: a registration costs the same however many devices
// the instance holds.
bool CQDStack::HoldsSessionToken(uint32_t token) const {
    Guard hold(m_csConnUser);
    return m_byToken.count(token) != 0;
}
