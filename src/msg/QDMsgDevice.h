// The small device queries of the system category (codes 1/23 to 1/40):
// web-service address, state notice, device information, monitored-device
// list, second extension query and arming password. Block form only; all
// bodies carry the short header. The stack gives no meaning to the state,
// the command, the data or the virtual code: they pass through as they are.
// The header-only 1/23 and 1/26 are read by CQDKeepAliveReqMsg.
#pragma once

#include <qds/QDMsgDevice.h>

#include <vector>

#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

// The state and the command travel as signed decimals; they are kept in
// that form so that every 32-bit value goes out as devices write it.
struct QDStateNotifyContent {
    int32_t state;
};

struct QDDevInfoReqContent {
    int32_t command;
    char deviceId[20];
};

// The answer repeats the query and adds the device's raw data, which
// travels in base64 as "extra-data".
struct QDDevInfoRspContent : QDDevInfoReqContent {
    std::vector<uint8_t> data;
};

struct QDExtQuery2ReqContent {
    char deviceId[20];
};

// The arming password, as the host gives it.
struct QDArmPwdContent {
    char password[64];
};

// Sent with status 200 only (see the class); "content" is then required.
inline constexpr auto XmlWebServiceUrlRsp =
    MgsBody(Text("url", &QD_WebServiceUrl::url), Text("user-name", &QD_WebServiceUrl::userName),
            Text("password", &QD_WebServiceUrl::password));

inline constexpr auto XmlStateNotify = MgsBody(Number("state", &QDStateNotifyContent::state, kAlways));

inline constexpr auto XmlDevInfoReq = MgsBody(Number("command", &QDDevInfoReqContent::command, kAlways),
                                              Text("device-id", &QDDevInfoReqContent::deviceId, kAlways));

// The query's fields, then "extra-data" when there is data; "content" may
// be missing.
inline constexpr auto XmlDevInfoRsp =
    HeaderedBody<QDDevInfoRspContent>(XmlDevInfoReq.content, Bytes("extra-data", &QDDevInfoRspContent::data));

// One "camera" per entry, and none at all for a count outside 1 to 16.
// Read back from the first "camera" on, every following element being an
// entry whatever its name; a seventeenth entry fails the decode.
struct AuthMonitorDevListBody {
    int ToDoc(const MsgHeaderRecord& header, const QD_AuthMonitorDevList& list, TiXmlDocument& doc) const;
    ParseResult FromText(const char* text, std::size_t length, QD_AuthMonitorDevList& list) const;
    void Describe(FieldVisitor& v) const;
};
inline constexpr AuthMonitorDevListBody XmlAuthMonitorDevList{};

inline constexpr auto XmlExtQuery2Req = HeaderedBody(Text("device-id", &QDExtQuery2ReqContent::deviceId));

inline constexpr auto XmlExtQuery2Rsp =
    HeaderedBody(Text("device-id", &QD_ExtQuery2Info::deviceId), Text("virt-code", &QD_ExtQuery2Info::virtCode));

// The arming password answer and its change notice share one body.
inline constexpr auto XmlArmPwd = HeaderedBody(Text("password", &QDArmPwdContent::password));

} // namespace qds::msg

// The web-service address answer. Only status 200 carries the address;
// the receiver learns any other result from the status alone.
class CQDGetWebServiceUrlRspMsg final : public CQDAcceptedBodyMsgT<QD_WebServiceUrl, qds::msg::XmlWebServiceUrlRsp> {};

class CQDStateNotifyQDSReqMsg final : public CQDBodyMsgT<qds::msg::QDStateNotifyContent, qds::msg::XmlStateNotify> {};
class CQDGetDevInfoReqMsg final : public CQDBodyMsgT<qds::msg::QDDevInfoReqContent, qds::msg::XmlDevInfoReq> {};
class CQDGetDevInfoRspMsg final : public CQDBodyMsgT<qds::msg::QDDevInfoRspContent, qds::msg::XmlDevInfoRsp> {};

// The query sends the header element alone and reads the packet header.
class CQDGetAuthMonitorDevListReqMsg final : public CQDBlockHeaderOnlyMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
};
class CQDGetAuthMonitorDevListRspMsg final
    : public CQDBodyMsgT<QD_AuthMonitorDevList, qds::msg::XmlAuthMonitorDevList> {};

class CQDExtQuery2ReqMsg final : public CQDBodyMsgT<qds::msg::QDExtQuery2ReqContent, qds::msg::XmlExtQuery2Req> {};
class CQDExtQuery2RspMsg final : public CQDBodyMsgT<QD_ExtQuery2Info, qds::msg::XmlExtQuery2Rsp> {};

class CArmPwdQueryReqMsg final : public CQDBlockHeaderOnlyMsg {};
class CArmPwdQueryRspMsg final : public CQDBodyMsgT<qds::msg::QDArmPwdContent, qds::msg::XmlArmPwd> {};
class CArmPwdNotifyReqMsg final : public CQDBodyMsgT<qds::msg::QDArmPwdContent, qds::msg::XmlArmPwd> {};
class CArmPwdNotifyRspMsg final : public CQDBlockHeaderOnlyMsg {};
