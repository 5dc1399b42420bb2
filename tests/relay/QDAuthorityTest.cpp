// Card authority and password reset between registered devices: H1 sets
// and reads the cards of O1 and asks it to reset a password.
#include <qds/QDApi.h>

#include <vector>

#include "relay/RelayTestSupport.h"

namespace qds::relay::test {
namespace {

using AuthorityRelay = RelayStack;
using AuthorityRelayOver = RelayStackOver;

const std::string kHtoO = Party("from", "H1", kQdh) + Party("to", "O1", kQdo);

Bytes Authority(uint8_t from, uint8_t to, uint8_t code, uint32_t cseq, uint32_t token, uint16_t status,
                const std::string& action, const std::string& content) {
    return Message(Code(from, to, 7, code), cseq, token, status,
                   Doc(Header("Authority", action, cseq, kHtoO), content));
}

Bytes Reset(uint8_t from, uint8_t to, uint8_t code, uint32_t cseq, uint32_t token, uint16_t status,
            const std::string& action, const std::string& content) {
    return Message(Code(from, to, 1, code), cseq, token, status, Doc(Header("System", action, cseq, kHtoO), content));
}

const std::string kTwoCards =
    "<content><authority-number>2</authority-number><authority-object>"
    "<authority-info><modify-type>1</modify-type><card-id>A1</card-id><tel-num>100</tel-num></authority-info>"
    "<authority-info><modify-type>2</modify-type><card-id>A2</card-id><tel-num>200</tel-num></authority-info>"
    "</authority-object></content>";

TEST_F(AuthorityRelay, CardsGoToTheNamedDeviceAndItsAnswerComesBack) {
    int32_t number = 0;
    std::string second;
    events.SetAnswer([&](QD_EventRecord& record) {
        if (record.head.kind == QD_AUTHORITY_SET_REQ && record.authoritySet.entries != nullptr) {
            number = record.authoritySet.authorityNumber;
            second = std::string(record.authoritySet.entries[1].cardId) + "/" + record.authoritySet.entries[1].telNum;
        }
        record.relay.targetConnId = qdc.connId; // not read: cards go to the device named
        return 0u;
    });
    const Bytes set = Authority(kQdh, kQdo, 1, 7, qdh.token, 0, "qdh to qdo set card request", kTwoCards);
    Send(qdh, set);
    EXPECT_EQ(Next(qdo), WithToken(set, qdo.token));
    EXPECT_EQ(Next(qdh),
              Authority(kQdo, kQdh, 2, 7, qdh.token, 100, "qdo to qdh set card response", Ret(100, "Trying")));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_SET_REQ));
    EXPECT_EQ(seen.connId, qdh.connId);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(second, "A2/200");
    EXPECT_STREQ(seen.record.authoritySet.from.deviceId, "H1");
    EXPECT_STREQ(seen.record.authoritySet.to.deviceId, "O1");

    // The host sees the answer with its cseq; the answer too goes only to
    // the device that asked, whatever connection the host names.
    const Bytes answer = Authority(kQdo, kQdh, 2, 7, qdo.token, 801, "qdo to qdh set card response", Ret(801));
    Send(qdo, answer);
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_SET_RSP));
    EXPECT_EQ(seen.seq, 7u);
    EXPECT_EQ(seen.record.relayResult.result, QD_RESULT_REFUSED);
    EXPECT_STREQ(seen.record.relayResult.from.deviceId, "H1");
    events.SetAnswer(nullptr);
    Settle(qdo);
    EXPECT_TRUE(Silent(qdh));
}

