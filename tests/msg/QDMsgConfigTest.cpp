/*
 * Checks how the configuration messages between the management server (role byte 0x1F) and QDO
 * (0x34) become packets and are read back. The sending tests fill a message object, pass it to
 * EncodeBlock and compare the XML body, in one case also the 32 header bytes, with literal text.
 * The receiving tests give DecodeBlock a type code, literal XML and often a status, then look at
 * the fields, the return value and the damage flag. What an answer carries depends on its result
 * or status, so accepted and refused answers are tried side by side. Tests share helpers but no
 * message objects.
 */
#include "msg/QDMsgConfig.h"

#include <functional>
#include <memory>

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using ConfigExchange = MsgTest;

// A body as the management server's peers write it: the short header with
// cseq 7 and no call-id, then what follows.
std::string Body(const std::string& action, const std::string& content) {
    // Serves both as expected output and as decoder input. An encoder leaves call-id out while
    // both ids are zero, so a message from Make matches this text. The content is pasted in as it
    // stands, so callers must pass it already escaped.
    return std::string(kDecl) + "<qd_msg><header><method>Control</method><action>" + action +
           "</action><cseq>7</cseq></header>" + content + "</qd_msg>";
}

// M appears only in the function type of fill and in the body, so callers name it explicitly. That
// also lets them pass a generic lambda, whose auto& then becomes M&. The result is a base pointer,
// so different classes fit in one table.
template <class M>
std::unique_ptr<CQDMsg> Make(uint32_t code, uint16_t status, std::function<void(M&)> fill = nullptr) {
    auto msg = std::make_unique<M>();
    msg->m_nMsgType = code;
    msg->m_nCSeq = 7;
    msg->m_nStatus = status;
    // Runs after the header fields are set, so a fill may override them; an empty function is
    // skipped.
    if (fill) fill(*msg);
    return msg;
}

TEST_F(ConfigExchange, UploadNoticeWritesHeaderAndBodyBytes) {
    CMgsConfigUploadNotifyReqMsg msg;
    msg.m_nMsgType = 0x1F340397; // management server to QDO, 3/0x97
    // The two halves differ so that their order shows: index 1 comes first, both in the text "21"
    // and in the header bytes, where 2 precedes 1.
    msg.m_nCallId[0] = 1;
    msg.m_nCallId[1] = 2;
    msg.m_nCSeq = 7;
    msg.m_content.type = 1;
    std::strcpy(msg.m_content.ftpUser, "u");
    // The ampersand must leave as &amp;, and the password is left empty to show that its element
    // is then omitted.
    std::strcpy(msg.m_content.fileUrl, "ftp://h/c.xml?a=1&b=2");
    Encoded encoded = EncodeBlock(msg);
    ASSERT_EQ(encoded.result, 0);
    EXPECT_EQ(encoded.Body(),
              std::string(kDecl) +
                  "<qd_msg><header><method>Control</method><action>qdms to qdo unknown</action><call-id>21</call-id>"
                  "<cseq>7</cseq></header><content><type>1</type><ftpUser>u</ftpUser>"
                  "<fileUrl>ftp://h/c.xml?a=1&amp;b=2</fileUrl></content></qd_msg>");
    // Fields are big-endian. The length 0xF8 is 248 and covers the body after escaping, without
    // these 32 bytes. It is followed by the type code, call-id, cseq 7 and zeros, since neither
    // session token nor status was set.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0, 0xF8, 0x1F, 0x34, 0x03, 0x97, 0, 0, 0, 2,
                                         0,    0, 0, 1,    0, 0, 0, 7,    0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(encoded.Header(), header);
}

