// The web-service address, state notices and device information through
// real sockets: a scripted console asks, the host answers.
#include <vector>

#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using DeviceQueryService = DeviceService;

TEST_F(DeviceQueryService, WebServiceAddressIsWhatTheHostWrites) {
    struct Case {
        const char* name;
        const char* url;
        const char* user;
        const char* password;
        uint32_t answer;
        uint16_t status;
        std::string content;
    } cases[] = {
        {"url only", "http://qdms/a?x=1&y=2", "", "", 0, 200,
         "<content><url>http://qdms/a?x=1&amp;y=2</url></content>"},
        {"all three", "u", "admin", "pw", 0, 200,
         "<content><url>u</url><user-name>admin</user-name><password>pw</password></content>"},
        {"refused: no content", "u", "admin", "pw", 1, 801, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool handedCleared = false;
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_WEB_SERVICE_URL || e.webServiceUrl.url == nullptr) return 0u;
            QD_WebServiceUrl& url = *e.webServiceUrl.url;
            const QD_WebServiceUrl cleared{};
            handedCleared = std::memcmp(&url, &cleared, sizeof url) == 0;
            std::strcpy(url.url, c.url);
            std::strcpy(url.userName, c.user);
            std::strcpy(url.password, c.password);
            return c.answer;
        });
        // Whatever body the request carries is not read.
        Send(0x36350117, 7, "<not xml");
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_WEB_SERVICE_URL, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(seen.record.webServiceUrl.kind, QD_WEB_SERVICE_URL_REQ);
        EXPECT_NE(seen.record.webServiceUrl.url, nullptr);
        EXPECT_TRUE(handedCleared);
        QD_EventRecord rest = seen.record;
        rest.webServiceUrl = {};
        EXPECT_TRUE(AllZero(rest));
        EXPECT_EQ(device.Receive(),
                  Expected(0x35360118, 7, c.status, StackBody("System", "qds to qdc get QDMS response", c.content)));
    }
}

TEST_F(DeviceQueryService, StateNoticeIsAcknowledgedWithTheHeaderAlone) {
    struct Case {
        const char* state;
        uint32_t seen;
        uint32_t answer;
        uint16_t status;
    } cases[] = {
        {"7", 7, 0, 200},
        {"-1", 0xFFFFFFFFu, 0, 200},
        {"7", 7, 1, 801},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        events.SetAnswer([&](QD_EventRecord& e) { return e.head.eventClass == QD_EVENT_STATE_NOTIFY ? c.answer : 0u; });
        Send(0x36350119, 7, DeviceBody("System", std::string("<content><state>") + c.state + "</state></content>"));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_STATE_NOTIFY, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.record.stateNotify.kind, QD_STATE_NOTIFY_REQ);
        EXPECT_EQ(seen.record.stateNotify.state, c.seen);
        QD_EventRecord rest = seen.record;
        rest.stateNotify = {};
        EXPECT_TRUE(AllZero(rest));
        EXPECT_EQ(device.Receive(), Expected(0x3536011A, 7, c.status, ""));
    }
}

// What the host does in each of the two device-information calls.
struct Call {
    uint32_t answer;
    int32_t length; // written into the record; -1000: left as it is
};

TEST_F(DeviceQueryService, DeviceInformationTakesTwoCalls) {
    const std::string request =
        DeviceBody("System", "<content><command>5</command><device-id>O1</device-id></content>");
    const std::string echoed = "<command>5</command><device-id>O1</device-id>";
    const std::string refused = "<content><command>0</command><device-id></device-id></content>";
    constexpr int32_t kLeave = -1000;
    struct Case {
        const char* name;
        std::vector<Call> calls; // the calls expected, in order
        uint16_t status;
        std::string content;
    } cases[] = {
        {"no bytes: one call", {{0, 0}}, 200, "<content>" + echoed + "</content>"},
        {"a length below 0 is none", {{0, -5}}, 200, "<content>" + echoed + "</content>"},
        {"ten bytes",
         {{0, 10}, {0, kLeave}},
         200,
         "<content>" + echoed + "<extra-data>MDEyMzQ1Njc4OQ==</extra-data></content>"},
        {"the first call's length holds",
         {{0, 10}, {0, 3000}},
         200,
         "<content>" + echoed + "<extra-data>MDEyMzQ1Njc4OQ==</extra-data></content>"},
        {"refused at once", {{1, 10}}, 801, refused},
        {"refused with the bytes: none travel", {{0, 10}, {1, kLeave}}, 801, refused},
        // Ten bytes and zeros: their text fills the most blocks a message has.
        {"as many as one answer holds",
         {{0, QD_DEVICE_INFO_MAX}, {0, kLeave}},
         200,
         "<content>" + echoed + "<extra-data>MDEyMzQ1Njc4OQAA" + std::string(347456, 'A') + "</extra-data></content>"},
        {"more than one answer holds", {{0, QD_DEVICE_INFO_MAX + 1}}, 801, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QD_EventDeviceInfo> handed;
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_DEVICE_INFO) return 0u;
            handed.push_back(e.deviceInfo);
            if (handed.size() > c.calls.size()) return 0u;
            const Call& call = c.calls[handed.size() - 1];
            if (e.deviceInfo.data != nullptr) {
                // Zeroed for the host, which fills it.
                EXPECT_EQ(std::vector<uint8_t>(e.deviceInfo.data, e.deviceInfo.data + 10), std::vector<uint8_t>(10, 0));
                std::memcpy(e.deviceInfo.data, "0123456789", 10);
            }
            if (call.length != kLeave) e.deviceInfo.length = call.length;
            return call.answer;
        });
        Send(0x3635011B, 7, request);
        EXPECT_EQ(device.ReceiveWhole(),
                  Expected(0x3536011C, 7, c.status, StackBody("System", "qds to qdc unknown", c.content)));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_DEVICE_INFO, &seen));
        QD_EventRecord rest = seen.record;
        rest.deviceInfo = {};
        EXPECT_TRUE(AllZero(rest));
        for (std::size_t i = 1; i < c.calls.size(); ++i)
            ASSERT_TRUE(events.Wait(QD_EVENT_DEVICE_INFO, nullptr));
        ExpectNothingMore();
        ASSERT_EQ(handed.size(), c.calls.size());
        for (std::size_t i = 0; i < handed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(handed[i].kind, QD_DEVICE_INFO_REQ);
            EXPECT_EQ(handed[i].command, 5u);
            EXPECT_STREQ(handed[i].deviceId, "O1");
            EXPECT_EQ(handed[i].result, 0);
            // The second call has the bytes and the length of the first.
            EXPECT_EQ(handed[i].data != nullptr, i == 1);
            EXPECT_EQ(handed[i].length, i == 0 ? 0 : c.calls[0].length);
        }
    }
}

} // namespace
} // namespace qds::stack::test
