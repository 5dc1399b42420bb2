// The device messages with a content record that travels in both forms:
// the block form with the category text and the description as header
// texts, the flat form with the class's own method and table name.
#pragma once

#include "msg/QDMsg.h"
#include "msg/QDMsgTexts.h"
#include "msg/QDXmlFields.h"

template <class Content, const auto& Body, const qds::msg::xml::FlatTexts& Flat>
class CQDBodyMsgT : public CQDMsg {
public:
    Content m_content{};

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeader(), m_content, doc); });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return EncodeBufferWith(buffer, capacity,
                                [&](TiXmlDocument& doc) { return Body.ToDoc(FlatHeaderOf(Flat), m_content, doc); });
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(first, [&](const char* text, std::size_t length) { return Read(text, length); });
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
    }

protected:
    qds::msg::ParseResult Read(const char* text, std::size_t length) {
        Content parsed{};
        qds::msg::ParseResult result = Body.FromText(text, length, parsed);
        if (result == qds::msg::ParseResult::kOk) m_content = parsed;
        return result;
    }
};

// Reads the packet header alone, in both forms; a body, if any, is ignored.
class CQDHeaderDecodedMsg : public CQDMsg {
public:
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        m_bDamaged = false;
        return DecodeHeaderFromBlock(first);
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        m_bDamaged = false;
        return DecodeHeaderFromBuffer(buffer, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
    }
};
