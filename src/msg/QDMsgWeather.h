// Weather and information messages: category 9, codes 1 to 8. Queries,
// their answers, and the pushes with their acknowledgements. Block form
// only; category 9 has no texts, so method and action read "Unknown".
#pragma once

#include <qds/QDMsgManagement.h>

#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

inline constexpr auto XmlMgsWeatherGetReq =
    MgsBody(Text("date", &QD_MgsWeatherGetReq::date), Number("city", &QD_MgsWeatherGetReq::city, kAlways));

// The report of the push and of the answer. The forecast takes, from its
// first "weatherInfo" on, every element of "content" as an entry.
inline constexpr auto XmlMgsWeatherNotifyReq = MgsBody(
    Text("date", &QD_MgsWeatherNotifyReq::date), Number("city", &QD_MgsWeatherNotifyReq::city, kAlways),
    Number("curWeather", &QD_MgsWeatherNotifyReq::curWeather, kAlways),
    Text("curTempeture", &QD_MgsWeatherNotifyReq::curTempeture), Text("curWind", &QD_MgsWeatherNotifyReq::curWind),
    ArrayList("weatherInfo", &QD_MgsWeatherNotifyReq::count, &QD_MgsWeatherNotifyReq::weatherInfo, Strangers::kTake,
              Number("weather", &QD_MgsWeatherInfo::weather, kAlways), Number("day", &QD_MgsWeatherInfo::day, kAlways),
              Number("night", &QD_MgsWeatherInfo::night, kAlways), Text("tempeture", &QD_MgsWeatherInfo::tempeture),
              Text("wind", &QD_MgsWeatherInfo::wind)));

// The item of the push and of the answer.
inline constexpr auto XmlMgsInfoPushReq =
    MgsBody(Number("type", &QD_MgsInfoPushReq::type, kAlways), Text("title", &QD_MgsInfoPushReq::title),
            Number("time", &QD_MgsInfoPushReq::time, kAlways), Text("ftpUser", &QD_MgsInfoPushReq::ftpUser),
            Text("ftpPassword", &QD_MgsInfoPushReq::ftpPassword), Text("fileUrl", &QD_MgsInfoPushReq::fileUrl),
            Text("extData", &QD_MgsInfoPushReq::extData));

// The answers to the two queries: the report or the item.
inline constexpr auto XmlMgsWeatherGetRsp =
    MgsBody(Member(&QD_MgsWeatherGetRsp::report, XmlMgsWeatherNotifyReq.content));
inline constexpr auto XmlMgsInfoGetRsp = MgsBody(Member(&QD_MgsInfoGetRsp::item, XmlMgsInfoPushReq.content));

} // namespace qds::msg

class CMgsWeatherGetReqMsg final : public CQDMgsMsgT<QD_MgsWeatherGetReq, qds::msg::XmlMgsWeatherGetReq> {};
class CMgsWeatherNotifyReqMsg final : public CQDMgsMsgT<QD_MgsWeatherNotifyReq, qds::msg::XmlMgsWeatherNotifyReq> {};
class CMgsWeatherNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
// The type-only request of the configuration messages, with its own code.
class CMgsInfoGetReqMsg final : public CQDMgsMsgT<QD_MgsTypeReq, qds::msg::XmlMgsTypeOnly> {};
class CMgsInfoPushReqMsg final : public CQDMgsMsgT<QD_MgsInfoPushReq, qds::msg::XmlMgsInfoPushReq> {};
class CMgsInfoPushRspMsg final : public CQDMgsHeaderOnlyMsg {};

// The answers to the two queries. Their result follows the status (0 for
// 200, -1 otherwise), on sending and on receipt; the report or item
// travels only with result 0, and without it the body is the header alone.
// A received answer with another status keeps a zero report whatever its
// body holds.
class CMgsWeatherGetRspMsg final
    : public CQDAcceptedBodyMsgT<QD_MgsWeatherGetRsp, qds::msg::XmlMgsWeatherGetRsp, qds::msg::xml::kBlockOnly,
                                 qds::msg::ChainJoin::kHeld, &QD_MgsWeatherGetRsp::result> {};
class CMgsInfoGetRspMsg final
    : public CQDAcceptedBodyMsgT<QD_MgsInfoGetRsp, qds::msg::XmlMgsInfoGetRsp, qds::msg::xml::kBlockOnly,
                                 qds::msg::ChainJoin::kHeld, &QD_MgsInfoGetRsp::result> {};
