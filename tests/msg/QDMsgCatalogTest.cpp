#include "msg/QDMsgCatalog.h"

#include <set>
#include <string>

#include "msg/MsgTestSupport.h"
#include "msg/QDMsgAlarmPanel.h"
#include "msg/QDMsgAuthority.h"
#include "msg/QDMsgNotify.h"
#include "msg/QDMsgSystem.h"
#include "msg/QDMsgTexts.h"

namespace qds::msg::test {
namespace {

bool SamePair(const MsgCatalogCode& a, const MsgCatalogCode& b) {
    if (a.category != b.category || a.code != b.code) return false;
    return a.status == StatusMatch::kAny || b.status == StatusMatch::kAny || a.status == b.status;
}

TEST(MsgCatalog, HoldsEveryClassOnceAndEachPairOnce) {
    const auto& catalog = AllMessageClasses();
    std::set<std::string> names;
    for (const MsgCatalogEntry& entry : catalog) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_FALSE(entry.codes.empty()) << entry.name;
        EXPECT_NE(entry.make(), nullptr) << entry.name;
    }
    EXPECT_EQ(names.size(), 113u);

    // A pair read by two classes would leave a peer's message with two
    // meanings. The one exception: the answer to an alarm-cancel notice has
    // a class of its own and is read with the status answer's, both bare
    // headers.
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        for (std::size_t j = i + 1; j < catalog.size(); ++j) {
            for (const MsgCatalogCode& a : catalog[i].codes) {
                for (const MsgCatalogCode& b : catalog[j].codes) {
                    if (!SamePair(a, b)) continue;
                    const bool cancelAnswer = std::string(catalog[i].name) == "CMgsAlarmStatusNotifyRspMsg" &&
                                              std::string(catalog[j].name) == "CMgsAlarmCancelNotifyRspMsg";
                    EXPECT_TRUE(cancelAnswer) << catalog[i].name << " and " << catalog[j].name << " share "
                                              << int{a.category} << "/" << int{a.code};
                }
            }
        }
    }
}

// The bytes of every block of a chain, headers included; a string, so that
// a failure shows the bodies as text.
std::string ChainBytes(const QDDataBlock* first) {
    std::string bytes;
    for (const QDDataBlock* b = first; b != nullptr; b = b->m_pNext)
        bytes.append(reinterpret_cast<const char*>(b->m_data), b->m_nLength);
    return bytes;
}

// The few classes whose decoder refuses what an empty object writes get the
// content a sender gives them: a time query carries a time value, an
// extension answer with status 200 and a card change request carry a list,
// and an alarm report without "ext-len" reads back as -1.
void FillWhatTheDecoderRequires(CQDMsg& msg) {
    if (auto* ntp = dynamic_cast<CQDNTPReqMsg*>(&msg)) std::strcpy(ntp->m_content.timeValue, "AAAA");
    if (auto* ntp = dynamic_cast<CQDNTPRspMsg*>(&msg)) std::strcpy(ntp->m_content.timeValue, "AAAA");
    if (auto* ext = dynamic_cast<CQDExtensionRspMsg*>(&msg)) ext->m_list.push_back({0x34, "1001", "10.0.0.5", "D1"});
    if (auto* cards = dynamic_cast<CQDAuthoritySetReqMsg*>(&msg)) cards->m_list.push_back({1, "1001", "C1"});
    if (auto* report = dynamic_cast<CACPAlarmReportReqMsg*>(&msg)) {
        report->m_content.extLen = 3;
        report->m_content.extContent = "abc";
    }
}

