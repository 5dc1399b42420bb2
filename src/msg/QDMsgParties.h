// The messages that carry the long header: "from", the sending device, and
// "to", the receiving one, by which the library relays them. What they
// share: the two parties, the bodies of header alone and of a result, and
// the class templates of the families (unlock and events, monitoring,
// calls, grants, notifications, card authority, passwords, the alarm
// panel).
#pragma once

#include <utility>

#include "msg/QDMsg.h"
#include "msg/QDXmlFields.h"

// A message that names its two parties in the long header. A received
// message takes them from the header, and only from a body that reads
// well; the rest of the header element is dropped.
class CQDPartiesMsg : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};

protected:
    qds::msg::MsgHeaderExRecord BlockParties() const { return BlockHeaderEx(m_from, m_to); }
    // The flat header with the class's method and the name of its code.
    qds::msg::MsgHeaderExRecord FlatParties(const qds::msg::xml::FlatTexts& texts) const;
    // The parties of header after a successful parse; gives result.
    qds::msg::ParseResult TakeParties(qds::msg::ParseResult result, const qds::msg::MsgHeaderExRecord& header);

    // Peers get the header element alone, no content.
    int32_t EncodePartiesToBlock(QDDataBlock* first);
    int32_t EncodePartiesToBuffer(uint8_t* buffer, uint32_t capacity, const qds::msg::xml::FlatTexts& texts);
    // Peers get the header element and the ret content of the status.
    int32_t EncodeResultToBlock(QDDataBlock* first);
    int32_t EncodeResultToBuffer(uint8_t* buffer, uint32_t capacity, const qds::msg::xml::FlatTexts& texts);
    // The parties alone from a root that must be "qd_msg"; any content is
    // not looked at.
    int32_t DecodePartiesFromBlock(QDDataBlock* first);
    int32_t DecodePartiesFromBuffer(const uint8_t* buffer, uint32_t length);
};

// The header element alone, in both forms.
template <const qds::msg::xml::FlatTexts& Flat, class Base = CQDPartiesMsg>
class CQDPartiesOnlyMsgT : public Base {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override { return this->EncodePartiesToBlock(first); }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return this->EncodePartiesToBuffer(buffer, capacity, Flat);
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override { return this->DecodePartiesFromBlock(first); }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return this->DecodePartiesFromBuffer(buffer, length);
    }
};

namespace qds::msg {

// What the flat form of an answer carries after its header element.
enum class FlatAnswer {
    kResult,     // the ret content of the status, as the block form
    kHeaderOnly, // nothing: the peer reads the status from the packet header
};

} // namespace qds::msg

// An answer: its parties and the ret content of its status. Its receiver
// reads the parties only, the result being the packet header's status.
// With the flat texts kBlockOnly the class has the block form only.
template <const qds::msg::xml::FlatTexts& Flat, qds::msg::FlatAnswer Answer = qds::msg::FlatAnswer::kResult>
class CQDPartiesResultMsgT : public CQDPartiesMsg {
public:
    static void Describe(qds::msg::xml::FieldVisitor& v) { qds::msg::xml::kRetFields.Describe(v); }
    int32_t EncodeToBlock(QDDataBlock* first) override { return EncodeResultToBlock(first); }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        if constexpr (Flat.method == nullptr) {
            return NotSupported();
        } else if constexpr (Answer == qds::msg::FlatAnswer::kHeaderOnly) {
            return EncodePartiesToBuffer(buffer, capacity, Flat);
        } else {
            return EncodeResultToBuffer(buffer, capacity, Flat);
        }
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override { return DecodePartiesFromBlock(first); }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        if constexpr (Flat.method == nullptr) {
            return NotSupported();
        } else {
            return DecodePartiesFromBuffer(buffer, length);
        }
    }
};

// Parties and a content record described by Body (a FromToBody or a
// QdFromToBody). With the flat texts kBlockOnly the class has the block
// form only. A decode takes the parties and the content only when the body
// reads well.
template <class Content, const auto& Body, const qds::msg::xml::FlatTexts& Flat = qds::msg::xml::kBlockOnly,
          class Base = CQDPartiesMsg>
class CQDPartiesBodyMsgT : public Base {
public:
    Content m_content{};

    static void Describe(qds::msg::xml::FieldVisitor& v) { Body.Describe(v); }

    int32_t EncodeToBlock(QDDataBlock* first) override {
        return this->EncodeBlockWith(
            first, [&](TiXmlDocument& doc) { return Body.ToDoc(this->BlockParties(), m_content, doc); });
    }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        if constexpr (Flat.method == nullptr) {
            return CQDMsg::NotSupported();
        } else {
            return this->EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
                return Body.ToDoc(this->FlatParties(Flat), m_content, doc);
            });
        }
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override {
        return this->DecodeBlockWith(first, [&](const char* text, std::size_t n) { return Read(text, n); });
    }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        if constexpr (Flat.method == nullptr) {
            return CQDMsg::NotSupported();
        } else {
            return this->DecodeBufferWith(buffer, length,
                                          [&](const char* text, std::size_t n) { return Read(text, n); });
        }
    }

protected:
    // Parses into parsed, a fresh record; with parties false the from and to
    // of the message are left as they were.
    qds::msg::ParseResult Read(const char* text, std::size_t length, Content parsed = Content{}, bool parties = true) {
        qds::msg::MsgHeaderExRecord header{};
        qds::msg::ParseResult result = Body.FromText(text, length, header, parsed);
        if (result != qds::msg::ParseResult::kOk) {
            DropOwned();
            return result;
        }
        m_content = std::move(parsed);
        return parties ? this->TakeParties(result, header) : result;
    }
    // A failed decode leaves the content as it was, less any list or text
    // that the message owns.
    virtual void DropOwned() {}
};
