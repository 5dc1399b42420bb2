#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using SceneArmStateService = MgsServiceTest;

// The host's answer; its result word is not sent whatever it holds.
void HostAnswers(QD_EventRecord& e) {
    e.shSceneArmState.answer = {9, "s-2", 3};
}

const Incoming kQueries[] = {
    {"SH_OnScene2ArmStateGetReq", 0x33350391, PeerBody("<content/>"), QD_EVENT_SMART_HOME,
     QD_SH_SCENE2ARM_STATE_GET_REQ, nullptr, HostAnswers, "Control", "qds to qdh unknown",
     "<content><sceneId>s-2</sceneId><armState>3</armState></content>", "<content/>"},
    // Accepted without an answer written: no scene, arming state 0.
    {"SH_OnScene2ArmStateGetReq", 0x33350391, PeerBody("<content/>"), QD_EVENT_SMART_HOME,
     QD_SH_SCENE2ARM_STATE_GET_REQ, nullptr, nullptr, "Control", "qds to qdh unknown",
     "<content><armState>0</armState></content>", "<content/>"},
    // Nothing of the query's body is read, so a damaged one is answered.
    {"SH_OnScene2ArmStateGetReq", 0x33350391, "<qd_msg><header></qd_msg>", QD_EVENT_SMART_HOME,
     QD_SH_SCENE2ARM_STATE_GET_REQ, nullptr, HostAnswers, "Control", "qds to qdh unknown",
     "<content><sceneId>s-2</sceneId><armState>3</armState></content>", "<content/>"},
};

TEST_F(SceneArmStateService, PeerQueryIsAnsweredWithTheHostsAnswer) {
    uint32_t cseq = 40;
    for (const Incoming& c : kQueries) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
    }
    ExpectRefusedUnread(kQueries[0]);
}

TEST_F(SceneArmStateService, QueryOfTheHost) {
    const QD_MgsEmptyReq request{};
    ExpectRequestRoundTrips({"SH_Scene2ArmStateGet",
                             [&](CQDConnUser& c, uint32_t* seq) { return c.SH_Scene2ArmStateGet(seq, &request); },
                             0x35330391, "Control", "qds to qdh unknown", "<content/>", 0x33350392,
                             PeerBody("<content><sceneId>s-3</sceneId><armState>-2</armState></content>"),
                             QD_EVENT_SMART_HOME, QD_SH_SCENE2ARM_STATE_GET_RSP,
                             [](QD_EventRecord& e) {
                                 e.shSceneArmState.answer = {0, "s-3", -2};
                             }});
}

TEST_F(SceneArmStateService, AnswersAndTheirResult) {
    const uint32_t rsp = 0x33350392;
    const Answer rows[] = {
        // Missing elements leave their fields empty or 0.
        {"SH_OnScene2ArmStateGetRsp", rsp, 119, 200, PeerBody("<content><armState>5</armState></content>"),
         QD_EVENT_SMART_HOME, QD_SH_SCENE2ARM_STATE_GET_RSP,
         [](QD_EventRecord& e) {
             e.shSceneArmState.answer = {0, "", 5};
         }},
        // Another status, or a damaged 200: the result alone.
        {"SH_OnScene2ArmStateGetRsp", rsp, 119, 801,
         PeerBody("<content><sceneId>s-3</sceneId><armState>5</armState></content>"), QD_EVENT_SMART_HOME,
         QD_SH_SCENE2ARM_STATE_GET_RSP, [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; }},
        {"SH_OnScene2ArmStateGetRsp", rsp, 119, 200, "<qd_msg><header><content></qd_msg>", QD_EVENT_SMART_HOME,
         QD_SH_SCENE2ARM_STATE_GET_RSP, [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; }},
    };
    uint32_t cseq = 70;
    for (const Answer& a : rows)
        ExpectMatched(a, ++cseq);
    ExpectUnmatched("SH_OnScene2ArmStateGetRsp", rsp, 113);
}

} // namespace
} // namespace qds::stack::test
