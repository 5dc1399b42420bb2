#include "msg/QDMsgUnlock.h"

#include <cstring>

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;
using qds::msg::xml::FlatTexts;

namespace qds::msg {

int UnlockMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    struct Name {
        uint32_t code;
        const char* text;
    };
    static constexpr Name kNames[] = {
        {MsgCode(kRoleQdh, kRoleQdo, kCategoryControl, 1), "QDH_TO_QDO_UNLOCK_REQ"},
        {MsgCode(kRoleQdo, kRoleQdh, kCategoryControl, 2), "QDO_TO_QDH_UNLOCK_RSP"},
        {MsgCode(kRoleQdc, kRoleQdo, kCategoryControl, 1), "QDC_TO_QDO_UNLOCK_REQ"},
        {MsgCode(kRoleQdo, kRoleQdc, kCategoryControl, 2), "QDO_TO_QDC_UNLOCK_RSP"},
    };
    if (out == nullptr || size == 0) return 0;
    for (const Name& name : kNames) {
        if (name.code != msgCode) continue;
        std::size_t n = strnlen(name.text, size - 1);
        std::memcpy(out, name.text, n);
        out[n] = '\0';
    }
    return 0;
}

} // namespace qds::msg

// ---- Messages between two parties ---------------------------------------------------

MsgHeaderExRecord CQDPartiesMsg::FlatParties(const FlatTexts& texts) const {
    char action[64] = "";
    if (texts.name != nullptr) texts.name(m_nMsgType, action, sizeof action);
    return FlatHeaderEx(texts.method, action, m_from, m_to);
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

ParseResult CQDPartiesMsg::ReadParties(const char* text, std::size_t length) {
    MsgHeaderExRecord header{};
    ParseResult result = qds::msg::XmlFromToHeaderFromText(text, length, &header);
    if (result == ParseResult::kOk) TakeParties(header);
    return result;
}

int32_t CQDPartiesMsg::DecodePartiesFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(first, [&](const char* text, std::size_t n) { return ReadParties(text, n); });
}

int32_t CQDPartiesMsg::DecodePartiesFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return ReadParties(text, n); });
}
