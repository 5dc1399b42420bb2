#include "msg/QDMsgPassword.h"

#include <cstring>

namespace {

template <std::size_t N>
void CopyText(char (&out)[N], const char* text) {
    std::size_t n = text != nullptr ? strnlen(text, N - 1) : 0;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

CQDPasswordSetReqMsg::CQDPasswordSetReqMsg(const char* oldPassword, const char* newPassword) {
    CopyText(m_content.oldPassword, oldPassword);
    CopyText(m_content.newPassword, newPassword);
}

int32_t CQDPasswordSetRspMsg::EncodeToBuffer(uint8_t* buffer, uint32_t capacity) {
    return EncodeBufferWith(buffer, capacity, [&](TiXmlDocument& doc) {
        TiXmlElement* root = qds::msg::XmlStartDocument(doc);
        qds::msg::MsgHeaderRecord header = FlatHeaderOf(qds::msg::kPasswordFlat);
        qds::msg::MsgRetRecord ret = RetRecord();
        if (root == nullptr || qds::msg::XmlBuildHeader(&header, root) != 0) return -1;
        return qds::msg::XmlBuildRetContent(root, &ret);
    });
}
