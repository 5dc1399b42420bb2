// Configuration exchange with the management server: category 3, codes
// 0x93 to 0x9E. Block form only.
#pragma once

#include <qds/QDMsgConfig.h>

#include "msg/QDMsgMgs.h"

namespace qds::msg {
using namespace xml;

inline constexpr auto XmlMgsGetConfigVerRsp = MgsBody(
    Number("result", &QD_MgsGetConfigVerRsp::result, kAlways), Number("type", &QD_MgsGetConfigVerRsp::type, kAlways),
    WhenZero(&QD_MgsGetConfigVerRsp::result, Number("version", &QD_MgsGetConfigVerRsp::version, kAlways)));

inline constexpr auto XmlMgsDownloadConfigRsp =
    MgsBody(Number("result", &QD_MgsDownloadConfigRsp::result, kAlways),
            Number("type", &QD_MgsDownloadConfigRsp::type, kAlways),
            WhenZero(&QD_MgsDownloadConfigRsp::result, Text("ftpUser", &QD_MgsDownloadConfigRsp::ftpUser),
                     Text("ftpPassword", &QD_MgsDownloadConfigRsp::ftpPassword),
                     Text("fileUrl", &QD_MgsDownloadConfigRsp::fileUrl)));

inline constexpr auto XmlMgsConfigUploadNotifyReq = MgsBody(
    Number("type", &QD_MgsConfigUploadNotifyReq::type, kAlways), Text("ftpUser", &QD_MgsConfigUploadNotifyReq::ftpUser),
    Text("ftpPassword", &QD_MgsConfigUploadNotifyReq::ftpPassword),
    Text("fileUrl", &QD_MgsConfigUploadNotifyReq::fileUrl));

// The result does not travel: the class sets it from the status.
inline constexpr auto XmlMgsConfigUploadStartRsp =
    MgsBody(WhenZero(&QD_MgsConfigUploadStartRsp::result, Number("type", &QD_MgsConfigUploadStartRsp::type, kAlways),
                     Text("ftpUser", &QD_MgsConfigUploadStartRsp::ftpUser),
                     Text("ftpPassword", &QD_MgsConfigUploadStartRsp::ftpPassword),
                     Text("fileUrl", &QD_MgsConfigUploadStartRsp::fileUrl)));

inline constexpr auto XmlMgsConfigUploadEndReq = MgsBody(Number("type", &QD_MgsConfigUploadEndReq::type, kAlways),
                                                         Text("fileUrl", &QD_MgsConfigUploadEndReq::fileUrl));

inline constexpr auto XmlMgsConfigChangeNotifyReq =
    MgsBody(Number("type", &QD_MgsConfigChangeNotifyReq::type, kAlways),
            Number("version", &QD_MgsConfigChangeNotifyReq::version, kAlways));

} // namespace qds::msg

class CMgsGetConfigVerReqMsg final : public CQDMgsMsgT<QD_MgsTypeReq, qds::msg::XmlMgsTypeOnly> {};
class CMgsGetConfigVerRspMsg final : public CQDMgsMsgT<QD_MgsGetConfigVerRsp, qds::msg::XmlMgsGetConfigVerRsp> {};
class CMgsDownloadConfigReqMsg final : public CQDMgsMsgT<QD_MgsTypeReq, qds::msg::XmlMgsTypeOnly> {};
class CMgsDownloadConfigRspMsg final : public CQDMgsMsgT<QD_MgsDownloadConfigRsp, qds::msg::XmlMgsDownloadConfigRsp> {};
class CMgsConfigUploadNotifyReqMsg final
    : public CQDMgsMsgT<QD_MgsConfigUploadNotifyReq, qds::msg::XmlMgsConfigUploadNotifyReq> {};
class CMgsConfigUploadNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsConfigUploadStartReqMsg final : public CQDMgsMsgT<QD_MgsTypeReq, qds::msg::XmlMgsTypeOnly> {};

// The answer carries its account and address only when the status is 200;
// its result follows the status, both when sent and when received.
class CMgsConfigUploadStartRspMsg final : public CQDMsg {
public:
    QD_MgsConfigUploadStartRsp m_content{};

    static void Describe(qds::msg::xml::FieldVisitor& v) { qds::msg::XmlMgsConfigUploadStartRsp.Describe(v); }

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
};

class CMgsConfigUploadEndReqMsg final
    : public CQDMgsMsgT<QD_MgsConfigUploadEndReq, qds::msg::XmlMgsConfigUploadEndReq> {};
class CMgsConfigUploadEndRspMsg final : public CQDMgsHeaderOnlyMsg {};
class CMgsConfigChangeNotifyReqMsg final
    : public CQDMgsMsgT<QD_MgsConfigChangeNotifyReq, qds::msg::XmlMgsConfigChangeNotifyReq> {};
class CMgsConfigChangeNotifyRspMsg final : public CQDMgsHeaderOnlyMsg {};