TEST_F(ConfigExchange, EachBodyWritesWhatItsResultAllows) {
    struct Case {
        const char* name;
        std::unique_ptr<CQDMsg> msg;
        std::string action;
        std::string content;
    };
    // The action text follows the role bytes of the code, not the class: 0x1F34 gives "qdms to
    // qdo" and 0x341F gives "qdo to qdms". The upload notice is therefore valid in either
    // direction. Numbers are written even when zero, while empty texts lose their element.
    Case cases[] = {
        {"version query", Make<CMgsGetConfigVerReqMsg>(0x1F340393, 0, [](auto& m) { m.m_content.type = 3; }),
         "qdms to qdo unknown", "<content><type>3</type></content>"},
        {"download request, type 0", Make<CMgsDownloadConfigReqMsg>(0x1F340395, 0), "qdms to qdo unknown",
         "<content><type>0</type></content>"},
        {"upload start request",
         Make<CMgsConfigUploadStartReqMsg>(0x1F340399, 0, [](auto& m) { m.m_content.type = -2; }),
         "qdms to qdo unknown", "<content><type>-2</type></content>"},
        {"version answer, result 5",
         Make<CMgsGetConfigVerRspMsg>(0x341F0394, 200,
                                      [](auto& m) {
                                          m.m_content.result = 5;
                                          m.m_content.type = 2;
                                          // Set but expected to be missing: a version is sent only
                                          // with result 0. The next case shows that with result 0
                                          // even version 0 is written.
                                          m.m_content.version = 9;
                                      }),
         "qdo to qdms unknown", "<content><result>5</result><type>2</type></content>"},
        {"version answer, all zero", Make<CMgsGetConfigVerRspMsg>(0x341F0394, 200), "qdo to qdms unknown",
         "<content><result>0</result><type>0</type><version>0</version></content>"},
        {"download answer, empty account", Make<CMgsDownloadConfigRspMsg>(0x341F0396, 200), "qdo to qdms unknown",
         "<content><result>0</result><type>0</type></content>"},
        {"download answer, result 0",
         Make<CMgsDownloadConfigRspMsg>(0x341F0396, 200,
                                        [](auto& m) {
                                            m.m_content.type = 4;
                                            std::strcpy(m.m_content.ftpUser, "u");
                                            std::strcpy(m.m_content.ftpPassword, "p<w");
                                            std::strcpy(m.m_content.fileUrl, "ftp://f");
                                        }),
         "qdo to qdms unknown",
         "<content><result>0</result><type>4</type><ftpUser>u</ftpUser><ftpPassword>p&lt;w</ftpPassword>"
         "<fileUrl>ftp://f</fileUrl></content>"},
        {"download answer, result -1",
         Make<CMgsDownloadConfigRspMsg>(0x341F0396, 603,
                                        [](auto& m) {
                                            // A result other than 0 drops the account and address,
                                            // so ftpUser below must not appear, although result
                                            // and type still do.
                                            m.m_content.result = -1;
                                            m.m_content.type = 4;
                                            std::strcpy(m.m_content.ftpUser, "u");
                                        }),
         "qdo to qdms unknown", "<content><result>-1</result><type>4</type></content>"},
        {"upload notice, no password",
         Make<CMgsConfigUploadNotifyReqMsg>(0x341F0397, 0,
                                            [](auto& m) {
                                                std::strcpy(m.m_content.ftpUser, "u");
                                                std::strcpy(m.m_content.fileUrl, "f");
                                            }),
         "qdo to qdms unknown", "<content><type>0</type><ftpUser>u</ftpUser><fileUrl>f</fileUrl></content>"},
        {"upload start answer, refused",
         Make<CMgsConfigUploadStartRspMsg>(0x341F039A, 603,
                                           [](auto& m) {
                                               // Status 603 suppresses every field of this answer,
                                               // leaving a bare content element. Unlike the other
                                               // answers it has no result element, because its
                                               // status already tells the outcome.
                                               m.m_content.type = 4;
                                               std::strcpy(m.m_content.ftpUser, "u");
                                           }),
         "qdo to qdms unknown", "<content/>"},
        {"upload start answer, accepted and empty", Make<CMgsConfigUploadStartRspMsg>(0x341F039A, 200),
         "qdo to qdms unknown", "<content><type>0</type></content>"},
        {"upload start answer, accepted",
         Make<CMgsConfigUploadStartRspMsg>(0x341F039A, 200,
                                           [](auto& m) {
                                               m.m_content.result = -1; // replaced by the status
                                               m.m_content.type = 4;
                                               std::strcpy(m.m_content.ftpUser, "u");
                                               std::strcpy(m.m_content.ftpPassword, "p");
                                               std::strcpy(m.m_content.fileUrl, "f");
                                           }),
         "qdo to qdms unknown",
         "<content><type>4</type><ftpUser>u</ftpUser><ftpPassword>p</ftpPassword><fileUrl>f</fileUrl></content>"},
        {"upload end notice, no address", Make<CMgsConfigUploadEndReqMsg>(0x1F34039B, 0), "qdms to qdo unknown",
         "<content><type>0</type></content>"},
        {"change notice, zero", Make<CMgsConfigChangeNotifyReqMsg>(0x1F34039D, 0), "qdms to qdo unknown",
         "<content><type>0</type><version>0</version></content>"},
        {"upload notice ack", Make<CMgsConfigUploadNotifyRspMsg>(0x1F340398, 200), "qdms to qdo unknown", ""},
        {"upload end ack", Make<CMgsConfigUploadEndRspMsg>(0x341F039C, 200), "qdo to qdms unknown", ""},
        {"change notice ack", Make<CMgsConfigChangeNotifyRspMsg>(0x341F039E, 200), "qdo to qdms unknown", ""},
    };
    // By reference, since a Case owns its message through a unique_ptr and can't be copied.
    for (Case& c : cases) {
        Encoded encoded = EncodeBlock(*c.msg);
        EXPECT_EQ(encoded.result, 0) << c.name;
        EXPECT_EQ(encoded.Body(), Body(c.action, c.content)) << c.name;
    }
}

