// Door unlock and events (category 3, codes 1 to 4) and information
// publishing and confirmation (category 6, codes 1 and 3): messages that one
// registered device sends another through the library, which relays them.
//
// Also what every relayed family (these, monitoring, calls) shares: the two
// parties of the long header and the bodies built around it.
#pragma once

#include <qds/QDMsgRelay.h>

#include <string>
#include <vector>

#include "base/QDBase64.h"
#include "msg/QDMsgBody.h"

namespace qds::msg::xml {

// ---- Field kinds of the relayed bodies -------------------------------------------

// Raw bytes held as an array and their length, base64 on the wire. Always
// written, an empty text for no bytes; at most N bytes are read whatever
// the length says. A received element sets the length to what it carried,
// an absent one to 0; one carrying more than N bytes fails the decode, so
// that a relay never passes on cut data.
template <class Rec, std::size_t N>
struct BlobField {
    const char* name;
    uint8_t (Rec::*bytes)[N];
    uint32_t Rec::*length;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        const uint32_t n = rec.*length < N ? rec.*length : static_cast<uint32_t>(N);
        std::string text(Base64EncodedSize(n), '\0');
        Base64Encode(rec.*bytes, n, text.data());
        return XmlAddTextChild(parent, name, text.c_str());
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        const char* text = XmlText(XmlChild(parent, name));
        rec.*length = 0;
        if (text == nullptr) return true;
        std::vector<uint8_t> decoded(Base64DecodedCapacity(text));
        uint32_t n = 0;
        Base64Decode(text, decoded.data(), &n);
        if (n > N) return false;
        std::memcpy(rec.*bytes, decoded.data(), n);
        rec.*length = n;
        return true;
    }
};

template <class Rec, std::size_t N>
constexpr BlobField<Rec, N> Blob(const char* name, uint8_t (Rec::*bytes)[N], uint32_t Rec::*length) {
    return {name, bytes, length};
}

// Fields of a record held inside the body's record (the call limits of a
// ringing answer).
template <class Rec, class Sub, class Inner>
struct MemberField {
    Sub Rec::*member;
    Inner inner;

    int Build(TiXmlElement* parent, const Rec& rec) const { return inner.Build(parent, rec.*member); }
    bool Parse(TiXmlElement* parent, Rec& rec) const { return inner.Parse(parent, rec.*member); }
};

template <class Rec, class Sub, class Inner>
constexpr MemberField<Rec, Sub, Inner> Member(Sub Rec::*member, Inner inner) {
    return {member, inner};
}

// An audio or video media element, named by the caller: written only when
// one of its values is set, read by name in any order.
template <class Rec, class Desc>
struct MediaField {
    static_assert(std::is_same_v<Desc, AudioMediaDesc> || std::is_same_v<Desc, VideoMediaDesc>);
    const char* name;
    Desc Rec::*member;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        if constexpr (std::is_same_v<Desc, AudioMediaDesc>) {
            return XmlBuildAudioMedia(name, &(rec.*member), parent);
        } else {
            return XmlBuildVideoMedia(name, &(rec.*member), parent);
        }
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        if constexpr (std::is_same_v<Desc, AudioMediaDesc>) {
            XmlParseAudioMedia(name, parent, &(rec.*member));
        } else {
            XmlParseVideoMedia(name, parent, &(rec.*member));
        }
        return true;
    }
};

template <class Rec, class Desc>
constexpr MediaField<Rec, Desc> Media(const char* name, Desc Rec::*member) {
    return {name, member};
}

// The flat texts of a class that has the block form only.
inline constexpr FlatTexts kBlockOnly{nullptr, nullptr};

// ---- Bodies with the long header ---------------------------------------------------

namespace detail {

template <class List, class Rec>
int FromToContentToDoc(const MsgHeaderExRecord& header, const List& content, const Rec& rec, TiXmlDocument& doc) {
    if (XmlFromToHeaderToDoc(&header, doc) != 0) return -1;
    auto element = std::make_unique<TiXmlElement>("content");
    if (content.Build(element.get(), rec) != 0) return -1;
    return Attach(XmlRoot(doc), std::move(element));
}

} // namespace detail

// The body of the monitor and call messages: "qd_msg" with the long header,
// then "content" holding the fields, written even when it stays empty. Read
// back only from a root named "qd_msg"; a missing "header" or "content"
// leaves the parties or the fields as they were.
template <class Rec, class... F>
struct PartiesBodyOf {
    FieldList<F...> content;

