// The message model: CQDMsg holds the fields of the 32-byte wire header
// and converts a message between its object form and its two wire forms,
// the block chain that connections send and receive and the flat buffer of
// the time and temporary-account responders. No I/O, no log.
#pragma once

#include <cstdint>
#include <string>

#include "msg/QDXml.h"

struct QDDataBlock;

namespace qds::msg {

// How the blocks of a received chain give their parts of the body.
enum class ChainJoin {
    kClaimed, // each block its header bytes 4-7, never more than it holds
    kHeld,    // each block all it holds (the management-server messages)
};

// The largest body a message can carry: 255 full blocks.
inline constexpr uint32_t kLargestBody = 255u * 1368u;

// The body text of a received message in chain order. A single block gives
// all it holds.
std::string GatherBody(const QDDataBlock* first, ChainJoin join = ChainJoin::kClaimed);

} // namespace qds::msg

class CQDMsg {
public:
    static constexpr uint32_t kHeaderSize = 32;

    CQDMsg();
    virtual ~CQDMsg() = default;
    CQDMsg(const CQDMsg&) = default;
    CQDMsg& operator=(const CQDMsg&) = default;

    // The header, then the body poured into the chain that begins at first
    // (a fresh block, used length 0), taking further blocks from its pool.
    // 0, or -1: the chain may then hold part of a body and is not to be sent.
    virtual int32_t EncodeToBlock(QDDataBlock* first);
    // The header and the body in one buffer: 32 plus the body length, or -1
    // when the body is 1368 bytes or more or does not fit the capacity.
    virtual int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity);
    // Reads the header, then the body of a complete chain. The header fields
    // stay set when the body then fails. 0 or -1.
    virtual int32_t DecodeFromBlock(QDDataBlock* first);
    // Reads the header and the body up to length. 0 or -1.
    virtual int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length);

    static int32_t NotSupported() { return -1; }

    int32_t EncodeHeaderToBuffer(uint8_t* buffer, int32_t capacity) const;
    int32_t DecodeHeaderFromBuffer(const uint8_t* buffer, int32_t length);
    // The header at the start of a fresh block, bytes 30 and 31 (count and
    // index) 0 whatever the object holds; finishing the chain numbers them.
    int32_t EncodeHeaderToBlock(QDDataBlock* first) const;
    int32_t DecodeHeaderFromBlock(const QDDataBlock* first);

    // Whether the last decode met a body that was there and yet unusable:
    // not well-formed, refused by the guard, or claiming more than it holds.
    bool IsDamaged() const { return m_bDamaged; }

    uint8_t m_tag[4];
    uint32_t m_nBodyLen = 0;
    uint32_t m_nMsgType = 0;
    uint32_t m_nCallId[2] = {0, 0}; // word 1 travels first
    uint32_t m_nCSeq = 0;
    uint32_t m_nSessionToken = 0;
    uint16_t m_nStatus = 0;
    uint8_t m_nFragCount = 0;
    uint8_t m_nFragIndex = 0;

protected:
    // The header record of the block form: the category text as method, the
    // description of roles and code as action, the call-id pair and cseq.
    qds::msg::MsgHeaderRecord BlockHeader() const;
    qds::msg::MsgHeaderExRecord BlockHeaderEx(const qds::msg::QDAgentRecord& from,
                                              const qds::msg::QDAgentRecord& to) const;
    // The header record of the flat form, with the class's own texts.
    qds::msg::MsgHeaderRecord FlatHeader(const char* method, const char* action) const;
    qds::msg::MsgHeaderExRecord FlatHeaderEx(const char* method, const char* action,
                                             const qds::msg::QDAgentRecord& from,
                                             const qds::msg::QDAgentRecord& to) const;
    // The flat header with a class's method and the name of its code.
    template <class Texts>
    qds::msg::MsgHeaderRecord FlatHeaderOf(const Texts& texts) const {
        char action[64] = "";
        if (texts.name != nullptr) texts.name(m_nMsgType, action, sizeof action);
        return FlatHeader(texts.method, action);
    }
    // The ret record of a response: its status and the status's text.
    qds::msg::MsgRetRecord RetRecord() const;

    // Block form around a built document: header, compact body, finished
    // chain. build(doc) gives 0 or -1.
    template <class Build>
    int32_t EncodeBlockWith(QDDataBlock* first, Build&& build);
    // Flat form around a built document.
    template <class Build>
    int32_t EncodeBufferWith(uint8_t* buffer, uint32_t capacity, Build&& build);
    // Block form: header, then the body text of the chain handed to
    // parse(text, length) -> ParseResult.
    template <class Parse>
    int32_t DecodeBlockWith(QDDataBlock* first, Parse&& parse,
                            qds::msg::ChainJoin join = qds::msg::ChainJoin::kClaimed);
    template <class Parse>
    int32_t DecodeBufferWith(const uint8_t* buffer, uint32_t length, Parse&& parse);

    // Records the length of a flat body printed after the header: in the
    // object and in header bytes 4-7. Gives 32 plus the length.
    int32_t SetFlatBodyLength(uint8_t* buffer, uint32_t length);

    int32_t EncodeHeaderOnlyToBlock(QDDataBlock* first) const;
    int32_t EncodeHeaderOnlyToBuffer(uint8_t* buffer, uint32_t capacity) const;
    // The block form whose body is the header element alone, no content.
    int32_t EncodeHeaderElementToBlock(QDDataBlock* first);

    bool m_bDamaged = false;

private:
    int32_t FinishBlock(QDDataBlock* first, TiXmlDocument& doc) const;
    int32_t FinishBuffer(uint8_t* buffer, uint32_t capacity, TiXmlDocument& doc);
    int32_t Remember(qds::msg::ParseResult result);
};

// ---- Templates ----------------------------------------------------------------

template <class Build>
int32_t CQDMsg::EncodeBlockWith(QDDataBlock* first, Build&& build) {
    if (EncodeHeaderToBlock(first) != 0) return -1;
    TiXmlDocument doc;
    if (build(doc) != 0) return -1;
    return FinishBlock(first, doc);
}

template <class Build>
int32_t CQDMsg::EncodeBufferWith(uint8_t* buffer, uint32_t capacity, Build&& build) {
    if (EncodeHeaderToBuffer(buffer, static_cast<int32_t>(capacity > INT32_MAX ? INT32_MAX : capacity)) != 0) {
        return -1;
    }
    TiXmlDocument doc;
    if (build(doc) != 0) return -1;
    return FinishBuffer(buffer, capacity, doc);
}

template <class Parse>
int32_t CQDMsg::DecodeBlockWith(QDDataBlock* first, Parse&& parse, qds::msg::ChainJoin join) {
    m_bDamaged = false;
    if (DecodeHeaderFromBlock(first) != 0) return -1;
    const std::string body = qds::msg::GatherBody(first, join);
    return Remember(parse(body.data(), body.size()));
}

template <class Parse>
int32_t CQDMsg::DecodeBufferWith(const uint8_t* buffer, uint32_t length, Parse&& parse) {
    m_bDamaged = false;
    if (DecodeHeaderFromBuffer(buffer, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length)) != 0) {
        return -1;
    }
    return Remember(parse(reinterpret_cast<const char*>(buffer) + kHeaderSize, length - kHeaderSize));
}