// Encoding writes to the message itself: status 200 stores result 0 and status 603 stores -1. The
// same object is encoded twice to show that the result is worked out anew and not kept from the
// first call.
TEST_F(ConfigExchange, AnUploadStartAnswerTakesItsResultFromTheStatus) {
    CMgsConfigUploadStartRspMsg answer;
    answer.m_nStatus = 200;
    EncodeBlock(answer);
    EXPECT_EQ(answer.m_content.result, 0);
    answer.m_nStatus = 603;
    EncodeBlock(answer);
    EXPECT_EQ(answer.m_content.result, -1);
}

TEST_F(ConfigExchange, AHostTextWithoutTerminatorSendsAtMostItsFieldLessOne) {
    CMgsConfigUploadEndReqMsg msg;
    msg.m_nMsgType = 0x341F039B;
    msg.m_nCSeq = 7;
    // Fills the last byte too, so no terminator is left. The encoder has to stop by field size:
    // 255 characters are sent from a field of 256.
    std::memset(msg.m_content.fileUrl, 'f', sizeof msg.m_content.fileUrl);
    EXPECT_EQ(EncodeBlock(msg).Body(), Body("qdo to qdms unknown", "<content><type>0</type><fileUrl>" +
                                                                       std::string(255, 'f') + "</fileUrl></content>"));
}

TEST_F(ConfigExchange, AnswersReadOnlyWhatTheirResultAllows) {
    CMgsGetConfigVerRspMsg failed;
    ASSERT_EQ(DecodeBlock(failed, 0x341F0394,
                          Body("x", "<content><result>5</result><type>2</type><version>9</version></content>"), 200),
              0);
    // The version 9 in the body is skipped because result 5 is not 0; result and type are read
    // regardless.
    EXPECT_EQ(failed.m_content.result, 5);
    EXPECT_EQ(failed.m_content.type, 2);
    EXPECT_EQ(failed.m_content.version, 0);

    // A missing result element counts as 0, that is as success, so the version is read.
    CMgsGetConfigVerRspMsg noResult;
    ASSERT_EQ(DecodeBlock(noResult, 0x341F0394, Body("x", "<content><type>2</type><version>9</version></content>")), 0);
    EXPECT_EQ(noResult.m_content.result, 0);
    EXPECT_EQ(noResult.m_content.version, 9);

    CMgsDownloadConfigRspMsg refused;
    ASSERT_EQ(DecodeBlock(refused, 0x341F0396,
                          Body("x", "<content><result>1</result><type>3</type><ftpUser>u</ftpUser></content>")),
              0);
    EXPECT_EQ(refused.m_content.type, 3);
    EXPECT_STREQ(refused.m_content.ftpUser, "");

    CMgsDownloadConfigRspMsg accepted;
    ASSERT_EQ(DecodeBlock(accepted, 0x341F0396,
                          Body("x",
                               "<content><result>0</result><ftpUser>u</ftpUser><ftpPassword>p</ftpPassword>"
                               "<fileUrl>" +
                                   std::string(600, 'f') + "</fileUrl></content>")),
              0);
    EXPECT_STREQ(accepted.m_content.ftpUser, "u");
    EXPECT_STREQ(accepted.m_content.ftpPassword, "p");
    // 600 characters are cut to 511, leaving room for the terminator. The address field of this
    // answer is larger than those of the upload messages, which stop at 255.
    EXPECT_EQ(std::string(accepted.m_content.fileUrl), std::string(511, 'f'));
}