// Every block but the last is full: 32 header and 1368 body bytes.
TEST_P(AuthorityRelayOver, AListOfManyBlocksGoesBackWhole) {
    const Bytes get = Authority(kQdh, kQdo, 3, 8, qdh.token, 0, "qdh to qdo get card request",
                                "<content><start-num>5</start-num><read-num>45</read-num></content>");
    Send(qdh, get);
    EXPECT_EQ(Next(qdo), WithToken(get, qdo.token));
    EXPECT_EQ(Next(qdh),
              Authority(kQdo, kQdh, 4, 8, qdh.token, 100, "qdo to qdh get card response", Ret(100, "Trying")));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_GET_REQ));
    EXPECT_EQ(seen.record.authorityGet.startNum, 5);
    EXPECT_EQ(seen.record.authorityGet.readNum, 45);
    EXPECT_EQ(seen.record.authorityGet.result, 0);
    EXPECT_EQ(seen.record.authorityGet.entries, nullptr);

    std::string cards;
    for (int i = 0; i < 45; ++i) {
        const std::string n = std::to_string(1000 + i);
        cards += "<authority-info><card-id>CARD" + n + "</card-id><tel-num>1390000" + n + "</tel-num></authority-info>";
    }
    const std::string body =
        Doc(Header("Authority", "qdo to qdh get card response", 8, kHtoO),
            "<content><ret-code>200</ret-code><ret-description>OK</ret-description><start-num>5</start-num>"
            "<read-num>45</read-num><authority-object>" +
                cards + "</authority-object></content>");
    const std::vector<Bytes> blocks = Blocks(Code(kQdo, kQdh, 7, 4), 8, qdo.token, 200, body);
    ASSERT_GE(blocks.size(), 3u);
    int32_t readNum = 0;
    std::string last;
    events.SetAnswer([&](QD_EventRecord& record) {
        if (record.head.kind == QD_AUTHORITY_GET_RSP && record.authorityGet.entries != nullptr) {
            readNum = record.authorityGet.readNum;
            last = std::string(record.authorityGet.entries[44].cardId) + "/" + record.authorityGet.entries[44].telNum;
        }
        if (record.head.eventClass == QD_EVENT_AUTHORITY) record.relay.targetConnId = qdc.connId; // not read
        return 0u;
    });
    for (const Bytes& block : blocks)
        Send(qdo, block);
    for (const Bytes& block : blocks)
        EXPECT_EQ(Next(qdh), WithToken(block, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_GET_RSP));
    EXPECT_EQ(seen.seq, 8u);
    EXPECT_EQ(seen.record.authorityGet.startNum, 5);
    EXPECT_EQ(seen.record.authorityGet.result, 0);
    EXPECT_EQ(readNum, 45);
    EXPECT_EQ(last, "CARD1044/13900001044");
    EXPECT_STREQ(seen.record.authorityGet.from.deviceId, "H1");
    EXPECT_STREQ(seen.record.authorityGet.to.deviceId, "O1");

    // A refused read brings no cards, and is passed on as it is.
    const Bytes refused = Authority(kQdo, kQdh, 4, 9, qdo.token, 801, "qdo to qdh get card response", Ret(801));
    Send(qdo, refused);
    EXPECT_EQ(Next(qdh), WithToken(refused, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_GET_RSP));
    EXPECT_EQ(seen.record.authorityGet.startNum, 0);
    EXPECT_EQ(seen.record.authorityGet.readNum, -1);
    EXPECT_EQ(seen.record.authorityGet.result, QD_RESULT_REFUSED);
    EXPECT_EQ(seen.record.authorityGet.entries, nullptr);
    EXPECT_STREQ(seen.record.authorityGet.to.deviceId, "O1");
    events.SetAnswer(nullptr);
    Settle(qdo);
}

