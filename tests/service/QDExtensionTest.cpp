// The two extension queries through real sockets: a scripted console asks,
// the host answers with a list it sizes itself, or with a virtual code.
#include <functional>
#include <vector>

#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using ExtensionQuery = DeviceService;

const char* const kPeerParties =
    "<from><display-name>Hall</display-name><device-id>C1</device-id>"
    "<end-type>54</end-type></from><to><device-id>S1</device-id></to>";

QD_ExtensionAgentRecord Extension(uint8_t endType, const char* telNum, const char* ip, const char* deviceId) {
    QD_ExtensionAgentRecord entry{};
    entry.endType = endType;
    std::strcpy(entry.telNum, telNum);
    std::strcpy(entry.ipAddress, ip);
    std::strcpy(entry.deviceId, deviceId);
    return entry;
}

// The host's part in one call: it sees the record and writes into it.
using HostCall = std::function<uint32_t(QD_EventExtension&)>;

uint32_t Count(QD_EventExtension& e, int32_t count) {
    e.count = count;
    return 0;
}

// Fills the list it was given with entries A, B, C...
uint32_t Fill(QD_EventExtension& e, int32_t entries) {
    for (int32_t i = 0; i < entries; ++i) {
        const char name[2] = {static_cast<char>('A' + i), '\0'};
        e.list[i] = Extension(static_cast<uint8_t>(0x33 + i), name, "", name);
    }
    return 0;
}

std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST_F(ExtensionQuery, HostSizesTheListThenFillsIt) {
    const std::string request = std::string(kXmlDecl) + "<qd_msg><header><method>System</method><cseq>7</cseq>" +
                                kPeerParties +
                                "</header><content><agent-info><end-type>52</end-type><display-name>Gate"
                                "</display-name><device-id>O1</device-id><ip-address>10.0.0.9</ip-address>"
                                "</agent-info></content></qd_msg>";
    const std::string ok = "<ret-code>200</ret-code><ret-description>OK</ret-description>";
    const std::string declined =
        "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>";
    const std::string agentA = "<agent><end-type>51</end-type><tel-num>A</tel-num><device-id>A</device-id></agent>";
    const std::string agentB = "<agent><end-type>52</end-type><tel-num>B</tel-num><device-id>B</device-id></agent>";
    QD_ExtensionAgentRecord elsewhere[4] = {Extension(1, "X", "", "X"), Extension(1, "Y", "", "Y")};
    struct Case {
        const char* name;
        std::vector<HostCall> calls; // the calls expected, in order
        uint16_t status;
        std::string content;
    } cases[] = {
        {"none: one call", {[](QD_EventExtension&) { return 0u; }}, 200, "<content>" + ok + "</content>"},
        {"a count below 0 is none",
         {[](QD_EventExtension& e) { return Count(e, -3); }},
         200,
         "<content>" + ok + "</content>"},
        {"two",
         {[](QD_EventExtension& e) { return Count(e, 2); }, [](QD_EventExtension& e) { return Fill(e, 2); }},
         200,
         "<content>" + ok + "<agent-info><exyension-num>2</exyension-num>" + agentA + agentB +
             "</agent-info></content>"},
        {"refused at once", {[](QD_EventExtension& e) { return Count(e, 2) + 1; }}, 603, declined},
        {"refused with the list",
         {[](QD_EventExtension& e) { return Count(e, 2); }, [](QD_EventExtension& e) { return Fill(e, 2) + 1; }},
         603,
         declined},
        {"a count raised later sends no more than the list",
         {[](QD_EventExtension& e) { return Count(e, 2); },
          [](QD_EventExtension& e) { return Fill(e, 2) + Count(e, 5); }},
         200,
         "<content>" + ok + "<agent-info><exyension-num>2</exyension-num>" + agentA + agentB +
             "</agent-info></content>"},
        {"a count lowered later sends fewer",
         {[](QD_EventExtension& e) { return Count(e, 3); },
          [](QD_EventExtension& e) { return Fill(e, 3) + Count(e, 1); }},
         200,
         "<content>" + ok + "<agent-info><exyension-num>1</exyension-num>" + agentA + "</agent-info></content>"},
        {"a list moved elsewhere is not followed",
         {[](QD_EventExtension& e) { return Count(e, 1); },
          [&elsewhere](QD_EventExtension& e) {
              Fill(e, 1);
              e.list = elsewhere;
              return Count(e, 2);
          }},
         200,
         "<content>" + ok + "<agent-info><exyension-num>1</exyension-num>" + agentA + "</agent-info></content>"},
        {"as many as one answer holds",
         {[](QD_EventExtension& e) { return Count(e, QD_EXTENSION_MAX); },
          [](QD_EventExtension& e) {
              for (int32_t i = 0; i < e.count; ++i)
                  e.list[i] = Extension(0x33, "A", "", "A");
              return 0u;
          }},
         200,
         "<content>" + ok + "<agent-info><exyension-num>697</exyension-num>" + Repeated(agentA, 697) +
             "</agent-info></content>"},
        {"more than one answer holds",
         {[](QD_EventExtension& e) { return Count(e, QD_EXTENSION_MAX + 1); }},
         603,
         declined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QD_EventExtension> handed;
        std::vector<std::vector<uint8_t>> lists; // the bytes of the list handed
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_EXTENSION) return 0u;
            handed.push_back(e.extension);
            lists.emplace_back();
            if (e.extension.list != nullptr) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(e.extension.list);
                lists.back().assign(bytes, bytes + e.extension.count * sizeof(QD_ExtensionAgentRecord));
            }
            return handed.size() <= c.calls.size() ? c.calls[handed.size() - 1](e.extension) : 0u;
        });
        const std::size_t mark = CurrentLogText().size();
        Send(0x3635010B, 7, request);
        EXPECT_EQ(device.ReceiveWhole(),
                  Expected(0x3536010C, 7, c.status,
                           StackBody("System", "qds to qdc extention response", c.content, 7, kPeerParties)));
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            ASSERT_TRUE(events.Wait(QD_EVENT_EXTENSION, nullptr));
        ExpectNothingMore();
        // Said of every answer that went out, a refusal too.
        EXPECT_NE(
            CurrentLogText().find("CQDConnUser::OnExtensionQueryReq() : send data ok. deviceid=dev-1 ip=127.0.0.1 "
                                  "port=" +
                                      std::to_string(device.Port()) + " mac=00:11:22:33:44:55.",
                                  mark),
            std::string::npos);
        ASSERT_EQ(handed.size(), c.calls.size());
        for (std::size_t i = 0; i < handed.size(); ++i) {
            SCOPED_TRACE(i);
            const QD_EventExtension& query = handed[i];
            EXPECT_EQ(query.kind, QD_EXTENSION_QUERY_REQ);
            EXPECT_EQ(query.agentInfo.endType, 52);
            EXPECT_STREQ(query.agentInfo.displayName, "Gate");
            EXPECT_STREQ(query.agentInfo.host, "10.0.0.9");
            EXPECT_STREQ(query.agentInfo.deviceId, "O1");
            EXPECT_EQ(query.from.endType, 54);
            EXPECT_STREQ(query.from.displayName, "Hall");
            EXPECT_STREQ(query.from.deviceId, "C1");
            EXPECT_STREQ(query.to.deviceId, "S1");
            // First null with count 0; then the count asked for, zeroed.
            EXPECT_EQ(query.list != nullptr, i == 1);
            EXPECT_EQ(lists[i], std::vector<uint8_t>(i == 0 ? 0 : query.count * sizeof(QD_ExtensionAgentRecord), 0));
        }
    }
}

