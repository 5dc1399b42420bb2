// A device written from docs/messages.md alone: it registers, then answers
// the host's alarm input query with the elements and the token that the
// reference gives. The reference's entries for the exchange are checked as
// they stand in the committed file, and the device's bytes are literals.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <fstream>
#include <sstream>
#include <string>

#include "QDGeneral.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

// The entry of one class in the reference, from its anchor to the next.
std::string ReferenceEntry(const std::string& className) {
    std::ifstream in(QDS_MESSAGES_DOC, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const std::size_t begin = doc.find("<a id=\"" + className + "\"></a>");
    if (begin == std::string::npos) return {};
    return doc.substr(begin, doc.find("<a id=", begin + 1) - begin);
}

TEST(MessagesReference, GivesTheAlarmInputQueryItsCodesElementsAndToken) {
    const std::string query = ReferenceEntry("CMgsAlarmIOQueryReqMsg");
    EXPECT_NE(query.find("### `04 A1` CMgsAlarmIOQueryReqMsg"), std::string::npos) << query;
    EXPECT_NE(query.find("No content elements."), std::string::npos) << query;
    const std::string answer = ReferenceEntry("CMgsAlarmIOQueryRspMsg");
    EXPECT_NE(answer.find("### `04 A2` CMgsAlarmIOQueryRspMsg"), std::string::npos) << answer;
    EXPECT_NE(answer.find("- Token: the device's session token, in both directions"), std::string::npos) << answer;
    EXPECT_NE(answer.find("needs a root of any name, `header` and `content`"), std::string::npos) << answer;
    for (const char* row : {"| `moduleState` | list of elements | at most 32 entries |",
                            "| `moduleState/address` | decimal | int32 | always, also 0 |",
                            "| `moduleState/state` | decimal | int32 | always, also 0 |"}) {
        EXPECT_NE(answer.find(row), std::string::npos) << row << "\n" << answer;
    }
    const std::string tokens = ReferenceEntry("CQDRegRspMsg");
    EXPECT_NE(tokens.find("- Token: the token of this registration"), std::string::npos) << tokens;
}

// A registrar made through the exported functions, its requests timing out
// after 200 ms, and a console device that registered to it from literal
// bytes and keeps the token it was given.
using DeviceFromReference = ExportedRegistrar;

TEST_F(DeviceFromReference, AnswersTheAlarmInputQueryWithItsOwnToken) {
    const std::string body =
        "<?xml version=\"1.0\" ?><qd_msg><header><method>Alarm</method><action>qdh to qds unknown</action>"
        "</header><content><moduleState><address>1</address><state>0</state></moduleState><moduleState>"
        "<address>2</address><state>1</state></moduleState></content></qd_msg>";
    // The reference's token rule, and the answer of a device that did not
    // follow it: 0, as before its registration, or a token of its own.
    struct Case {
        const char* name;
        bool ownToken;
        uint32_t otherToken;
    } cases[] = {{"its own token", true, 0}, {"token 0", false, 0}, {"a token of its own making", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seq = 0;
        ASSERT_EQ(QD_AlarmIOQuery(instance, connId, &seq), 0u);
        const Bytes request = device.Receive();
        ASSERT_GE(request.size(), 32u);
        // The registrar asks role 33 whatever the device's role; the query's
        // content is empty.
        EXPECT_EQ(WordAt(request, 8), 0x353304A1u);
        EXPECT_EQ(WordAt(request, 24), token);
        EXPECT_NE(BodyOf(request).find("<content/></qd_msg>"), std::string::npos) << BodyOf(request);
        const uint32_t sent = c.ownToken ? token : (c.otherToken == 1 ? token + 1 : 0);
        device.SendTo(port, Message(0x333504A2, WordAt(request, 20), sent, 200, body));
        SeenEvent answer{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ALARM, &answer, QD_MGS_ALARM_IO_QUERY_RSP));
        EXPECT_EQ(answer.seq, seq);
        const QD_MgsAlarmIOQueryRsp& got = answer.record.mgsAlarmIOAnswer.answer;
        if (!c.ownToken) {
            EXPECT_EQ(got.result, QD_RESULT_TIMEOUT);
            continue;
        }
        EXPECT_EQ(got.result, QD_RESULT_OK);
        ASSERT_EQ(got.count, 2);
        EXPECT_EQ(got.moduleState[0].address, 1);
        EXPECT_EQ(got.moduleState[0].state, 0);
        EXPECT_EQ(got.moduleState[1].address, 2);
        EXPECT_EQ(got.moduleState[1].state, 1);
    }
}

} // namespace
} // namespace qds::stack::test
