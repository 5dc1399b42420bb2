// Alarm reports through real sockets: a scripted device reports, the host
// decides, the device reads the acknowledgement.
#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using AlarmReports = DeviceService;

TEST_F(AlarmReports, HostSeesTheAlarmAndItsVerdictIsTheStatus) {
    struct Case {
        const char* name;
        std::string content;
        uint32_t answer;
        QD_AlarmInfo seen;
        uint16_t status;
    } cases[] = {
        {"all four",
         "<content><alarm-type>3</alarm-type><channel-id>2</channel-id><alarm-status>-1</alarm-status>"
         "<alarm-time>4294967295</alarm-time></content>",
         0,
         {3, 2, -1, 4294967295u},
         200},
        {"refused", "<content><alarm-type>5</alarm-type></content>", 1, {5, 0, 0, 0}, 603},
        {"empty content reads four zeros", "<content/>", 0, {0, 0, 0, 0}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QD_AlarmInfo handed{};
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass == QD_EVENT_ALARM && e.alarm.alarm != nullptr) handed = *e.alarm.alarm;
            return e.head.eventClass == QD_EVENT_ALARM ? c.answer : 0u;
        });
        Send(0x36350401, 7, DeviceBody("Alarm", c.content));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ALARM, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(seen.record.head.kind, QD_ALARM_REQ);
        EXPECT_EQ(std::memcmp(&handed, &c.seen, sizeof handed), 0);
        // Nothing but the class, the kind and the pointer.
        QD_EventRecord rest = seen.record;
        rest.alarm.alarm = nullptr;
        EXPECT_EQ(rest.head.eventClass, QD_EVENT_ALARM);
        rest.head.eventClass = 0;
        rest.head.kind = 0;
        EXPECT_TRUE(AllZero(rest));
        // The header alone, roles swapped, the report's cseq.
        EXPECT_EQ(device.Receive(), Expected(0x35360402, 7, c.status, ""));
    }
}

} // namespace
} // namespace qds::stack::test
