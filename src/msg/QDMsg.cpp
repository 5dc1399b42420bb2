/*
 * Moves a message's fields to and from the 32-byte big-endian header and supplies the steps around
 * a body that the templates in msg/QDMsg.h call. When encoding, the header goes out first with a
 * body length of 0, the body is printed behind it, and the length or the block numbering is filled
 * in last. When decoding, the header is read first, then the body text is collected and parsed,
 * and the parse result becomes both the damaged flag and the return code.
 */
#include "msg/QDMsg.h"

#include <cstring>

#include "base/QDDataBlock.h"
#include "msg/QDMsgTexts.h"

using qds::msg::MsgHeaderExRecord;
using qds::msg::MsgHeaderRecord;
using qds::msg::ParseResult;

namespace {

// Writes the most significant byte first whatever the host's byte order: 0x01020304 becomes 01 02
// 03 04.
void PutU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened before its shift; as a promoted int, a first byte of 0x80 or more would
    // be shifted into the sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace

// Decoding replaces these bytes with the received ones and encoding writes whatever is held, so a
// decoded message goes out again under the tag it came with.
CQDMsg::CQDMsg() : m_tag{0xEE, 0x00, 0x00, 0x28} {}

// The four base forms refuse, so a derived class overrides just the forms it has.
int32_t CQDMsg::EncodeToBlock(QDDataBlock*) {
    return NotSupported();
}

int32_t CQDMsg::EncodeToBuffer(uint8_t*, uint32_t) {
    return NotSupported();
}

int32_t CQDMsg::DecodeFromBlock(QDDataBlock*) {
    return NotSupported();
}

int32_t CQDMsg::DecodeFromBuffer(const uint8_t*, uint32_t) {
    return NotSupported();
}

// ---- Header ---------------------------------------------------------------------

int32_t CQDMsg::EncodeHeaderToBuffer(uint8_t* buffer, int32_t capacity) const {
    if (buffer == nullptr || capacity < static_cast<int32_t>(kHeaderSize)) return -1;
    // Only bytes 4-7 depend on this clearing; the lines below write all the others.
    std::memset(buffer, 0, kHeaderSize);
    std::memcpy(buffer, m_tag, sizeof m_tag);
    // Bytes 4-7 stay 0: the body length is written once the body is.
    PutU32(buffer + 8, m_nMsgType);
    PutU32(buffer + 12, m_nCallId[1]);
    PutU32(buffer + 16, m_nCallId[0]);
    PutU32(buffer + 20, m_nCSeq);
    PutU32(buffer + 24, m_nSessionToken);
    buffer[28] = static_cast<uint8_t>(m_nStatus >> 8);
    buffer[29] = static_cast<uint8_t>(m_nStatus);
    buffer[30] = m_nFragCount;
    buffer[31] = m_nFragIndex;
    return 0;
}

int32_t CQDMsg::DecodeHeaderFromBuffer(const uint8_t* buffer, int32_t length) {
    // The check comes before the first assignment, so a refused buffer leaves the fields as they
    // were.
    if (buffer == nullptr || length < static_cast<int32_t>(kHeaderSize)) return -1;
    std::memcpy(m_tag, buffer, sizeof m_tag);
    m_nBodyLen = GetU32(buffer + 4);
    m_nMsgType = GetU32(buffer + 8);
    m_nCallId[1] = GetU32(buffer + 12);
    m_nCallId[0] = GetU32(buffer + 16);
    m_nCSeq = GetU32(buffer + 20);
    m_nSessionToken = GetU32(buffer + 24);
    m_nStatus = static_cast<uint16_t>((buffer[28] << 8) | buffer[29]);
    m_nFragCount = buffer[30];
    m_nFragIndex = buffer[31];
    return 0;
}

int32_t CQDMsg::EncodeHeaderToBlock(QDDataBlock* first) const {
    if (first == nullptr) return -1;
    EncodeHeaderToBuffer(first->m_data, kHeaderSize);
    // The count and index describe the blocks this message goes out in, not
    // those it may have come in: a message relayed whole leaves as one block
    // (0 and 0) until the finished chain numbers blocks of its own.
    first->m_data[QDDataBlock::kBlockCountOffset] = 0;
    first->m_data[QDDataBlock::kBlockIndexOffset] = 0;
    // A fresh block comes in with length 0 and leaves with 32, which is where the body begins. A
    // second call on the same block would count the header twice.
    first->m_nLength += kHeaderSize;
    return 0;
}

int32_t CQDMsg::DecodeHeaderFromBlock(const QDDataBlock* first) {
    if (first == nullptr) return -1;
    return DecodeHeaderFromBuffer(first->m_data, kHeaderSize);
}

// ---- Header records ---------------------------------------------------------------

MsgHeaderRecord CQDMsg::BlockHeader() const {
    MsgHeaderRecord header{};
    qds::msg::MsgCategoryToText(qds::msg::CategoryOf(m_nMsgType), header.method);
    qds::msg::MsgTypeToDescription(qds::msg::SenderOf(m_nMsgType), qds::msg::ReceiverOf(m_nMsgType),
                                   qds::msg::CategoryOf(m_nMsgType), qds::msg::CodeOf(m_nMsgType), header.action);
    header.callId[0] = m_nCallId[0];
    header.callId[1] = m_nCallId[1];
    header.cseq = m_nCSeq;
    return header;
}

MsgHeaderExRecord CQDMsg::BlockHeaderEx(const qds::msg::QDAgentRecord& from, const qds::msg::QDAgentRecord& to) const {
    MsgHeaderExRecord header{};
    static_cast<MsgHeaderRecord&>(header) = BlockHeader();
    header.from = from;
    header.to = to;
    return header;
}

MsgHeaderRecord CQDMsg::FlatHeader(const char* method, const char* action) const {
    MsgHeaderRecord header{};
    qds::msg::CopyText(header.method, method);
    qds::msg::CopyText(header.action, action);
    header.callId[0] = m_nCallId[0];
    header.callId[1] = m_nCallId[1];
    header.cseq = m_nCSeq;
    return header;
}

MsgHeaderExRecord CQDMsg::FlatHeaderEx(const char* method, const char* action, const qds::msg::QDAgentRecord& from,
                                       const qds::msg::QDAgentRecord& to) const {
    MsgHeaderExRecord header{};
    static_cast<MsgHeaderRecord&>(header) = FlatHeader(method, action);
    header.from = from;
    header.to = to;
    return header;
}

qds::msg::MsgRetRecord CQDMsg::RetRecord() const {
    qds::msg::MsgRetRecord ret{};
    ret.retCode = m_nStatus;
    qds::msg::StatusCodeToText(m_nStatus, ret.retDescription, sizeof ret.retDescription);
    return ret;
}

// ---- Shared steps --------------------------------------------------------------------

int32_t CQDMsg::FinishBlock(QDDataBlock* first, TiXmlDocument& doc) const {
    // The body has to be in the chain before FinishBlockChain runs, since printing it may add
    // blocks and their number is known only then.
    if (!qds::msg::XmlDocToDataBlock(doc, first)) return -1;
    return qds::FinishBlockChain(first) == 0 ? 0 : -1;
}

int32_t CQDMsg::FinishBuffer(uint8_t* buffer, uint32_t capacity, TiXmlDocument& doc) {
    uint32_t length = 0;
    // The subtraction cannot wrap: EncodeBufferWith gets here only after EncodeHeaderToBuffer has
    // refused a capacity below 32.
    if (!qds::msg::XmlDocToBuffer(doc, reinterpret_cast<char*>(buffer) + kHeaderSize, capacity - kHeaderSize,
                                  &length)) {
        return -1;
    }
    return SetFlatBodyLength(buffer, length);
}

int32_t CQDMsg::SetFlatBodyLength(uint8_t* buffer, uint32_t length) {
    m_nBodyLen = length;
    // Overwrites the 0 left by EncodeHeaderToBuffer. A body of 100 bytes puts 00 00 00 64 in bytes
    // 4-7 and makes the result 132.
    PutU32(buffer + 4, length);
    return static_cast<int32_t>(kHeaderSize + length);
}

int32_t CQDMsg::Remember(ParseResult result) {
    // Assigned on both outcomes, so a good parse clears an earlier mark. The templates also clear
    // it up front, for the case where the header is refused and no parse takes place.
    m_bDamaged = result == ParseResult::kDamaged;
    return qds::msg::ResultCode(result);
}

int32_t CQDMsg::EncodeHeaderOnlyToBlock(QDDataBlock* first) const {
    return EncodeHeaderToBlock(first);
}

int32_t CQDMsg::EncodeHeaderOnlyToBuffer(uint8_t* buffer, uint32_t capacity) const {
    // The header routine takes a signed capacity; without the clamp, 0x80000000 would turn
    // negative and be refused as too small.
    return EncodeHeaderToBuffer(buffer, static_cast<int32_t>(capacity > INT32_MAX ? INT32_MAX : capacity)) == 0
               ? static_cast<int32_t>(kHeaderSize)
               : -1;
}

int32_t CQDMsg::EncodeHeaderElementToBlock(QDDataBlock* first) {
    return EncodeBlockWith(
        first, [&](TiXmlDocument& doc) { return qds::msg::XmlStartBody(doc, BlockHeader()) != nullptr ? 0 : -1; });
}

namespace qds::msg {

std::string GatherBody(const QDDataBlock* first, ChainJoin join) {
    std::string body;
    if (first == nullptr) return body;
    std::size_t total = 0;
    // This pass only sizes the string, so that the appends below need not reallocate. The length
    // test also keeps the unsigned subtraction from wrapping on a block shorter than a header.
    for (const QDDataBlock* block = first; block != nullptr; block = block->m_pNext) {
        if (block->m_nLength > CQDMsg::kHeaderSize) total += block->m_nLength - CQDMsg::kHeaderSize;
    }
    body.reserve(total);
    for (const QDDataBlock* block = first; block != nullptr; block = block->m_pNext) {
        if (block->m_nLength <= CQDMsg::kHeaderSize) continue;
        // A recorded length above the block size is cut to it first. With a length of 132 the
        // block holds 100 bytes: in a claimed chain, a claim of 40 gives 40 and a claim of 500
        // gives 100.
        uint32_t held = (block->m_nLength > QDDataBlock::kBlockSize ? QDDataBlock::kBlockSize : block->m_nLength) -
                        CQDMsg::kHeaderSize;
        // A single block's body is what it holds; in a chain each block
        // claims its part in bytes 4-7, never more than it holds.
        uint32_t claimed = first->m_pNext != nullptr && join == ChainJoin::kClaimed ? GetU32(block->m_data + 4) : held;
        body.append(reinterpret_cast<const char*>(block->m_data) + CQDMsg::kHeaderSize,
                    claimed < held ? claimed : held);
    }
    return body;
}

} // namespace qds::msg
