#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using SmartHomeService = MgsServiceTest;

const Incoming kRequests[] = {
    {"SH_OnDeviceControlReq", 0x33350381,
     PeerBody("<content><destUserId>u1</destUserId><deviceId>d&amp;1</deviceId><deviceType>2</deviceType>"
              "<code>-5</code><value>on</value></content>"),
     QD_EVENT_SMART_HOME, QD_SH_DEVICE_CONTROL_REQ,
     [](QD_EventRecord& e) {
         e.shDeviceControl.request = {"u1", "d&1", 2, -5, "on"};
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
    // Missing elements leave their fields empty or 0; the failures are
    // logged under the device-control name.
    {"SH_OnDeviceControlReq", 0x33350383, PeerBody("<content><deviceId>lamp</deviceId><code>1</code></content>"),
     QD_EVENT_SMART_HOME, QD_SH_DEVICE_STATE_NOTIFY_REQ,
     [](QD_EventRecord& e) {
         e.shDeviceState.notice = {"lamp", 0, 1, ""};
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
};

TEST_F(SmartHomeService, PeerRequestsAreAnsweredWithTheHostsVerdict) {
    uint32_t cseq = 40;
    for (const Incoming& c : kRequests) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
        ExpectRefusedUnread(c);
        ExpectDropped(c.code);
    }
}

TEST_F(SmartHomeService, DeviceControlOfTheHost) {
    const QD_MgsDeviceControlReq request{"u1", "", 3, 0, "50%"};
    ExpectRequestRoundTrips(
        {"SH_DeviceControl", [&](CQDConnUser& c, uint32_t* seq) { return c.SH_DeviceControl(seq, &request); },
         0x35330381, "Control", "qds to qdh unknown",
         "<content><destUserId>u1</destUserId><deviceType>3</deviceType><code>0</code><value>50%</value></content>",
         0x33350382, PeerBody(""), QD_EVENT_SMART_HOME, QD_SH_DEVICE_CONTROL_RSP, nullptr});
}

// No request of the library has the device-state type; an answer finds
// one only when the entry was made by hand.
TEST_F(SmartHomeService, DeviceStateAnswer) {
    ExpectUnmatched("SH_OnDeviceStateNotifyRsp", 0x33350384, 113);
    ExpectUnmatched("SH_OnDeviceControlRsp", 0x33350382, 114);
    ExpectMatched({"SH_OnDeviceStateNotifyRsp", 0x33350384, 114, 200, PeerBody(""), QD_EVENT_SMART_HOME,
                   QD_SH_DEVICE_STATE_NOTIFY_RSP, nullptr},
                  70);
    ExpectMatched({"SH_OnDeviceStateNotifyRsp", 0x33350384, 114, 801, PeerBody(""), QD_EVENT_SMART_HOME,
                   QD_SH_DEVICE_STATE_NOTIFY_RSP, [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; }},
                  71);
}

} // namespace
} // namespace qds::stack::test
