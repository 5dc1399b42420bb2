#include <cstring>

#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

// A door station: the upload notice goes to the peer in its own role.
class ConfigExchangeService : public MgsServiceTest {
protected:
    uint8_t PeerRole() const override { return QD_ROLE_QDO; }
};

const char* const kAction = "qds to qdo unknown";

Incoming Query(uint32_t code, uint32_t kind, const char* body, FillEvent event, FillEvent answer, const char* accepted,
               const char* refused) {
    return {
        "",      code,     PeerBody(body), QD_EVENT_SMART_HOME, kind, std::move(event), std::move(answer), "Control",
        kAction, accepted, refused};
}

TEST_F(ConfigExchangeService, PeerQueriesAreAnsweredWithTheHostsAnswer) {
    auto type = [](int32_t t) { return [t](QD_EventRecord& e) { e.mgsTypeQuery.request.type = t; }; };
    Incoming queries[] = {
        // A refused version query sends the zero record, version included.
        Query(
            0x34350393, QD_SH_GET_CONFIG_VER_REQ, "<content><type>4</type></content>", type(4),
            [](QD_EventRecord& e) {
                e.shConfigVer.answer = {0, 4, 12};
            },
            "<content><result>0</result><type>4</type><version>12</version></content>",
            "<content><result>0</result><type>0</type><version>0</version></content>"),
        // The host's own result goes out, and then no version.
        Query(
            0x34350393, QD_SH_GET_CONFIG_VER_REQ, "<content><type>4</type></content>", type(4),
            [](QD_EventRecord& e) {
                e.shConfigVer.answer = {2, 4, 12};
            },
            "<content><result>2</result><type>4</type></content>",
            "<content><result>0</result><type>0</type><version>0</version></content>"),
        // Accepted without an answer written: the type stays where the
        // result lies.
        Query(0x34350393, QD_SH_GET_CONFIG_VER_REQ, "<content><type>4</type></content>", type(4), nullptr,
              "<content><result>4</result><type>0</type></content>",
              "<content><result>0</result><type>0</type><version>0</version></content>"),
        Query(
            0x34350395, QD_SH_DOWNLOAD_CONFIG_REQ, "<content><type>1</type></content>", type(1),
            [](QD_EventRecord& e) {
                e.shDownloadConfig.answer = {0, 1, "ftp", "pw", "ftp://h/c.bin"};
            },
            "<content><result>0</result><type>1</type><ftpUser>ftp</ftpUser><ftpPassword>pw</ftpPassword>"
            "<fileUrl>ftp://h/c.bin</fileUrl></content>",
            "<content><result>0</result><type>0</type></content>"),
        Query(
            0x34350395, QD_SH_DOWNLOAD_CONFIG_REQ, "<content><type>1</type></content>", type(1),
            [](QD_EventRecord& e) {
                e.shDownloadConfig.answer = {3, 1, "ftp", "pw", "ftp://h/c.bin"};
            },
            "<content><result>3</result><type>1</type></content>",
            "<content><result>0</result><type>0</type></content>"),
        // The result of an upload start follows the status; type 0 is sent.
        Query(
            0x34350399, QD_SH_CONFIG_UPLOAD_START_REQ, "<content><type>2</type></content>", type(2),
            [](QD_EventRecord& e) {
                e.shConfigUploadStart.answer = {5, 0, "up", "", "ftp://h/u"};
            },
            "<content><type>0</type><ftpUser>up</ftpUser><fileUrl>ftp://h/u</fileUrl></content>", "<content/>"),
    };
    uint32_t cseq = 40;
    for (const Incoming& c : queries) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
    }
    const struct {
        const char* logName;
        uint32_t code;
    } names[] = {{"SH_OnGetConfigVerReq", 0x34350393},
                 {"SH_OnDownloadConfigReq", 0x34350395},
                 {"SH_OnConfigUploadStartReq", 0x34350399}};
    for (const auto& n : names) {
        Incoming c = queries[0];
        c.logName = n.logName;
        c.code = n.code;
        ExpectRefusedUnread(c);
        ExpectDropped(n.code);
    }
}

TEST_F(ConfigExchangeService, PeerNoticesAreAnsweredWithTheHostsVerdict) {
    const Incoming notices[] = {
        {"SH_OnConfigUploadNotifyReq", 0x34350397,
         PeerBody("<content><type>3</type><ftpUser>a</ftpUser><ftpPassword>b</ftpPassword>"
                  "<fileUrl>ftp://h/n</fileUrl></content>"),
         QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_NOTIFY_REQ,
         [](QD_EventRecord& e) {
             e.shConfigUploadNotify.notice = {3, "a", "b", "ftp://h/n"};
         },
         nullptr, "Control", kAction, "", ""},
        {"SH_OnConfigUploadEndReq", 0x3435039B,
         PeerBody("<content><type>3</type><fileUrl>ftp://h/e</fileUrl></content>"), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_UPLOAD_END_REQ,
         [](QD_EventRecord& e) {
             e.shConfigUploadEnd.report = {3, "ftp://h/e"};
         },
         nullptr, "Control", kAction, "", ""},
        {"SH_OnConfigChangeNotifyReq", 0x3435039D, PeerBody("<content><type>3</type><version>9</version></content>"),
         QD_EVENT_SMART_HOME, QD_SH_CONFIG_CHANGE_NOTIFY_REQ,
         [](QD_EventRecord& e) {
             e.shConfigChange.notice = {3, 9};
         },
         nullptr, "Control", kAction, "", ""},
    };
    uint32_t cseq = 40;
    for (const Incoming& c : notices) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
        ExpectRefusedUnread(c);
        ExpectDropped(c.code);
    }
}