// A list written with line breaks arrives in two blocks and goes on in
// one, counted and numbered as a message of one block.
TEST_P(AuthorityRelayOver, AListThatShrinksToOneBlockGoesOnAsOne) {
    std::string written = Doc(Header("Authority", "qdh to qdo set card request", 10, kHtoO), kTwoCards);
    for (std::size_t at = written.find("><"); at != std::string::npos; at = written.find("><", at))
        written.insert(at + 1, "\r\n" + std::string(40, ' '));
    const std::vector<Bytes> blocks = Blocks(Code(kQdh, kQdo, 7, 1), 10, qdh.token, 0, written);
    ASSERT_EQ(blocks.size(), 2u);
    for (const Bytes& block : blocks)
        Send(qdh, block);
    const Bytes relayed = Next(qdo);
    ASSERT_GE(relayed.size(), 32u);
    EXPECT_EQ(relayed[30], 0);
    EXPECT_EQ(relayed[31], 0);
    EXPECT_EQ(relayed, Authority(kQdh, kQdo, 1, 10, qdo.token, 0, "qdh to qdo set card request", kTwoCards));
    EXPECT_EQ(Next(qdh),
              Authority(kQdo, kQdh, 2, 10, qdh.token, 100, "qdo to qdh set card response", Ret(100, "Trying")));
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, nullptr, QD_AUTHORITY_SET_REQ));
    Settle(qdo);
}

INSTANTIATE_TEST_SUITE_P(Transports, AuthorityRelayOver, kTransports, TransportName);

// A card list, a read of cards or a reset goes only to a device that is
// registered and still answers keep-alives, and only with the host's
// consent; otherwise 603.
TEST_F(AuthorityRelay, WhateverStopsARequestIsAnswered603) {
    const std::string range = "<content><start-num>5</start-num><read-num>45</read-num></content>";
    const std::string text = "<content><reset>r</reset></content>";
    const RelayedKind set{"set",
                          7,
                          1,
                          "Authority",
                          "qdh to qdo set card request",
                          kTwoCards,
                          QD_EVENT_AUTHORITY,
                          QD_AUTHORITY_SET_REQ,
                          "qdo to qdh set card response"};
    const RelayedKind get{"get",
                          7,
                          3,
                          "Authority",
                          "qdh to qdo get card request",
                          range,
                          QD_EVENT_AUTHORITY,
                          QD_AUTHORITY_GET_REQ,
                          "qdo to qdh get card response"};
    const RelayedKind reset{"reset",
                            1,
                            7,
                            "System",
                            "qdh to qdo reset pwd request",
                            text,
                            QD_EVENT_PASSWORD,
                            QD_PASSWORD_RESET_REQ,
                            "qdo to qdh reset pwd response"};
    struct Case {
        const char* name;
        const RelayedKind& request;
        uint32_t result;
        uint32_t status; // O1's
        uint32_t misses; // O1's
        std::string to;
    } cases[] = {
        {"refused", set, 1, CQDConnUser::kRegistered, 0, "O1"},
        {"not registered", set, 0, CQDConnUser::kRegistering, 0, "O1"},
        {"silent", set, 0, CQDConnUser::kRegistered, 3, "O1"},
        {"no such device", set, 0, CQDConnUser::kRegistered, 0, "X9"},
        {"read refused", get, 1, CQDConnUser::kRegistered, 0, "O1"},
        {"read of a silent device", get, 0, CQDConnUser::kRegistered, 3, "O1"},
        {"read of no such device", get, 0, CQDConnUser::kRegistered, 0, "X9"},
        {"reset of a device not registered", reset, 0, CQDConnUser::kRegistering, 0, "O1"},
        {"reset of a silent device", reset, 0, CQDConnUser::kRegistered, 3, "O1"},
        {"reset of no such device", reset, 0, CQDConnUser::kRegistered, 0, "X9"},
    };
    uint32_t cseq = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        const RelayedKind& k = c.request;
        const std::string parties = Party("from", "H1", kQdh) + Party("to", c.to.c_str(), kQdo);
        events.SetAnswer([&](QD_EventRecord&) { return c.result; });
        Conn(qdo).m_nStatus.store(c.status);
        Conn(qdo).SetKeepAliveCount(c.misses);
        Send(qdh, Message(Code(kQdh, kQdo, k.category, k.code), cseq, qdh.token, 0,
                          Doc(Header(k.method, k.action, cseq, parties), k.content)));
        // The refusal holds nothing of the request.
        EXPECT_EQ(Next(qdh), Message(Code(kQdo, kQdh, k.category, static_cast<uint8_t>(k.code + 1)), cseq, qdh.token,
                                     603, Doc(Header(k.method, k.answerAction, cseq, parties), Ret(603, "Decline"))));
        ASSERT_TRUE(events.Wait(k.eventClass, nullptr, k.eventKind));
        Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
        Conn(qdo).SetKeepAliveCount(0);
        events.SetAnswer(nullptr);
        Settle(qdo);
    }
}

