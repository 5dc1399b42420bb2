#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using SceneService = MgsServiceTest;

const Incoming kRequests[] = {
    {"SH_OnSceneControlReq", 0x33350385,
     PeerBody("<content><destUserId>u1</destUserId><sceneId>s-7</sceneId></content>"), QD_EVENT_SMART_HOME,
     QD_SH_SCENE_CONTROL_REQ,
     [](QD_EventRecord& e) {
         e.shScene.scene = {"u1", "s-7"};
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
    // Without "deviceType" the device type is 0.
    {"SH_OnSceneControlDeviceFailReq", 0x33350387,
     PeerBody("<content><destUserId>u2</destUserId><deviceId>lamp</deviceId></content>"), QD_EVENT_SMART_HOME,
     QD_SH_SCENE_CONTROL_DEVICE_FAIL_REQ,
     [](QD_EventRecord& e) {
         e.shSceneDeviceFail.report = {"u2", "lamp", 0};
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
    // The end of scene control has the layout of the request to run one.
    {"SH_OnSceneControlEndReq", 0x33350389, PeerBody("<content><sceneId>s-8</sceneId></content>"), QD_EVENT_SMART_HOME,
     QD_SH_SCENE_CONTROL_END_REQ,
     [](QD_EventRecord& e) {
         e.shScene.scene = {"", "s-8"};
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
    {"SH_OnSceneChangeNotifyReq", 0x3335038B, PeerBody("<content/>"), QD_EVENT_SMART_HOME,
     QD_SH_SCENE_CHANGE_NOTIFY_REQ, nullptr, nullptr, "Control", "qds to qdh unknown", "", ""},
};

TEST_F(SceneService, PeerRequestsAreAnsweredWithTheHostsVerdict) {
    uint32_t cseq = 40;
    for (const Incoming& c : kRequests) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
        ExpectRefusedUnread(c);
        ExpectDropped(c.code);
    }
}

TEST_F(SceneService, SceneControlOfTheHost) {
    const QD_MgsSceneControlReq request{"", "s-1"};
    ExpectRequestRoundTrips({"SH_SceneControl",
                             [&](CQDConnUser& c, uint32_t* seq) { return c.SH_SceneControl(seq, &request); },
                             0x35330385, "Control", "qds to qdh unknown", "<content><sceneId>s-1</sceneId></content>",
                             0x33350386, PeerBody(""), QD_EVENT_SMART_HOME, QD_SH_SCENE_CONTROL_RSP, nullptr});
}

// The answers to the peer's reports wait for requests that the library
// never sends; an entry made by hand shows they are complete.
TEST_F(SceneService, AnswersToReportsOfThisSide) {
    struct Row {
        const char* logName;
        uint32_t code;
        uint32_t type;
        uint32_t kind;
    } rows[] = {
        {"SH_OnSceneControlDeviceFailRsp", 0x33350388, 116, QD_SH_SCENE_CONTROL_DEVICE_FAIL_RSP},
        {"SH_OnSceneControlEndRsp", 0x3335038A, 117, QD_SH_SCENE_CONTROL_END_RSP},
        {"SH_OnSceneChangeNotifyRsp", 0x3335038C, 118, QD_SH_SCENE_CHANGE_NOTIFY_RSP},
    };
    uint32_t cseq = 70;
    for (const Row& r : rows) {
        ExpectUnmatched(r.logName, r.code, 115);
        ExpectMatched({r.logName, r.code, r.type, 200, PeerBody(""), QD_EVENT_SMART_HOME, r.kind, nullptr}, ++cseq);
        ExpectMatched({r.logName, r.code, r.type, 603, PeerBody(""), QD_EVENT_SMART_HOME, r.kind,
                       [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; }},
                      ++cseq);
    }
    ExpectUnmatched("SH_OnSceneControlRsp", 0x33350386, 116);
}

} // namespace
} // namespace qds::stack::test
