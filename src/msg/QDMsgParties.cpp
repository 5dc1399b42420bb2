#include "msg/QDMsgParties.h"

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;
using qds::msg::xml::FlatTexts;

MsgHeaderExRecord CQDPartiesMsg::FlatParties(const FlatTexts& texts) const {
    MsgHeaderExRecord header{};
    static_cast<qds::msg::MsgHeaderRecord&>(header) = FlatHeaderOf(texts);
    header.from = m_from;
    header.to = m_to;
    return header;
}

ParseResult CQDPartiesMsg::TakeParties(ParseResult result, const MsgHeaderExRecord& header) {
    if (result == ParseResult::kOk) {
        m_from = header.from;
        m_to = header.to;
    }
    return result;
}

int32_t CQDPartiesMsg::EncodePartiesToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        const MsgHeaderExRecord header = BlockParties();
        return qds::msg::XmlFromToHeaderToDoc(&header, doc);
    });
}

int32_t CQDPartiesMsg::EncodePartiesToBuffer(uint8_t* buffer, uint32_t capacity, const FlatTexts& texts) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        const MsgHeaderExRecord header = FlatParties(texts);
        return qds::msg::XmlFromToHeaderToDoc(&header, doc);
    });
}

int32_t CQDPartiesMsg::EncodeResultToBlock(QDDataBlock* first) {
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        const MsgHeaderExRecord header = BlockParties();
        const qds::msg::MsgRetRecord ret = RetRecord();
        return qds::msg::XmlFromToRetRspToDoc(&header, &ret, doc);
    });
}

int32_t CQDPartiesMsg::EncodeResultToBuffer(uint8_t* buffer, uint32_t capacity, const FlatTexts& texts) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        const MsgHeaderExRecord header = FlatParties(texts);
        const qds::msg::MsgRetRecord ret = RetRecord();
        return qds::msg::XmlFromToRetRspToDoc(&header, &ret, doc);
    });
}

int32_t CQDPartiesMsg::DecodePartiesFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t n) {
        MsgHeaderExRecord header{};
        return TakeParties(qds::msg::XmlFromToHeaderFromText(text, n, &header), header);
    });
}

int32_t CQDPartiesMsg::DecodePartiesFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) {
        MsgHeaderExRecord header{};
        return TakeParties(qds::msg::XmlFromToHeaderFromText(text, n, &header), header);
    });
}
