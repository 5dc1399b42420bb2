#include <cstring>

#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using WeatherInfoService = MgsServiceTest;

// Category 9 has no texts: method and action read "Unknown".
Incoming Request(const char* logName, uint32_t code, const char* content, uint32_t kind, FillEvent event,
                 FillEvent answer, const char* accepted, const char* refused, uint16_t refusal = 603,
                 uint32_t verdict = 1) {
    return {logName,
            code,
            PeerBody(content),
            QD_EVENT_WEATHER_INFO,
            kind,
            std::move(event),
            std::move(answer),
            "Unknown",
            "Unknown",
            accepted,
            refused,
            refusal,
            verdict};
}

void Report(QD_MgsWeatherNotifyReq& r) {
    std::strcpy(r.date, "2024-05-01");
    r.city = 7;
    r.curWeather = 1;
    std::strcpy(r.curTempeture, "20C");
    r.count = 1;
    r.weatherInfo[0] = {2, 25, 14, "14-25", "NE"};
}

const char* const kReport =
    "<content><date>2024-05-01</date><city>7</city><curWeather>1</curWeather>"
    "<curTempeture>20C</curTempeture><weatherInfo><weather>2</weather><day>25</day>"
    "<night>14</night><tempeture>14-25</tempeture><wind>NE</wind></weatherInfo></content>";

const uint32_t kNoData = static_cast<uint32_t>(QD_RESULT_STATUS_811);

TEST_F(WeatherInfoService, PeerQueriesAreAnsweredWithTheHostsAnswer) {
    auto query = [](QD_EventRecord& e) { e.weatherQuery.request = {"2024-05-01", 7}; };
    // The host's result word is not sent whatever it holds.
    auto report = [](QD_EventRecord& e) {
        e.weatherAnswer.answer.result = 5;
        Report(e.weatherAnswer.answer.report);
    };
    auto item = [](QD_EventRecord& e) { e.infoAnswer.answer.item = {2, "T", 100, "", "", "ftp://h/i", ""}; };
    const Incoming queries[] = {
        Request("OnWeatherGetReq", 0x33350901, "<content><date>2024-05-01</date><city>7</city></content>",
                QD_WEATHER_GET_REQ, query, report, kReport, ""),
        // No data: 811 and no content.
        Request("OnWeatherGetReq", 0x33350901, "<content><date>2024-05-01</date><city>7</city></content>",
                QD_WEATHER_GET_REQ, query, report, kReport, "", 811, kNoData),
        Request(
            "OnInfoGetReq", 0x33350905, "<content><type>2</type></content>", QD_INFO_GET_REQ,
            [](QD_EventRecord& e) { e.mgsTypeQuery.request.type = 2; }, item,
            "<content><type>2</type><title>T</title><time>100</time><fileUrl>ftp://h/i</fileUrl></content>", ""),
        Request(
            "OnInfoGetReq", 0x33350905, "<content><type>2</type></content>", QD_INFO_GET_REQ,
            [](QD_EventRecord& e) { e.mgsTypeQuery.request.type = 2; }, item,
            "<content><type>2</type><title>T</title><time>100</time><fileUrl>ftp://h/i</fileUrl></content>", "", 811,
            kNoData),
        // Accepted without an answer written: the query's type lies in the
        // result word, the item is zero.
        Request(
            "OnInfoGetReq", 0x33350905, "<content><type>2</type></content>", QD_INFO_GET_REQ,
            [](QD_EventRecord& e) { e.mgsTypeQuery.request.type = 2; }, nullptr,
            "<content><type>0</type><time>0</time></content>", ""),
    };
    uint32_t cseq = 40;
    for (const Incoming& c : queries) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
    }
    for (const Incoming* c : {&queries[0], &queries[2]}) {
        ExpectRefusedUnread(*c);
        ExpectDropped(c->code);
    }
}

TEST_F(WeatherInfoService, PeerPushesAreAnsweredWithTheHostsVerdict) {
    auto weather = [](QD_EventRecord& e) {
        QD_MgsWeatherNotifyReq& r = e.weatherReport.report;
        r.city = 7;
        r.curWeather = 3;
        r.count = 2;
        r.weatherInfo[0] = {1, 2, 3, "", ""};
        r.weatherInfo[1] = {4, 5, 6, "", "W"};
    };
    const char* const pushed =
        "<content><city>7</city><curWeather>3</curWeather><weatherInfo><weather>1</weather>"
        "<day>2</day><night>3</night></weatherInfo><weatherInfo><weather>4</weather><day>5</day>"
        "<night>6</night><wind>W</wind></weatherInfo></content>";
    auto item = [](QD_EventRecord& e) { e.infoItem.item = {1, "", 5, "", "", "", "x"}; };
    const char* const info = "<content><type>1</type><time>5</time><extData>x</extData></content>";
    const Incoming pushes[] = {
        Request("OnWeatherPushReq", 0x33350903, pushed, QD_WEATHER_PUSH_REQ, weather, nullptr, "", ""),
        // The no-data answer is the queries' only: a push refuses with 603.
        Request("OnWeatherPushReq", 0x33350903, pushed, QD_WEATHER_PUSH_REQ, weather, nullptr, "", "", 603, kNoData),
        Request("OnInfoPushReq", 0x33350907, info, QD_INFO_PUSH_REQ, item, nullptr, "", ""),
        Request("OnInfoPushReq", 0x33350907, info, QD_INFO_PUSH_REQ, item, nullptr, "", "", 603, kNoData),
    };
    uint32_t cseq = 40;
    for (const Incoming& c : pushes) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
    }
    for (const Incoming* c : {&pushes[0], &pushes[2]}) {
        ExpectRefusedUnread(*c);
        ExpectDropped(c->code);
    }
}

