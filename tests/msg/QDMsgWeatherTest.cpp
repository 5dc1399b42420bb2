#include "msg/QDMsgWeather.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

// Category 9 has no texts: method and action read "Unknown", also with roles.
std::string Sent(const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><method>Unknown</method><action>Unknown</action><cseq>7</cseq>" +
           "</header>" + content + "</qd_msg>";
}

std::string Received(const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><cseq>3</cseq></header>" + content + "</qd_msg>";
}

const char* const kReport =
    "<content><date>2024-01-02</date><city>5</city><curWeather>2</curWeather><curTempeture>20C</curTempeture>"
    "<curWind>N3</curWind><weatherInfo><weather>1</weather><day>2</day><night>3</night><tempeture>5-9</tempeture>"
    "<wind>E</wind></weatherInfo><weatherInfo><weather>0</weather><day>0</day><night>0</night></weatherInfo>"
    "</content>";

const char* const kItem =
    "<content><type>3</type><title>T</title><time>-1</time><ftpUser>fu</ftpUser><ftpPassword>fp</ftpPassword>"
    "<fileUrl>ftp://h/f</fileUrl><extData>x&amp;y</extData></content>";

void FillReport(QD_MgsWeatherNotifyReq& r, int32_t count) {
    std::strcpy(r.date, "2024-01-02");
    r.city = 5;
    r.curWeather = 2;
    std::strcpy(r.curTempeture, "20C");
    std::strcpy(r.curWind, "N3");
    r.count = count;
    r.weatherInfo[0] = {1, 2, 3, "5-9", "E"};
}

void FillItem(QD_MgsInfoPushReq& item) {
    item.type = 3;
    std::strcpy(item.title, "T");
    item.time = -1;
    std::strcpy(item.ftpUser, "fu");
    std::strcpy(item.ftpPassword, "fp");
    std::strcpy(item.fileUrl, "ftp://h/f");
    std::strcpy(item.extData, "x&y");
}

class Weather : public MsgTest {
protected:
    std::string Encode(CQDMsg& msg, uint32_t code, uint16_t status = 0) {
        msg.m_nMsgType = code;
        msg.m_nCSeq = 7;
        msg.m_nStatus = status;
        return EncodeBlock(msg).Body();
    }
};

TEST_F(Weather, PushHeaderAndBodyBytes) {
    CMgsWeatherNotifyReqMsg msg;
    FillReport(msg.m_content, 2);
    msg.m_nMsgType = 0x35330903;
    msg.m_nCSeq = 7;
    msg.m_nSessionToken = 0x01020304;
    Encoded encoded = EncodeBlock(msg);
    ASSERT_EQ(encoded.result, 0);
    EXPECT_EQ(encoded.Body(), Sent(kReport));
    // Body length 443 (0x01BB).
    const std::vector<uint8_t> header = {0xEE, 0x00, 0x00, 0x28, 0, 0, 0x01, 0xBB, 0x35, 0x33, 0x09, 0x03, 0, 0, 0, 0,
                                         0,    0,    0,    0,    0, 0, 0,    7,    1,    2,    3,    4,    0, 0, 0, 0};
    EXPECT_EQ(encoded.Header(), header);
}

TEST_F(Weather, RequestsAndPushesWriteTheirContent) {
    CMgsWeatherGetReqMsg query;
    EXPECT_EQ(Encode(query, 0x33350901), Sent("<content><city>0</city></content>"));
    std::strcpy(query.m_content.date, "d1");
    query.m_content.city = -7;
    EXPECT_EQ(Encode(query, 0x33350901), Sent("<content><date>d1</date><city>-7</city></content>"));

    CMgsWeatherNotifyReqMsg push; // empty texts left out, numbers always
    EXPECT_EQ(Encode(push, 0x35330903), Sent("<content><city>0</city><curWeather>0</curWeather></content>"));
    push.m_content.count = 5;
    const std::string entry = "<weatherInfo><weather>0</weather><day>0</day><night>0</night></weatherInfo>";
    EXPECT_EQ(Encode(push, 0x35330903),
              Sent("<content><city>0</city><curWeather>0</curWeather>" + entry + entry + entry + "</content>"));

    CMgsInfoGetReqMsg info;
    info.m_content.type = 3;
    EXPECT_EQ(Encode(info, 0x33350905), Sent("<content><type>3</type></content>"));

    CMgsInfoPushReqMsg item;
    EXPECT_EQ(Encode(item, 0x35330907), Sent("<content><type>0</type><time>0</time></content>"));
    FillItem(item.m_content);
    EXPECT_EQ(Encode(item, 0x35330907), Sent(kItem));
}