TEST_F(ExtensionQuery, SecondQueryIsAnsweredWithTheHostsCode) {
    struct Case {
        const char* name;
        uint32_t answer;
        uint16_t status;
        const char* content;
    } cases[] = {
        {"accepted", 0, 200, "<content><device-id>O1-v</device-id><virt-code>V9</virt-code></content>"},
        {"refused: nothing travels", 1, 603, "<content/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QD_ExtQuery2Info handed{};
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_EXT_QUERY2 || e.extQuery2.u.info == nullptr) return 0u;
            handed = *e.extQuery2.u.info;
            std::strcpy(e.extQuery2.u.info->deviceId, "O1-v");
            std::strcpy(e.extQuery2.u.info->virtCode, "V9");
            return c.answer;
        });
        Send(0x36350123, 7, DeviceBody("System", "<content><device-id>O1</device-id></content>"));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_EXT_QUERY2, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.record.extQuery2.kind, QD_EXT_QUERY2_REQ);
        EXPECT_STREQ(handed.deviceId, "O1");
        EXPECT_STREQ(handed.virtCode, "");
        QD_EventRecord rest = seen.record;
        rest.extQuery2 = {};
        EXPECT_TRUE(AllZero(rest));
        // No parties: the short header.
        EXPECT_EQ(device.Receive(),
                  Expected(0x35360124, 7, c.status, StackBody("System", "qds to qdc unknown", c.content)));
    }
}

} // namespace
} // namespace qds::stack::test
