// The small device queries of the system category (codes 1/23 to 1/40):
// web-service address, state notice, device information, monitored-device
// list, second extension query and arming password. Block form only; all
// bodies carry the short header. The stack gives no meaning to the state,
// the command, the data or the virtual code: they pass through as they are.
// The header-only 1/23 and 1/26 are read by CQDKeepAliveReqMsg.
#pragma once

#include <qds/QDMsgDevice.h>

#include <utility>
#include <vector>

#include "msg/QDMsgMgs.h"

namespace qds::msg::xml {

// Parses a body that must have a root of any name with a "header" child.
// *content is then the root's "content" element, or null when it has none.
ParseResult XmlParseHeaderedBody(const char* text, std::size_t length, TiXmlDocument& doc, TiXmlElement** content);

// A body written as MgsBody writes it (the short header, then "content"
// always), read from a root of any name that has "header"; a missing
// "content" reads as nothing found.
template <class Rec, class... F>
struct OptionalContentBodyOf {
    MgsBodyOf<Rec, F...> body;

    int ToDoc(const MsgHeaderRecord& header, const Rec& rec, TiXmlDocument& doc) const {
        return body.ToDoc(header, rec, doc);
    }
    ParseResult FromText(const char* text, std::size_t length, Rec& rec) const {
        TiXmlDocument doc;
        TiXmlElement* content = nullptr;
        ParseResult parsed = XmlParseHeaderedBody(text, length, doc, &content);
        if (parsed != ParseResult::kOk || content == nullptr) return parsed;
        return body.content.Parse(content, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class F0, class... F>
constexpr OptionalContentBodyOf<typename F0::Record, F0, F...> OptionalContentBody(F0 first, F... rest) {
    return {MgsBody(first, rest...)};
}

} // namespace qds::msg::xml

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
struct DevInfoRspBody {
    int ToDoc(const MsgHeaderRecord& header, const QDDevInfoRspContent& rec, TiXmlDocument& doc) const;
    ParseResult FromText(const char* text, std::size_t length, QDDevInfoRspContent& rec) const;
};
inline constexpr DevInfoRspBody XmlDevInfoRsp{};

// One "camera" per entry, and none at all for a count outside 1 to 16.
// Read back from the first "camera" on, every following element being an
// entry whatever its name; a seventeenth entry fails the decode.
struct AuthMonitorDevListBody {
    int ToDoc(const MsgHeaderRecord& header, const QD_AuthMonitorDevList& list, TiXmlDocument& doc) const;
    ParseResult FromText(const char* text, std::size_t length, QD_AuthMonitorDevList& list) const;
};
inline constexpr AuthMonitorDevListBody XmlAuthMonitorDevList{};

inline constexpr auto XmlExtQuery2Req = OptionalContentBody(Text("device-id", &QDExtQuery2ReqContent::deviceId));

inline constexpr auto XmlExtQuery2Rsp =
    OptionalContentBody(Text("device-id", &QD_ExtQuery2Info::deviceId), Text("virt-code", &QD_ExtQuery2Info::virtCode));

// The arming password answer and its change notice share one body.
inline constexpr auto XmlArmPwd = OptionalContentBody(Text("password", &QDArmPwdContent::password));

} // namespace qds::msg

// A device message of the block form only, whose content is the record
// Content described by Body.
template <class Content, const auto& Body>
class CQDBlockMsgT : public CQDMsg {
public:
    Content m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeader(), m_content, doc); });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(first, [&](const char* text, std::size_t length) {
            Content parsed{};
            qds::msg::ParseResult result = Body.FromText(text, length, parsed);
            if (result == qds::msg::ParseResult::kOk) m_content = std::move(parsed);
            return result;
        });
    }
};

// The packet header alone, in the block form only; a body, if any, is
// ignored.
class CQDBlockHeaderOnlyMsg : public CQDMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override { return EncodeHeaderOnlyToBlock(first); }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        m_bDamaged = false;
        return DecodeHeaderFromBlock(first);
    }
};

// The web-service address answer. Only status 200 carries the address;
// the receiver learns any other result from the status alone.
class CQDGetWebServiceUrlRspMsg final : public CQDMsg {
public:
    QD_WebServiceUrl m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
};

class CQDStateNotifyQDSReqMsg final : public CQDBlockMsgT<qds::msg::QDStateNotifyContent, qds::msg::XmlStateNotify> {};
class CQDGetDevInfoReqMsg final : public CQDBlockMsgT<qds::msg::QDDevInfoReqContent, qds::msg::XmlDevInfoReq> {};
class CQDGetDevInfoRspMsg final : public CQDBlockMsgT<qds::msg::QDDevInfoRspContent, qds::msg::XmlDevInfoRsp> {};

// The query sends the header element alone and reads the packet header.
class CQDGetAuthMonitorDevListReqMsg final : public CQDBlockHeaderOnlyMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
};
class CQDGetAuthMonitorDevListRspMsg final
    : public CQDBlockMsgT<QD_AuthMonitorDevList, qds::msg::XmlAuthMonitorDevList> {};

class CQDExtQuery2ReqMsg final : public CQDBlockMsgT<qds::msg::QDExtQuery2ReqContent, qds::msg::XmlExtQuery2Req> {};
class CQDExtQuery2RspMsg final : public CQDBlockMsgT<QD_ExtQuery2Info, qds::msg::XmlExtQuery2Rsp> {};

class CArmPwdQueryReqMsg final : public CQDBlockHeaderOnlyMsg {};
class CArmPwdQueryRspMsg final : public CQDBlockMsgT<qds::msg::QDArmPwdContent, qds::msg::XmlArmPwd> {};
class CArmPwdNotifyReqMsg final : public CQDBlockMsgT<qds::msg::QDArmPwdContent, qds::msg::XmlArmPwd> {};
class CArmPwdNotifyRspMsg final : public CQDBlockHeaderOnlyMsg {};
