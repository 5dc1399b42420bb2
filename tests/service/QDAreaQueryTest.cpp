// The QDO area query through real sockets: a scripted console asks, the
// host lists the QDO devices of its area.
#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using AreaQuery = DeviceService;

QD_GrantConfigDev Qdo(const char* telNum, const char* deviceId, const char* displayName) {
    QD_GrantConfigDev entry{};
    std::strcpy(entry.telNum, telNum);
    std::strcpy(entry.deviceId, deviceId);
    std::strcpy(entry.displayName, displayName);
    // Address and port never travel in an area answer.
    std::strcpy(entry.ipAddress, "10.9.9.9");
    entry.port = 12801;
    return entry;
}

TEST_F(AreaQuery, HostFillsTheListOfTheAnswer) {
    const std::string ok = "<ret-code>200</ret-code><ret-description>OK</ret-description>";
    struct Case {
        const char* name;
        int32_t count;
        uint32_t answer;
        uint16_t status;
        std::string content;
    } cases[] = {
        {"two devices", 2, 0, 200,
         "<content>" + ok +
             "<qdo-info><num>2</num><qdo><tel-num>101</tel-num><device-id>O1</device-id>"
             "<display-name>Gate</display-name></qdo><qdo><device-id>O2</device-id></qdo></qdo-info></content>"},
        {"none", 0, 0, 200, "<content>" + ok + "</content>"},
        {"more than twenty send none", 21, 0, 200, "<content>" + ok + "</content>"},
        {"refused: what the host wrote stays home", 2, 1, 801,
         "<content><ret-code>801</ret-code><ret-description></ret-description></content>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool handedCleared = false;
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_QDO_AREA || e.qdoArea.list == nullptr) return 0u;
            QD_QdoAreaList& list = *e.qdoArea.list;
            const QD_QdoAreaList cleared{};
            handedCleared = std::memcmp(&list, &cleared, sizeof list) == 0;
            list.count = c.count;
            list.entries[0] = Qdo("101", "O1", "Gate");
            list.entries[1] = Qdo("", "O2", "");
            list.entries[2] = Qdo("103", "O3", "Third");
            return c.answer;
        });
        Send(0x36350111, 7, "");
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_QDO_AREA, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(seen.record.qdoArea.kind, QD_QDO_AREA_QUERY_REQ);
        EXPECT_NE(seen.record.qdoArea.list, nullptr);
        EXPECT_EQ(seen.record.qdoArea.result, 0);
        EXPECT_TRUE(handedCleared);
        QD_EventRecord rest = seen.record;
        rest.qdoArea = {};
        EXPECT_TRUE(AllZero(rest));
        EXPECT_EQ(device.Receive(),
                  Expected(0x35360112, 7, c.status, StackBody("System", "qds to qdc area query response", c.content)));
    }
}

} // namespace
} // namespace qds::stack::test