TEST_F(Weather, AHostTextWithoutTerminatorSendsAtMostItsFieldLessOne) {
    CMgsInfoPushReqMsg msg;
    std::memset(msg.m_content.extData, 'e', sizeof msg.m_content.extData);
    EXPECT_EQ(Encode(msg, 0x35330907),
              Sent("<content><type>0</type><time>0</time><extData>" + std::string(511, 'e') + "</extData></content>"));
}

TEST_F(Weather, AnswersCarryTheirPartOnlyWithStatus200) {
    for (uint16_t status : {uint16_t{200}, uint16_t{603}, uint16_t{811}}) {
        const bool ok = status == 200;
        CMgsWeatherGetRspMsg weather;
        FillReport(weather.m_content.report, 2);
        EXPECT_EQ(Encode(weather, 0x35330902, status), Sent(ok ? kReport : "")) << status;
        EXPECT_EQ(weather.m_content.result, ok ? 0 : -1);
        CMgsInfoGetRspMsg info;
        FillItem(info.m_content.item);
        EXPECT_EQ(Encode(info, 0x35330906, status), Sent(ok ? kItem : "")) << status;
        EXPECT_EQ(info.m_content.result, ok ? 0 : -1);
    }
    CMgsWeatherNotifyRspMsg weatherAck;
    CMgsInfoPushRspMsg infoAck;
    EXPECT_EQ(Encode(weatherAck, 0x33350904), Sent(""));
    EXPECT_EQ(Encode(infoAck, 0x33350908), Sent(""));
}

TEST_F(Weather, ReadsEveryReportAndItemField) {
    CMgsWeatherNotifyReqMsg push;
    ASSERT_EQ(DecodeBlock(push, 0x35330903, Received(kReport)), 0);
    const QD_MgsWeatherNotifyReq& r = push.m_content;
    EXPECT_STREQ(r.date, "2024-01-02");
    EXPECT_EQ(r.city, 5);
    EXPECT_EQ(r.curWeather, 2);
    EXPECT_STREQ(r.curTempeture, "20C");
    EXPECT_STREQ(r.curWind, "N3");
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.weatherInfo[0].weather, 1);
    EXPECT_EQ(r.weatherInfo[0].day, 2);
    EXPECT_EQ(r.weatherInfo[0].night, 3);
    EXPECT_STREQ(r.weatherInfo[0].tempeture, "5-9");
    EXPECT_STREQ(r.weatherInfo[0].wind, "E");

    CMgsInfoPushReqMsg item;
    ASSERT_EQ(DecodeBlock(item, 0x35330907, Received(kItem)), 0);
    EXPECT_EQ(item.m_content.type, 3);
    EXPECT_STREQ(item.m_content.title, "T");
    EXPECT_EQ(item.m_content.time, -1);
    EXPECT_STREQ(item.m_content.ftpUser, "fu");
    EXPECT_STREQ(item.m_content.ftpPassword, "fp");
    EXPECT_STREQ(item.m_content.fileUrl, "ftp://h/f");
    EXPECT_STREQ(item.m_content.extData, "x&y");

    CMgsWeatherGetReqMsg query;
    ASSERT_EQ(DecodeBlock(query, 0x33350901, Received("<content><city>9</city><date>d2</date></content>")), 0);
    EXPECT_STREQ(query.m_content.date, "d2");
    EXPECT_EQ(query.m_content.city, 9);

    CMgsInfoGetReqMsg info;
    ASSERT_EQ(DecodeBlock(info, 0x33350905, Received("<content><type>4</type></content>")), 0);
    EXPECT_EQ(info.m_content.type, 4);
}

TEST_F(Weather, LongTextsAreCutToTheirFields) {
    CMgsInfoPushReqMsg msg;
    ASSERT_EQ(
        DecodeBlock(msg, 0x35330907,
                    Received("<content><title>" + std::string(70, 't') + "</title><fileUrl>" + std::string(300, 'u') +
                             "</fileUrl><extData>" + std::string(600, 'x') + "</extData></content>")),
        0);
    EXPECT_EQ(std::string(msg.m_content.title), std::string(63, 't'));
    EXPECT_EQ(std::string(msg.m_content.fileUrl), std::string(255, 'u'));
    EXPECT_EQ(std::string(msg.m_content.extData), std::string(511, 'x'));
}