TEST_F(WeatherInfoService, WeatherPushOfTheHost) {
    QD_MgsWeatherNotifyReq request{};
    Report(request);
    request.count = 2;
    request.weatherInfo[1] = {0, 0, 0, "", ""};
    ExpectRequestRoundTrips(
        {"WeatherPush", [&](CQDConnUser& c, uint32_t* seq) { return c.WeatherPush(seq, &request); }, 0x35330903,
         "Unknown", "Unknown",
         "<content><date>2024-05-01</date><city>7</city><curWeather>1</curWeather><curTempeture>20C</curTempeture>"
         "<weatherInfo><weather>2</weather><day>25</day><night>14</night><tempeture>14-25</tempeture><wind>NE</wind>"
         "</weatherInfo><weatherInfo><weather>0</weather><day>0</day><night>0</night></weatherInfo></content>",
         0x33350904, PeerBody(""), QD_EVENT_WEATHER_INFO, QD_WEATHER_PUSH_RSP, nullptr});
}

TEST_F(WeatherInfoService, InfoPushOfTheHost) {
    const QD_MgsInfoPushReq request{1, "", 9, "", "", "", ""};
    ExpectRequestRoundTrips({"InfoPush", [&](CQDConnUser& c, uint32_t* seq) { return c.InfoPush(seq, &request); },
                             0x35330907, "Unknown", "Unknown", "<content><type>1</type><time>9</time></content>",
                             0x33350908, PeerBody(""), QD_EVENT_WEATHER_INFO, QD_INFO_PUSH_RSP, nullptr});
}

TEST_F(WeatherInfoService, AnswersToQueriesOfThisSide) {
    auto noData = [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_STATUS_811; };
    auto refused = [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; };
    const Answer rows[] = {
        {"OnWeatherGetRsp", 0x33350902, 128, 200, PeerBody(kReport), QD_EVENT_WEATHER_INFO, QD_WEATHER_GET_RSP,
         [](QD_EventRecord& e) { Report(e.weatherAnswer.answer.report); }},
        {"OnWeatherGetRsp", 0x33350902, 128, 811, PeerBody(kReport), QD_EVENT_WEATHER_INFO, QD_WEATHER_GET_RSP, noData},
        {"OnWeatherGetRsp", 0x33350902, 128, 603, PeerBody(kReport), QD_EVENT_WEATHER_INFO, QD_WEATHER_GET_RSP,
         refused},
        {"OnInfoGetRsp", 0x33350906, 130, 200, PeerBody("<content><type>4</type><time>1</time></content>"),
         QD_EVENT_WEATHER_INFO, QD_INFO_GET_RSP,
         [](QD_EventRecord& e) { e.infoAnswer.answer.item = {4, "", 1, "", "", "", ""}; }},
        {"OnInfoGetRsp", 0x33350906, 130, 811, PeerBody(""), QD_EVENT_WEATHER_INFO, QD_INFO_GET_RSP, noData},
        {"OnInfoGetRsp", 0x33350906, 130, 200, "<qd_msg><header></qd_msg>", QD_EVENT_WEATHER_INFO, QD_INFO_GET_RSP,
         refused},
        // Status 811 means no data only to a query.
        {"OnInfoPushRsp", 0x33350908, 131, 811, PeerBody(""), QD_EVENT_WEATHER_INFO, QD_INFO_PUSH_RSP, refused},
    };
    uint32_t cseq = 70;
    for (const Answer& a : rows)
        ExpectMatched(a, ++cseq);
    ExpectUnmatched("OnWeatherGetRsp", 0x33350902, 129);
    ExpectUnmatched("OnInfoGetRsp", 0x33350906, 131);
    // The weather push's answer is logged under the weather query's name.
    ExpectUnmatched("OnWeatherGetRsp", 0x33350904, 128);
    ExpectUnmatched("OnInfoPushRsp", 0x33350908, 130);
}

} // namespace
} // namespace qds::stack::test
