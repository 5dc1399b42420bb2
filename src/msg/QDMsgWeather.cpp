#include "msg/QDMsgWeather.h"

using qds::msg::MsgHeaderRecord;
using qds::msg::ParseResult;

namespace {

int32_t ResultOf(uint16_t status) {
    return status == 200 ? 0 : -1;
}

// An answer with result 0 carries its part in "content"; any other is the
// header alone.
template <const auto& Body, class Part>
int BuildAnswer(int32_t result, const MsgHeaderRecord& header, const Part& part, TiXmlDocument& doc) {
    return result == 0 ? Body.ToDoc(header, part, doc) : qds::msg::XmlMgsHeaderOnlyToDoc(header, doc);
}

// Without result 0 the content is not looked at, so a refused answer needs
// none and gives none.
template <const auto& Body, class Part>
ParseResult ReadAnswer(int32_t result, const char* text, std::size_t length, Part& out) {
    if (result != 0) return qds::msg::XmlMgsHeaderOnlyFromText(text, length);
    Part parsed{};
    ParseResult read = Body.FromText(text, length, parsed);
    if (read == ParseResult::kOk) out = parsed;
    return read;
}

} // namespace

int32_t CMgsWeatherGetRspMsg::EncodeToBlock(QDDataBlock* first) {
    m_content.result = ResultOf(m_nStatus);
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        return BuildAnswer<qds::msg::XmlMgsWeatherNotifyReq>(m_content.result, BlockHeader(), m_content.report, doc);
    });
}

int32_t CMgsWeatherGetRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(
        first,
        [&](const char* text, std::size_t length) {
            m_content.result = ResultOf(m_nStatus);
            return ReadAnswer<qds::msg::XmlMgsWeatherNotifyReq>(m_content.result, text, length, m_content.report);
        },
        qds::msg::ChainJoin::kHeld);
}

int32_t CMgsInfoGetRspMsg::EncodeToBlock(QDDataBlock* first) {
    m_content.result = ResultOf(m_nStatus);
    return EncodeBlockWith(first, [&](TiXmlDocument& doc) {
        return BuildAnswer<qds::msg::XmlMgsInfoPushReq>(m_content.result, BlockHeader(), m_content.item, doc);
    });
}

int32_t CMgsInfoGetRspMsg::DecodeFromBlock(QDDataBlock* first) {
    return DecodeBlockWith(
        first,
        [&](const char* text, std::size_t length) {
            m_content.result = ResultOf(m_nStatus);
            return ReadAnswer<qds::msg::XmlMgsInfoPushReq>(m_content.result, text, length, m_content.item);
        },
        qds::msg::ChainJoin::kHeld);
}