TEST_F(ConfigExchangeService, UploadNoticeOfTheHost) {
    QD_MgsConfigUploadNotifyReq request{3, "u", "secret", ""};
    std::memset(request.fileUrl, 'f', 255); // the longest that fits
    const std::string url(255, 'f');
    ExpectRequestRoundTrips({"SH_ConfigUploadNotify",
                             [&](CQDConnUser& c, uint32_t* seq) { return c.SH_ConfigUploadNotify(seq, &request); },
                             0x35340397, "Control", kAction,
                             "<content><type>3</type><ftpUser>u</ftpUser><ftpPassword>secret</ftpPassword><fileUrl>" +
                                 url + "</fileUrl></content>",
                             0x34350398, PeerBody(""), QD_EVENT_SMART_HOME, QD_SH_CONFIG_UPLOAD_NOTIFY_RSP, nullptr});
    EXPECT_EQ(ReadLog(logBegin).find("secret"), std::string::npos);
}

TEST_F(ConfigExchangeService, AnswersToQueriesOfThisSide) {
    auto refused = [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; };
    const Answer rows[] = {
        {"SH_OnGetConfigVerRsp", 0x34350394, 120, 200,
         PeerBody("<content><result>0</result><type>4</type><version>8</version></content>"), QD_EVENT_SMART_HOME,
         QD_SH_GET_CONFIG_VER_RSP,
         [](QD_EventRecord& e) {
             e.shConfigVer.answer = {0, 4, 8};
         }},
        // The host is given the peer's result; no version comes with it.
        {"SH_OnGetConfigVerRsp", 0x34350394, 120, 200,
         PeerBody("<content><result>3</result><type>4</type><version>8</version></content>"), QD_EVENT_SMART_HOME,
         QD_SH_GET_CONFIG_VER_RSP,
         [](QD_EventRecord& e) {
             e.shConfigVer.answer = {3, 4, 0};
         }},
        {"SH_OnGetConfigVerRsp", 0x34350394, 120, 603,
         PeerBody("<content><result>0</result><type>4</type><version>8</version></content>"), QD_EVENT_SMART_HOME,
         QD_SH_GET_CONFIG_VER_RSP, refused},
        {"SH_OnGetConfigVerRsp", 0x34350394, 120, 200, "<qd_msg><header></qd_msg>", QD_EVENT_SMART_HOME,
         QD_SH_GET_CONFIG_VER_RSP, refused},
        {"SH_OnDownloadConfigRsp", 0x34350396, 121, 200,
         PeerBody("<content><result>0</result><type>1</type><ftpUser>a</ftpUser><ftpPassword>b</ftpPassword>"
                  "<fileUrl>ftp://h/d</fileUrl></content>"),
         QD_EVENT_SMART_HOME, QD_SH_DOWNLOAD_CONFIG_RSP,
         [](QD_EventRecord& e) {
             e.shDownloadConfig.answer = {0, 1, "a", "b", "ftp://h/d"};
         }},
        {"SH_OnDownloadConfigRsp", 0x34350396, 121, 200,
         PeerBody("<content><result>-2</result><type>1</type><ftpUser>a</ftpUser></content>"), QD_EVENT_SMART_HOME,
         QD_SH_DOWNLOAD_CONFIG_RSP,
         [](QD_EventRecord& e) {
             e.shDownloadConfig.answer = {-2, 1, "", "", ""};
         }},
        {"SH_OnDownloadConfigRsp", 0x34350396, 121, 811, PeerBody("<content><result>0</result></content>"),
         QD_EVENT_SMART_HOME, QD_SH_DOWNLOAD_CONFIG_RSP, refused},
        // The upload start's result follows the status, 0 for 200.
        {"SH_OnConfigUploadStartRsp", 0x3435039A, 123, 200,
         PeerBody("<content><type>2</type><ftpUser>x</ftpUser></content>"), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_UPLOAD_START_RSP,
         [](QD_EventRecord& e) {
             e.shConfigUploadStart.answer = {0, 2, "x", "", ""};
         }},
        {"SH_OnConfigUploadStartRsp", 0x3435039A, 123, 603,
         PeerBody("<content><type>2</type><ftpUser>x</ftpUser></content>"), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_UPLOAD_START_RSP, refused},
        {"SH_OnConfigUploadEndRsp", 0x3435039C, 124, 200, PeerBody(""), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_UPLOAD_END_RSP, nullptr},
        {"SH_OnConfigUploadEndRsp", 0x3435039C, 124, 603, PeerBody(""), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_UPLOAD_END_RSP, refused},
        {"SH_OnConfigChangeNotifyRsp", 0x3435039E, 125, 200, PeerBody(""), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_CHANGE_NOTIFY_RSP, nullptr},
        {"SH_OnConfigChangeNotifyRsp", 0x3435039E, 125, 603, PeerBody(""), QD_EVENT_SMART_HOME,
         QD_SH_CONFIG_CHANGE_NOTIFY_RSP, refused},
    };
    uint32_t cseq = 70;
    for (const Answer& a : rows)
        ExpectMatched(a, ++cseq);
    for (const Answer& a : {rows[0], rows[4], rows[7], rows[9], rows[11]})
        ExpectUnmatched(a.logName, a.code, 122);
    ExpectUnmatched("SH_OnConfigUploadNotifyRsp", 0x34350398, 120);
}

} // namespace
} // namespace qds::stack::test