TEST_F(AuthorityRelay, ResetTextReachesTheHostAndTheAnswerItsAsker) {
    const std::string text(63, 'r');
    std::string seenText;
    // The host names C1 for the request and its answer alike: neither
    // goes there.
    events.SetAnswer([&](QD_EventRecord& record) {
        if (record.head.eventClass != QD_EVENT_PASSWORD) return 0u;
        if (record.head.kind == QD_PASSWORD_RESET_REQ) seenText = record.passwordReset.reset;
        record.relay.targetConnId = qdc.connId;
        return 0u;
    });
    const Bytes reset = Reset(kQdh, kQdo, 7, 30, qdh.token, 0, "qdh to qdo reset pwd request",
                              "<content><reset>" + text + "</reset></content>");
    Send(qdh, reset);
    EXPECT_EQ(Next(qdo), WithToken(reset, qdo.token));
    EXPECT_EQ(Next(qdh), Reset(kQdo, kQdh, 8, 30, qdh.token, 100, "qdo to qdh reset pwd response", Ret(100, "Trying")));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, &seen, QD_PASSWORD_RESET_REQ));
    EXPECT_EQ(seenText, text);
    EXPECT_STREQ(seen.record.passwordReset.to.deviceId, "O1");

    const Bytes answer = Reset(kQdo, kQdh, 8, 30, qdo.token, 200, "qdo to qdh reset pwd response", Ret(200, "OK"));
    Send(qdo, answer);
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, &seen, QD_PASSWORD_RESET_RSP));
    EXPECT_EQ(seen.seq, 30u);
    EXPECT_EQ(seen.record.relayResult.result, 0);
    EXPECT_TRUE(Silent(qdc));

    // The host's refusal is logged as devices have always logged it.
    events.SetAnswer([](QD_EventRecord&) { return 1u; });
    Send(qdh, reset);
    EXPECT_EQ(Next(qdh),
              Reset(kQdo, kQdh, 8, 30, qdh.token, 603, "qdo to qdh reset pwd response", Ret(603, "Decline")));
    ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, nullptr, QD_PASSWORD_RESET_REQ));
    EXPECT_TRUE(Logged("CQDConnUser::OnResetPwd_s() : not find peer or peer is not connected. from=H1 to=O1."));
    events.SetAnswer(nullptr);
    Settle(qdo);
}

// An answer goes back only to a registered asker.
TEST_F(AuthorityRelay, AnswerForAnUnregisteredAskerIsDropped) {
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdo, Reset(kQdo, kQdh, 8, 31, qdo.token, 200, "qdo to qdh reset pwd response", Ret(200, "OK")));
    ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, nullptr, QD_PASSWORD_RESET_RSP));
    Send(qdo, Authority(kQdo, kQdh, 4, 32, qdo.token, 801, "qdo to qdh get card response", Ret(801)));
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, nullptr, QD_AUTHORITY_GET_RSP));
    Settle(qdo);
    EXPECT_TRUE(Silent(qdh));
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistered);
    EXPECT_TRUE(Logged("CQDConnUser::OnRestPwdRsp_s() : not find peer or peer is not connected. from=H1 to=O1."));
    EXPECT_TRUE(
        Logged("CQDConnUser::OnGetAuthorityRsp_s() : cannot find peer or peer is not connected. from=H1 to=O1."));
}

} // namespace
} // namespace qds::relay::test