TEST_F(Weather, TheForecastTakesEveryElementFromItsFirstEntryUpToThree) {
    struct Case {
        std::string content;
        int32_t count;
        int32_t lastWeather; // of entry count - 1
    } cases[] = {
        {"<content><city>1</city></content>", 0, 0},
        {"<content><weatherInfo><weather>1</weather></weatherInfo><weatherInfo><weather>2</weather></weatherInfo>"
         "<other><weather>7</weather></other></content>",
         3, 7},
        {"<content><weatherInfo><weather>1</weather></weatherInfo><weatherInfo><weather>2</weather></weatherInfo>"
         "<weatherInfo><weather>3</weather></weatherInfo><weatherInfo><weather>4</weather></weatherInfo></content>",
         3, 3},
        {"<content><weather>8</weather><weatherInfo><weather>1</weather></weatherInfo></content>", 1, 1},
    };
    for (const Case& c : cases) {
        CMgsWeatherNotifyReqMsg push;
        ASSERT_EQ(DecodeBlock(push, 0x35330903, Received(c.content)), 0) << c.content;
        ASSERT_EQ(push.m_content.count, c.count) << c.content;
        if (c.count > 0) {
            EXPECT_EQ(push.m_content.weatherInfo[c.count - 1].weather, c.lastWeather) << c.content;
        }
        CMgsWeatherGetRspMsg answer;
        ASSERT_EQ(DecodeBlock(answer, 0x35330902, Received(c.content), 200), 0) << c.content;
        EXPECT_EQ(answer.m_content.report.count, c.count) << c.content;
    }
}

TEST_F(Weather, AReceivedAnswerFollowsItsStatus) {
    enum Shape { kWithContent, kHeaderOnly, kNoHeader };
    auto body = [](Shape shape, const char* content) {
        if (shape == kNoHeader) return std::string(kDecl) + "<qd_msg>" + content + "</qd_msg>";
        return Received(shape == kWithContent ? content : "");
    };
    struct Case {
        uint16_t status;
        Shape shape;
        int32_t decoded;
        int32_t result;
        bool read; // the report or item was taken from the body
    } cases[] = {
        {200, kWithContent, 0, 0, true},  {603, kWithContent, 0, -1, false}, {811, kWithContent, 0, -1, false},
        {603, kHeaderOnly, 0, -1, false}, {200, kHeaderOnly, -1, 0, false},  {603, kNoHeader, -1, -1, false},
    };
    for (const Case& c : cases) {
        CMgsWeatherGetRspMsg weather;
        EXPECT_EQ(DecodeBlock(weather, 0x35330902, body(c.shape, kReport), c.status), c.decoded) << c.status;
        EXPECT_EQ(weather.m_content.result, c.result);
        EXPECT_EQ(weather.m_content.report.city, c.read ? 5 : 0);
        EXPECT_EQ(weather.m_content.report.count, c.read ? 2 : 0);

        CMgsInfoGetRspMsg info;
        EXPECT_EQ(DecodeBlock(info, 0x35330906, body(c.shape, kItem), c.status), c.decoded) << c.status;
        EXPECT_EQ(info.m_content.result, c.result);
        EXPECT_EQ(info.m_content.item.type, c.read ? 3 : 0);
        EXPECT_STREQ(info.m_content.item.extData, c.read ? "x&y" : "");
    }
}

TEST_F(Weather, WhatEachBodyMustHold) {
    struct Case {
        std::string body;
        int32_t request;
        int32_t ack;
        bool damaged;
    } cases[] = {
        {Received("<content/>"), 0, 0, false},
        {Received(""), -1, 0, false},
        {"<?xml version=\"1.0\" ?><weather><header/><content/></weather>", 0, 0, false},
        {std::string(kDecl) + "<qd_msg><content/></qd_msg>", -1, -1, false},
        {"<qd_msg><header>", -1, -1, true},
    };
    for (const Case& c : cases) {
        CMgsWeatherGetReqMsg weather;
        EXPECT_EQ(DecodeBlock(weather, 0x33350901, c.body), c.request) << c.body;
        EXPECT_EQ(weather.IsDamaged(), c.damaged) << c.body;
        CMgsInfoPushReqMsg info;
        EXPECT_EQ(DecodeBlock(info, 0x35330907, c.body), c.request) << c.body;
        CMgsWeatherNotifyRspMsg weatherAck;
        EXPECT_EQ(DecodeBlock(weatherAck, 0x33350904, c.body), c.ack) << c.body;
        CMgsInfoPushRspMsg infoAck;
        EXPECT_EQ(DecodeBlock(infoAck, 0x33350908, c.body), c.ack) << c.body;
        EXPECT_EQ(infoAck.IsDamaged(), c.damaged) << c.body;
    }
}

TEST_F(Weather, AnAnswerSpanningTwoBlocksDecodes) {
    // Over 1368 bytes: the body is joined from both blocks.
    CMgsInfoGetRspMsg msg;
    ASSERT_EQ(DecodeBlock(msg, 0x35330906,
                          Received("<content><type>1</type><fileUrl>" + std::string(600, 'u') + "</fileUrl><extData>" +
                                   std::string(700, 'x') + "</extData></content>"),
                          200),
              0);
    EXPECT_EQ(std::string(msg.m_content.item.extData), std::string(511, 'x'));
}

} // namespace
} // namespace qds::msg::test