TEST_F(ConfigExchange, AReceivedUploadStartAnswerFollowsItsStatus) {
    // One body for both statuses, so any difference in the fields read comes from the status in
    // the packet header alone.
    const std::string full = Body("x",
                                  "<content><type>4</type><ftpUser>u</ftpUser><ftpPassword>p</ftpPassword>"
                                  "<fileUrl>" +
                                      std::string(300, 'f') + "</fileUrl></content>");
    CMgsConfigUploadStartRspMsg refused;
    ASSERT_EQ(DecodeBlock(refused, 0x341F039A, full, 603), 0);
    // The result is derived from status 603, as the body has no such element. The decode itself
    // succeeds, but even the type stays 0.
    EXPECT_EQ(refused.m_content.result, -1);
    EXPECT_EQ(refused.m_content.type, 0);
    EXPECT_STREQ(refused.m_content.ftpUser, "");
    EXPECT_STREQ(refused.m_content.fileUrl, "");

    CMgsConfigUploadStartRspMsg accepted;
    ASSERT_EQ(DecodeBlock(accepted, 0x341F039A, full, 200), 0);
    EXPECT_EQ(accepted.m_content.result, 0);
    EXPECT_EQ(accepted.m_content.type, 4);
    EXPECT_STREQ(accepted.m_content.ftpUser, "u");
    EXPECT_STREQ(accepted.m_content.ftpPassword, "p");
    EXPECT_EQ(std::string(accepted.m_content.fileUrl), std::string(255, 'f'));

    CMgsConfigUploadStartRspMsg noContent;
    // Content is required even in a refused answer. The result is already -1 although the decode
    // fails, so it doesn't depend on finding content. A missing element is not damage, since the
    // XML is well formed.
    EXPECT_EQ(DecodeBlock(noContent, 0x341F039A, Body("x", ""), 603), -1);
    EXPECT_EQ(noContent.m_content.result, -1);
    EXPECT_FALSE(noContent.IsDamaged());
}

TEST_F(ConfigExchange, RequestsReadTheirFieldsAndNeedContent) {
    CMgsConfigUploadNotifyReqMsg notice;
    ASSERT_EQ(DecodeBlock(notice, 0x1F340397,
                          "<msg><header/><content><fileUrl>" + std::string(300, 'f') +
                              "</fileUrl><type>7</type><ftpPassword>p</ftpPassword><type>8</type></content></msg>"),
              0);
    // Of two type elements the first wins, so 7 is kept and 8 ignored. The body also shows that
    // the root may have another name and that the fields may come in any order.
    EXPECT_EQ(notice.m_content.type, 7);
    EXPECT_STREQ(notice.m_content.ftpUser, "");
    EXPECT_STREQ(notice.m_content.ftpPassword, "p");
    EXPECT_EQ(std::string(notice.m_content.fileUrl), std::string(255, 'f'));

    CMgsConfigChangeNotifyReqMsg change;
    ASSERT_EQ(DecodeBlock(change, 0x1F34039D, Body("x", "<content><version>-4</version><type>2</type></content>")), 0);
    EXPECT_EQ(change.m_content.type, 2);
    EXPECT_EQ(change.m_content.version, -4);

    CMgsConfigUploadEndReqMsg end;
    ASSERT_EQ(DecodeBlock(end, 0x1F34039B, Body("x", "<content><fileUrl>a&amp;b</fileUrl></content>")), 0);
    EXPECT_STREQ(end.m_content.fileUrl, "a&b");

    CMgsDownloadConfigReqMsg noContent;
    EXPECT_EQ(DecodeBlock(noContent, 0x1F340395, Body("x", "")), -1);
    EXPECT_FALSE(noContent.IsDamaged());
    CMgsGetConfigVerReqMsg broken;
    // The content element is never closed. Broken XML sets the damage flag, unlike the missing
    // content above, and the type 1 that precedes the break is not stored.
    EXPECT_EQ(DecodeBlock(broken, 0x1F340393, "<qd_msg><header/><content><type>1</type></qd_msg>"), -1);
    EXPECT_TRUE(broken.IsDamaged());
    EXPECT_EQ(broken.m_content.type, 0);
}

TEST_F(ConfigExchange, AcknowledgementsNeedOnlyTheirHeader) {
    struct Case {
        const char* body;
        int32_t expected;
    } cases[] = {
        {"<qd_msg><header/></qd_msg>", 0},
        {"<qd_msg><header/><content><type>1</type></content></qd_msg>", 0},
        {"<qd_msg><content/></qd_msg>", -1},
    };
    // The header element is what counts: extra content is ignored, but a body without header
    // fails. The status is kept even then, because it comes from the packet header and not from
    // the XML.
    for (const Case& c : cases) {
        CMgsConfigChangeNotifyRspMsg ack;
        EXPECT_EQ(DecodeBlock(ack, 0x341F039E, c.body, 200), c.expected) << c.body;
        EXPECT_EQ(ack.m_nStatus, 200);
    }
}

// These messages exist only in block form, so both flat calls return -1, even with status and type
// left unset.
TEST_F(ConfigExchange, TheFlatFormIsRefused) {
    CMgsConfigUploadStartRspMsg msg;
    std::vector<uint8_t> buffer(64, 0xAB);
    EXPECT_EQ(msg.EncodeToBuffer(buffer.data(), 64), -1);
    EXPECT_EQ(msg.DecodeFromBuffer(buffer.data(), 64), -1);
}

} // namespace
} // namespace qds::msg::test