class MsgCatalogRoundTrip : public MsgTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // A fresh object of the class with every header field set, as a sender
    // would stamp it for pair.
    std::unique_ptr<CQDMsg> Stamped(const MsgCatalogEntry& entry, const MsgCatalogCode& pair) {
        std::unique_ptr<CQDMsg> msg = entry.make();
        msg->m_nMsgType = MsgCode(kRoleQdo, kRoleQds, pair.category, pair.code);
        msg->m_nCallId[0] = 0x01020304;
        msg->m_nCallId[1] = 0x05060708;
        msg->m_nCSeq = 0x090A0B0C;
        msg->m_nSessionToken = 0x0D0E0F10;
        msg->m_nStatus = pair.status == StatusMatch::kRinging ? kStatusRinging : 200;
        FillWhatTheDecoderRequires(*msg);
        return msg;
    }

    std::string EncodeChain(CQDMsg& msg, qds::BlockChain& chain) {
        chain = qds::BlockChain::Take(m_pool);
        EXPECT_EQ(msg.EncodeToBlock(chain.Get()), 0);
        return ChainBytes(chain.Get());
    }
};

// Each class reads back what it writes: a second object decoded from the
// first one's encoding encodes to the same bytes, in the block form and,
// where the class has one, in the flat form. A block-only class refuses
// both flat operations and touches neither the buffer nor itself.
TEST_P(MsgCatalogRoundTrip, EncodingReadsBackToTheSameBytes) {
    const MsgCatalogEntry& entry = AllMessageClasses()[GetParam()];
    bool flatEncoded = false;
    for (const MsgCatalogCode& pair : entry.codes) {
        SCOPED_TRACE(::testing::Message() << int{pair.category} << "/" << int{pair.code});
        std::unique_ptr<CQDMsg> sent = Stamped(entry, pair);

        qds::BlockChain sentChain, againChain;
        const std::string block = EncodeChain(*sent, sentChain);
        ASSERT_GE(block.size(), 32u);
        std::unique_ptr<CQDMsg> received = entry.make();
        EXPECT_EQ(received->DecodeFromBlock(sentChain.Get()), 0);
        EXPECT_FALSE(received->IsDamaged());
        EXPECT_EQ(EncodeChain(*received, againChain), block);

        std::vector<uint8_t> flat(2048, 0xAB);
        const int32_t flatLength = sent->EncodeToBuffer(flat.data(), static_cast<uint32_t>(flat.size()));
        if (entry.blockOnly) {
            EXPECT_EQ(flatLength, -1);
            EXPECT_EQ(flat, std::vector<uint8_t>(2048, 0xAB));
            std::unique_ptr<CQDMsg> untouched = entry.make();
            EXPECT_EQ(untouched->DecodeFromBuffer(reinterpret_cast<const uint8_t*>(block.data()),
                                                  static_cast<uint32_t>(block.size())),
                      -1);
            EXPECT_EQ(untouched->m_nCSeq, 0u);
            EXPECT_EQ(untouched->m_nMsgType, 0u);
            continue;
        }
        if (flatLength < 0) continue; // a code without a flat form
        flatEncoded = true;
        flat.resize(static_cast<std::size_t>(flatLength));
        std::unique_ptr<CQDMsg> flatReceived = entry.make();
        EXPECT_EQ(flatReceived->DecodeFromBuffer(flat.data(), static_cast<uint32_t>(flat.size())), 0);
        std::vector<uint8_t> flatAgain(2048, 0xAB);
        const int32_t againLength =
            flatReceived->EncodeToBuffer(flatAgain.data(), static_cast<uint32_t>(flatAgain.size()));
        flatAgain.resize(static_cast<std::size_t>(std::max(againLength, 0)));
        EXPECT_EQ(std::string(flatAgain.begin(), flatAgain.end()), std::string(flat.begin(), flat.end()));
    }
    EXPECT_TRUE(entry.blockOnly || flatEncoded) << "no code of " << entry.name << " has a flat form";
}

INSTANTIATE_TEST_SUITE_P(EveryClass, MsgCatalogRoundTrip, ::testing::Range<std::size_t>(0, AllMessageClasses().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(AllMessageClasses()[param.param].name);
                         });

} // namespace
} // namespace qds::msg::test
