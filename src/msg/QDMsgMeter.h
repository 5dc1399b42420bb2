// Meter-reading reports and camera grants from the management server:
// category 3, codes 0xA1 to 0xA2 and 0xB1 to 0xB2. Block form only.
#pragma once

#include <qds/QDMsgConfig.h>

#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

inline constexpr auto XmlMgsAmrDataReportReq =
    MgsBody(Number("type", &QD_MgsAmrDataReportReq::type, kAlways),
            Number("time", &QD_MgsAmrDataReportReq::time, kAlways), Text("value", &QD_MgsAmrDataReportReq::value));

// From the first "info" on, every element of the content is a camera: the
// server's lists are read that way. At most eight are kept.
inline constexpr auto XmlMgsIpcGrantReq =
    MgsBody(ArrayList("info", &QD_MgsIpcGrantReq::count, &QD_MgsIpcGrantReq::info, Strangers::kTake,
                      Number("type", &QD_MgsIpcGrantInfo::type, kAlways), Text("ip", &QD_MgsIpcGrantInfo::ip),
                      Number("port", &QD_MgsIpcGrantInfo::port, kAlways), Text("user", &QD_MgsIpcGrantInfo::user),
                      Text("password", &QD_MgsIpcGrantInfo::password), Text("rtspUrl", &QD_MgsIpcGrantInfo::rtspUrl),
                      Number("no", &QD_MgsIpcGrantInfo::no, kAlways)));

} // namespace qds::msg

class CMgsAmrDataReportReqMsg final : public CQDMgsMsgT<QD_MgsAmrDataReportReq, qds::msg::XmlMgsAmrDataReportReq> {};
class CMgsAmrDataReportRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsIpcGrantReqMsg final : public CQDMgsMsgT<QD_MgsIpcGrantReq, qds::msg::XmlMgsIpcGrantReq> {};
class CMgsIpcGrantRspMsg final : public CQDMgsHeaderOnlyMsg {};
