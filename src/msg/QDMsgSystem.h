// System queries answered for a device: the QDO area query (1/17, 1/18),
// the time query (1/3, 1/4) and the temporary-account query (1/19, 1/20).
// The stack core answers the last two itself, reading the query in the flat
// form and sending the answer in it.
#pragma once

#include <qds/QDMsgSystem.h>

#include "msg/QDMsgBody.h"
#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

// ---- QDO area ------------------------------------------------------------------

// Of an area entry only these three travel; address and port stay home.
inline constexpr auto XmlQdoAreaEntry =
    Fields(Text("tel-num", &QD_GrantConfigDev::telNum), Text("device-id", &QD_GrantConfigDev::deviceId),
           Text("display-name", &QD_GrantConfigDev::displayName));

// The area answer: "ret-code" and "ret-description" always, the list only
// with result 200 and a count of 1 to 20.
struct QdoAreaRspBody {
    int ToDoc(const MsgHeaderRecord& header, const MsgRetRecord& ret, const QD_QdoAreaList& list,
              TiXmlDocument& doc) const;
    // Root of any name; "header", "content" and a "ret-code" with text are
    // required. A result other than 200 reads no list.
    ParseResult FromText(const char* text, std::size_t length, QD_QdoAreaList& list) const;
    void Describe(FieldVisitor& v) const;
};
inline constexpr QdoAreaRspBody XmlQdoAreaRsp{};

// Devices expect these names whatever the roles in the code.
inline constexpr char kQdoAreaReqName[] = "QDH_TO_QDS_QDO_AREA_QUERY_REQ";
inline constexpr char kQdoAreaRspName[] = "QDH_TO_QDS_QDO_AREA_QUERY_RSP";
inline constexpr FlatTexts kQdoAreaReqFlat{"SystemInfo", FixedName<kQdoAreaReqName>};
inline constexpr FlatTexts kQdoAreaRspFlat{"SystemInfo", FixedName<kQdoAreaRspName>};

// ---- Time --------------------------------------------------------------------------

struct QDNtpContent {
    char timeValue[128]; // base64 of the 48-byte time packet: 64 characters
};

// "content" holding "TimeValue", written also when empty. Read from a root
// of any name that has "header" and "content" with a non-empty "TimeValue";
// a time value longer than its field is refused rather than cut, since a
// cut base64 text would give a different packet. header, when given,
// receives the header element.
struct NtpBody {
    int ToDoc(const MsgHeaderRecord& header, const QDNtpContent& content, TiXmlDocument& doc) const;
    ParseResult FromText(const char* text, std::size_t length, QDNtpContent& content,
                         MsgHeaderRecord* header = nullptr) const;
    void Describe(FieldVisitor& v) const;
};
inline constexpr NtpBody XmlNtp{};

// The flat form's action: the name of the time message code, none for a
// code outside the table.
int NtpMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
inline constexpr FlatTexts kNtpFlat{"SYSTEM", NtpMsgTypeToName};

// ---- Temporary account ---------------------------------------------------------------

inline constexpr auto XmlTmpAccountReq =
    MgsBody(Number("ua-type", &QD_TmpAccountReq::uaType), Text("ip-address", &QD_TmpAccountReq::ipAddress),
            Text("mac-address", &QD_TmpAccountReq::macAddress));

// Carried only with status 200; any other answer is the header alone.
inline constexpr auto XmlTmpAccountRsp =
    MgsBody(Text("ip-address", &QD_TmpAccountRsp::ipAddress), Text("device-id", &QD_TmpAccountRsp::deviceId),
            Number("port", &QD_TmpAccountRsp::port), Number("ua-type", &QD_TmpAccountRsp::uaType),
            Text("tel-num", &QD_TmpAccountRsp::telNum), Text("t-deviceid", &QD_TmpAccountRsp::tDeviceId));

inline constexpr char kTmpAccountReqName[] = "Get tmp account req";
inline constexpr char kTmpAccountRspName[] = "Get tmp account rsp";
inline constexpr FlatTexts kTmpAccountReqFlat{"ACCOUNT", FixedName<kTmpAccountReqName>};
inline constexpr FlatTexts kTmpAccountRspFlat{"ACCOUNT", FixedName<kTmpAccountRspName>};

} // namespace qds::msg

// The header element alone in both forms; read from the packet header.
class CQDQdoAreaReqMsg final : public CQDHeaderDecodedMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
};

// The answer's result is the status. A received answer whose status is not
// 200 is not read further: the list stays as it was.
class CQDQdoAreaRspMsg final : public CQDMsg {
public:
    QD_QdoAreaList m_content{};

    static void Describe(qds::msg::xml::FieldVisitor& v) { qds::msg::XmlQdoAreaRsp.Describe(v); }

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    qds::msg::ParseResult Read(const char* text, std::size_t length);
};

// The query and the answer carry the same body.
class CQDNTPReqMsg final : public CQDBodyMsgT<qds::msg::QDNtpContent, qds::msg::XmlNtp, qds::msg::kNtpFlat> {};
class CQDNTPRspMsg final : public CQDBodyMsgT<qds::msg::QDNtpContent, qds::msg::XmlNtp, qds::msg::kNtpFlat> {};

class CQDGetTmpAccountReqMsg final
    : public CQDBodyMsgT<QD_TmpAccountReq, qds::msg::XmlTmpAccountReq, qds::msg::kTmpAccountReqFlat> {};

// The account travels only when the status is 200 (603: the host refused).
class CQDGetTmpAccountRspMsg final
    : public CQDAcceptedBodyMsgT<QD_TmpAccountRsp, qds::msg::XmlTmpAccountRsp, qds::msg::kTmpAccountRspFlat> {};
