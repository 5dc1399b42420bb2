#include "msg/QDMsgCall.h"

#include "base/QDDataBlock.h"

using qds::msg::MsgHeaderExRecord;
using qds::msg::ParseResult;

// ---- Cancel request -----------------------------------------------------------------

int32_t CQDCallCancelReqMsg::EncodeToBlock(QDDataBlock* first) {
    if (EncodeHeaderToBlock(first) != 0 || first->m_nLength > QDDataBlock::kBlockSize) return -1;
    // Devices expect the flat body here, method "CANCEL" and the name of the
    // code as action, printed straight after the header: always one block.
    const MsgHeaderExRecord header = FlatParties(qds::msg::kCancelFlat);
    uint32_t length = 0;
    if (qds::msg::XmlFromToDelLeaveMsgToBuffer(&header, static_cast<int32_t>(m_nDelLeaveMsg),
                                               reinterpret_cast<char*>(first->m_data) + first->m_nLength,
                                               QDDataBlock::kBlockSize - first->m_nLength, &length) != 0) {
        return -1;
    }
    first->m_nLength += length;
    return qds::FinishBlockChain(first) == 0 ? 0 : -1;
}

int32_t CQDCallCancelReqMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    if (EncodeHeaderToBuffer(buffer, static_cast<int32_t>(capacity > INT32_MAX ? INT32_MAX : capacity)) != 0) {
        return -1;
    }
    const MsgHeaderExRecord header = FlatParties(qds::msg::kCancelFlat);
    uint32_t length = 0;
    if (qds::msg::XmlFromToDelLeaveMsgToBuffer(&header, static_cast<int32_t>(m_nDelLeaveMsg),
                                               reinterpret_cast<char*>(buffer) + kHeaderSize, capacity - kHeaderSize,
                                               &length) != 0) {
        return -1;
    }
    return SetFlatBodyLength(buffer, length);
}

int32_t CQDCallCancelReqMsg::DecodeFromBlock(QDDataBlock* first) {
    if (first == nullptr) return -1;
    // Only the first block is read, and only what it holds: a split cancel
    // request ends with its first block.
    const uint32_t held = first->m_nLength < QDDataBlock::kBlockSize ? first->m_nLength : QDDataBlock::kBlockSize;
    return DecodeFromBuffer(first->m_data, held);
}

int32_t CQDCallCancelReqMsg::DecodeFromBuffer(const uint8_t* buffer, uint32_t length) {
    return DecodeBufferWith(buffer, length, [&](const char* text, std::size_t n) {
        MsgHeaderExRecord header{};
        int32_t delLeaveMsg = 0;
        ParseResult result = qds::msg::XmlFromToRetRspFromText(text, n, &header, &delLeaveMsg);
        if (result == ParseResult::kOk) m_nDelLeaveMsg = static_cast<uint32_t>(delLeaveMsg);
        return TakeParties(result, header);
    });
}

// ---- Acknowledgement, cancel response, bye ------------------------------------------

int32_t CQDCallAckMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    switch (qds::msg::CodeOf(m_nMsgType)) {
        case 3:
            return EncodePartiesToBuffer(buffer, capacity, qds::msg::kAckFlat);
        case 8:
        case 9:
            return EncodePartiesToBuffer(buffer, capacity, qds::msg::kCancelFlat);
        case 10:
        case 11:
            return EncodePartiesToBuffer(buffer, capacity, qds::msg::kByeFlat);
        default:
            return -1; // the call keep-alive has no flat form
    }
}
