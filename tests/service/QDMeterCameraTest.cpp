#include <cstring>

#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using MeterCameraService = MgsServiceTest;

// Field by field: the entry's padding stays 0 as in the library's record.
void Camera(QD_MgsIpcGrantInfo& camera, int32_t type, const char* ip, uint16_t cameraPort, const char* user,
            const char* password, const char* rtspUrl, int32_t no) {
    camera.type = type;
    std::strcpy(camera.ip, ip);
    camera.port = cameraPort;
    std::strcpy(camera.user, user);
    std::strcpy(camera.password, password);
    std::strcpy(camera.rtspUrl, rtspUrl);
    camera.no = no;
}

const Incoming kRequests[] = {
    // Without "value" the value is empty.
    {"OnAmrDataReportReq", 0x333503A1, PeerBody("<content><type>1</type><time>1700000000</time></content>"),
     QD_EVENT_SMART_HOME, QD_SH_AMR_DATA_REPORT_REQ,
     [](QD_EventRecord& e) {
         e.shAmrDataReport.report = {1, 1700000000, ""};
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
    // Two cameras, the second with its numbers alone; the others stay 0.
    {"OnIPCGrantReq", 0x333503B1,
     PeerBody("<content><info><type>1</type><ip>10.0.0.9</ip><port>65535</port><user>admin</user>"
              "<password>pw</password><rtspUrl>rtsp://x/1</rtspUrl><no>1</no></info>"
              "<info><type>2</type><port>554</port><no>2</no></info></content>"),
     QD_EVENT_SMART_HOME, QD_SH_IPC_GRANT_REQ,
     [](QD_EventRecord& e) {
         e.shIpcGrant.grant.count = 2;
         Camera(e.shIpcGrant.grant.info[0], 1, "10.0.0.9", 65535, "admin", "pw", "rtsp://x/1", 1);
         Camera(e.shIpcGrant.grant.info[1], 2, "", 554, "", "", "", 2);
     },
     nullptr, "Control", "qds to qdh unknown", "", ""},
};

TEST_F(MeterCameraService, PeerReportsAreAnsweredWithTheHostsVerdict) {
    uint32_t cseq = 40;
    for (const Incoming& c : kRequests) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
        ExpectRefusedUnread(c);
        ExpectDropped(c.code);
    }
}

TEST_F(MeterCameraService, AGrantOfNineCamerasKeepsEight) {
    std::string cameras;
    for (int i = 1; i <= 9; ++i)
        cameras +=
            "<info><type>1</type><port>" + std::to_string(i) + "</port><no>" + std::to_string(i) + "</no></info>";
    ExpectAnswered({"OnIPCGrantReq", 0x333503B1, PeerBody("<content>" + cameras + "</content>"), QD_EVENT_SMART_HOME,
                    QD_SH_IPC_GRANT_REQ,
                    [](QD_EventRecord& e) {
                        e.shIpcGrant.grant.count = 8;
                        for (int i = 0; i < 8; ++i)
                            Camera(e.shIpcGrant.grant.info[i], 1, "", static_cast<uint16_t>(i + 1), "", "", "", i + 1);
                    },
                    nullptr, "Control", "qds to qdh unknown", "", ""},
                   true, 41);
}

// No function of the library sends these requests; an entry made by hand
// shows the answers are complete.
TEST_F(MeterCameraService, AnswersToRequestsOfThisSide) {
    auto refused = [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; };
    ExpectMatched({"OnAmrDataReportRsp", 0x333503A2, 126, 200, PeerBody(""), QD_EVENT_SMART_HOME,
                   QD_SH_AMR_DATA_REPORT_RSP, nullptr},
                  70);
    ExpectMatched({"OnAmrDataReportRsp", 0x333503A2, 126, 603, PeerBody(""), QD_EVENT_SMART_HOME,
                   QD_SH_AMR_DATA_REPORT_RSP, refused},
                  71);
    ExpectMatched(
        {"OnIPCGrantRsp", 0x333503B2, 127, 200, PeerBody(""), QD_EVENT_SMART_HOME, QD_SH_IPC_GRANT_RSP, nullptr}, 72);
    ExpectMatched(
        {"OnIPCGrantRsp", 0x333503B2, 127, 801, PeerBody(""), QD_EVENT_SMART_HOME, QD_SH_IPC_GRANT_RSP, refused}, 73);
    ExpectUnmatched("OnAmrDataReportRsp", 0x333503A2, 127);
    ExpectUnmatched("OnIPCGrantRsp", 0x333503B2, 126);
}

} // namespace
} // namespace qds::stack::test
