// A device that registered once knows its own token and the order in which
// its neighbours registered. Sending under a neighbour's address, it still
// cannot find that neighbour's token near its own.
#include <qds/QDApi.h>

#include <string>

#include "relay/RelayTestSupport.h"

namespace qds::relay::test {
namespace {

using TokenSpoof = RelayStack;

// C1 registered just after O1 and two after H1: it sends a door unlock from
// H1's address under each token a step or a few from its own.
TEST_F(TokenSpoof, AnUnlockUnderATokenNearTheSpoofersOwnIsDropped) {
    for (int step = -4; step <= 4; ++step) {
        SCOPED_TRACE(step);
        const uint32_t guess = qdc.token + static_cast<uint32_t>(step);
        const uint32_t cseq = 50 + static_cast<uint32_t>(step + 4);
        const Bytes unlock = Message(Code(kQdh, kQdo, 3, 1), cseq, guess, 0,
                                     Doc(Header("Control", "qdh to qdo unlock request", cseq,
                                                Party("from", "H1", kQdh) + Party("to", "O1", kQdo))));
        Send(qdh, unlock);
        // Neither the host nor the door heard it, and H1 got no answer.
        Settle(qdo);
        EXPECT_TRUE(Silent(qdh));
        EXPECT_TRUE(
            Logged("CQDUnlock::OnUnlockReq_s() : invalid auth. from H1 to O1 unlock id " + std::to_string(cseq) + "."));
    }
}

} // namespace
} // namespace qds::relay::test