    int ToDoc(const MsgHeaderExRecord& header, const Rec& rec, TiXmlDocument& doc) const {
        return detail::FromToContentToDoc(header, content, rec, doc);
    }
    ParseResult FromText(const char* text, std::size_t length, MsgHeaderExRecord& header, Rec& rec) const {
        TiXmlDocument doc;
        ParseResult parsed = XmlParseBody(text, length, doc);
        if (parsed != ParseResult::kOk) return parsed;
        TiXmlElement* root = XmlRoot(doc);
        if (root == nullptr) return ParseResult::kFailed;
        XmlParseHeaderEx(XmlChild(root, "header"), &header);
        TiXmlElement* element = XmlChild(root, "content");
        if (element == nullptr) return ParseResult::kOk;
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class Rec, class... F>
constexpr PartiesBodyOf<Rec, F...> PartiesBody(F... fields) {
    return {Fields(fields...)};
}

// The body of the relayed notices (event, information): written as above,
// but read from a root of any name, which must hold "header" and "content".
template <class Rec, class... F>
struct NoticeBodyOf {
    FieldList<F...> content;

    int ToDoc(const MsgHeaderExRecord& header, const Rec& rec, TiXmlDocument& doc) const {
        return detail::FromToContentToDoc(header, content, rec, doc);
    }
    ParseResult FromText(const char* text, std::size_t length, MsgHeaderExRecord& header, Rec& rec) const {
        TiXmlDocument doc;
        ParseResult parsed = XmlParseBody(text, length, doc);
        if (parsed != ParseResult::kOk) return parsed;
        TiXmlElement* root = XmlRoot(doc, nullptr);
        TiXmlElement* head = XmlChild(root, "header");
        TiXmlElement* element = XmlChild(root, "content");
        if (head == nullptr || element == nullptr) return ParseResult::kFailed;
        XmlParseHeaderEx(head, &header);
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class Rec, class... F>
constexpr NoticeBodyOf<Rec, F...> NoticeBody(F... fields) {
    return {Fields(fields...)};
}

} // namespace qds::msg::xml

// ---- Messages between two parties ---------------------------------------------------

// A message that names its two parties in the long header: from, the
// sending device, and to, the receiving one. A received message takes them
// from the header; the rest of the header element is dropped.
class CQDPartiesMsg : public CQDMsg {
public:
    qds::msg::QDAgentRecord m_from{};
    qds::msg::QDAgentRecord m_to{};

protected:
    qds::msg::MsgHeaderExRecord BlockParties() const { return BlockHeaderEx(m_from, m_to); }
    qds::msg::MsgHeaderExRecord FlatParties(const qds::msg::xml::FlatTexts& texts) const;
    void TakeParties(const qds::msg::MsgHeaderExRecord& header) {
        m_from = header.from;
        m_to = header.to;
    }

    // The header element alone, no content.
    int32_t EncodePartiesToBlock(QDDataBlock* first);
    int32_t EncodePartiesToBuffer(uint8_t* buffer, uint32_t capacity, const qds::msg::xml::FlatTexts& texts);
    // The header element and the ret content of the status.
    int32_t EncodeResultToBlock(QDDataBlock* first);
    int32_t EncodeResultToBuffer(uint8_t* buffer, uint32_t capacity, const qds::msg::xml::FlatTexts& texts);
    // The parties alone; any content is not looked at. The root must be
    // "qd_msg".
    int32_t DecodePartiesFromBlock(QDDataBlock* first);
    int32_t DecodePartiesFromBuffer(const uint8_t* buffer, uint32_t length);

private:
    qds::msg::ParseResult ReadParties(const char* text, std::size_t length);
};

// Parties only in both forms.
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

// Parties and a content record described by Body (a PartiesBody or a
// NoticeBody). Without flat texts the class has the block form only.
template <class Content, const auto& Body, const qds::msg::xml::FlatTexts& Flat = qds::msg::xml::kBlockOnly,
          class Base = CQDPartiesMsg>
class CQDPartiesBodyMsgT : public Base {
public:
    Content m_content{};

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

private:
    qds::msg::ParseResult Read(const char* text, std::size_t length) {
        qds::msg::MsgHeaderExRecord header{};
        Content parsed{};
        qds::msg::ParseResult result = Body.FromText(text, length, header, parsed);
        if (result != qds::msg::ParseResult::kOk) return result;
        this->TakeParties(header);
        m_content = parsed;
        return result;
    }
};

// ---- Door unlock, events, information ---------------------------------------------

namespace qds::msg {
using namespace xml;

// The action of the unlock messages' flat form; other codes have none.
int UnlockMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);

inline constexpr FlatTexts kUnlockFlat{"UNLOCK", UnlockMsgTypeToName};

// Every child is written, also when zero or empty.
inline constexpr auto XmlEventReq = NoticeBody<QD_EventBody>(
    Number("msg-type", &QD_EventBody::msgType, kAlways), Number("msg-id", &QD_EventBody::msgId, kAlways),
    Number("msg-time", &QD_EventBody::msgTime, kAlways), Text("msg-sender", &QD_EventBody::msgSender, kAlways),
    Text("msg-reciever", &QD_EventBody::msgReceiver, kAlways),
    // Written as held; a received notice counts the bytes it carries.
    Number("msg-resv1", &QD_EventBody::msgResv1, kAlways),
    Blob("msg-resv2", &QD_EventBody::msgResv2, &QD_EventBody::msgResv1));

inline constexpr auto XmlInfoPublish = NoticeBody<QD_InfoPublishBody>(
    Number("msg-type", &QD_InfoPublishBody::msgType, kAlways),
    Number("msg-time", &QD_InfoPublishBody::msgTime, kAlways), Number("msg-id", &QD_InfoPublishBody::msgId, kAlways),
    Text("msg-sender", &QD_InfoPublishBody::msgSender, kAlways),
    Text("msg-reciever", &QD_InfoPublishBody::msgReceiver, kAlways),
    Number("msg-resv1", &QD_InfoPublishBody::msgResv1, kAlways),
    Number("msg-resv2", &QD_InfoPublishBody::msgResv2, kAlways),
    Blob("msg-title", &QD_InfoPublishBody::title, &QD_InfoPublishBody::titleLength),
    Blob("msg-content", &QD_InfoPublishBody::content, &QD_InfoPublishBody::contentLength));

inline constexpr auto XmlInfoConfirm = NoticeBody<QD_InfoConfirmBody>(
    Number("msg-type", &QD_InfoConfirmBody::msgType, kAlways),
    Number("msg-time", &QD_InfoConfirmBody::msgTime, kAlways), Number("msg-id", &QD_InfoConfirmBody::msgId, kAlways),
    Text("msg-sender", &QD_InfoConfirmBody::msgSender, kAlways),
    Text("msg-reciever", &QD_InfoConfirmBody::msgReceiver, kAlways),
    Number("msg-resv1", &QD_InfoConfirmBody::msgResv1, kAlways),
    Number("msg-resv2", &QD_InfoConfirmBody::msgResv2, kAlways));

} // namespace qds::msg

class CQDUnlockReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kUnlockFlat> {};

// The result is the header status: sent as ret content, not read back.
class CQDUnlockRspMsg final : public CQDPartiesMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override { return EncodeResultToBlock(first); }
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override {
        return EncodeResultToBuffer(buffer, capacity, qds::msg::kUnlockFlat);
    }
    int32_t DecodeFromBlock(QDDataBlock* first) override { return DecodePartiesFromBlock(first); }
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override {
        return DecodePartiesFromBuffer(buffer, length);
    }
};

class CQDEventReqMsg final : public CQDPartiesBodyMsgT<QD_EventBody, qds::msg::XmlEventReq> {};

// As the unlock response, block form only.
class CQDEventRspMsg final : public CQDPartiesMsg {
public:
    int32_t EncodeToBlock(QDDataBlock* first) override { return EncodeResultToBlock(first); }
    int32_t DecodeFromBlock(QDDataBlock* first) override { return DecodePartiesFromBlock(first); }
};

// The information notices have no response message.
class CQDInfoPublishReqMsg final : public CQDPartiesBodyMsgT<QD_InfoPublishBody, qds::msg::XmlInfoPublish> {};
class CQDInfoConfirmReqMsg final : public CQDPartiesBodyMsgT<QD_InfoConfirmBody, qds::msg::XmlInfoConfirm> {};
