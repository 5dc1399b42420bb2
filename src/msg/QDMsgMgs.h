// What every management-server message shares: the block form only, the
// short header, and a content record described by a field list.
#pragma once

#include <qds/QDMsgConfig.h>

#include "msg/QDMsgBody.h"

namespace qds::msg {

// Declaration, "qd_msg" and "header"; no "content".
int XmlMgsHeaderOnlyToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc);
// As above with an empty "content" element.
int XmlMgsEmptyContentToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc);
// A root of any name with a "header" child; the content is not looked at.
ParseResult XmlMgsHeaderOnlyFromText(const char* text, std::size_t length);

// The type-only request body: the configuration version query, download
// request and upload start request, and the information query.
inline constexpr auto XmlMgsTypeOnly = xml::MgsBody(xml::Number("type", &QD_MgsTypeReq::type, xml::kAlways));

} // namespace qds::msg

// A management-server message whose content is the record Content,
// described by Body (a MgsBody field list): block form only, each block of a
// received chain giving all it holds.
template <class Content, const auto& Body>
using CQDMgsMsgT = CQDBodyMsgT<Content, Body, qds::msg::xml::kBlockOnly, qds::msg::ChainJoin::kHeld>;

// A management-server response that carries the header element alone.
class CQDMgsHeaderOnlyMsg : public CQDMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
};

// A management-server request whose content element stays empty.
class CQDMgsEmptyContentMsg : public CQDMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
};
