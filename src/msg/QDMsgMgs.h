// What every management-server message shares: the block form only, the
// short header, and a content record described by a field list.
#pragma once

#include "msg/QDMsg.h"
#include "msg/QDXmlFields.h"

namespace qds::msg {

// Declaration, "qd_msg" and "header"; no "content".
int XmlMgsHeaderOnlyToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc);
// As above with an empty "content" element.
int XmlMgsEmptyContentToDoc(const MsgHeaderRecord& header, TiXmlDocument& doc);
// A root of any name with a "header" child; the content is not looked at.
ParseResult XmlMgsHeaderOnlyFromText(const char* text, std::size_t length);

} // namespace qds::msg

// A management-server message whose content is the record Content,
// described by Body (a MgsBody field list).
template <class Content, const auto& Body>
class CQDMgsMsgT : public CQDMsg {
public:
    Content m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeader(), m_content, doc); });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(
            first,
            [&](const char* text, std::size_t length) {
                Content parsed{};
                qds::msg::ParseResult result = Body.FromText(text, length, parsed);
                if (result == qds::msg::ParseResult::kOk) m_content = parsed;
                return result;
            },
            qds::msg::ChainJoin::kHeld);
    }
};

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
