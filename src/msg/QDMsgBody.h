// The messages with the short header and a content record, and those read
// from the packet header alone.
#pragma once

#include <utility>

#include "msg/QDMsg.h"
#include "msg/QDMsgTexts.h"
#include "msg/QDXmlFields.h"

// A message whose content is the record Content, described by Body (a
// short-header body of QDXmlFields.h). Peers get the block form with the
// category text and the description as header texts, and the flat form with
// the class's own method and table name; with the flat texts kBlockOnly the
// class has the block form only. Join says how a received chain gives its
// body. A decode takes the content only when the body reads well.
template <class Content, const auto& Body, const qds::msg::xml::FlatTexts& Flat = qds::msg::xml::kBlockOnly,
          qds::msg::ChainJoin Join = qds::msg::ChainJoin::kClaimed>
class CQDBodyMsgT : public CQDMsg {
public:
    Content m_content{};

    // The content's elements, for the wire reference.
    static void Describe(qds::msg::xml::FieldVisitor& v) { Body.Describe(v); }

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Body.ToDoc(BlockHeader(), m_content, doc); });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        if constexpr (Flat.method == nullptr) {
            return NotSupported();
        } else {
            return EncodeBufferWith(buffer, capacity,
                                    [&](TiXmlDocument& doc) { return Body.ToDoc(FlatHeaderOf(Flat), m_content, doc); });
        }
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(
            first, [&](const char* text, std::size_t length) { return Read(text, length); }, Join);
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        if constexpr (Flat.method == nullptr) {
            return NotSupported();
        } else {
            return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
        }
    }

protected:
    qds::msg::ParseResult Read(const char* text, std::size_t length) {
        Content parsed{};
        qds::msg::ParseResult result = Body.FromText(text, length, parsed);
        if (result == qds::msg::ParseResult::kOk) m_content = std::move(parsed);
        return result;
    }
};

// An answer that carries its content only with status 200: any other
// answer is the header element alone, its receiver learning the result from
// the status and reading such a body for its header only, whatever a peer
// put there. Result, when given, is the content's member that follows the
// status (0 for 200, -1 otherwise), on sending and on receipt. Flat and Join
// as for CQDBodyMsgT.
template <class Content, const auto& Body, const qds::msg::xml::FlatTexts& Flat = qds::msg::xml::kBlockOnly,
          qds::msg::ChainJoin Join = qds::msg::ChainJoin::kClaimed, int32_t Content::*Result = nullptr>
class CQDAcceptedBodyMsgT : public CQDMsg {
public:
    Content m_content{};

    static void Describe(qds::msg::xml::FieldVisitor& v) {
        v.BeginCondition("only with status 200");
        Body.Describe(v);
        v.EndCondition();
    }

    int32_t EncodeToBlock(QDDataBlock* first) override {
        const bool accepted = Accepted();
        return EncodeBlockWith(first, [&](TiXmlDocument& doc) { return Build(accepted, BlockHeader(), doc); });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        if constexpr (Flat.method == nullptr) {
            return NotSupported();
        } else {
            const bool accepted = Accepted();
            return EncodeBufferWith(buffer, capacity,
                                    [&](TiXmlDocument& doc) { return Build(accepted, FlatHeaderOf(Flat), doc); });
        }
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return DecodeBlockWith(
            first, [&](const char* text, std::size_t length) { return Read(text, length); }, Join);
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        if constexpr (Flat.method == nullptr) {
            return NotSupported();
        } else {
            return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) { return Read(text, n); });
        }
    }

private:
    bool Accepted() {
        if constexpr (Result != nullptr) m_content.*Result = m_nStatus == 200 ? 0 : -1;
        return m_nStatus == 200;
    }
    int Build(bool accepted, const qds::msg::MsgHeaderRecord& header, TiXmlDocument& doc) const {
        if (!accepted) return qds::msg::XmlStartBody(doc, header) != nullptr ? 0 : -1;
        return Body.ToDoc(header, m_content, doc);
    }
    qds::msg::ParseResult Read(const char* text, std::size_t length) {
        if (!Accepted()) {
            TiXmlDocument doc;
            qds::msg::BodyParts parts;
            return qds::msg::XmlParseFramedBody(text, length, qds::msg::kHeaderedRules, doc, parts);
        }
        Content parsed{};
        qds::msg::ParseResult result = Body.FromText(text, length, parsed);
        if (result == qds::msg::ParseResult::kOk) m_content = std::move(parsed);
        return result;
    }
};

// The packet header alone in the block form; the decoders read the packet
// header alone, in both forms, and a body, if any, is ignored.
class CQDHeaderDecodedMsg : public CQDMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override { return EncodeHeaderOnlyToBlock(first); }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        m_bDamaged = false;
        return DecodeHeaderFromBlock(first);
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        m_bDamaged = false;
        return DecodeHeaderFromBuffer(buffer, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
    }
};

// As above, in the block form only.
class CQDBlockHeaderOnlyMsg : public CQDHeaderDecodedMsg {
public:
    int32_t DecodeFromBuffer(const uint8_t*, uint32_t) override { return NotSupported(); }
};
