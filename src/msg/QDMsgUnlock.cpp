#include "msg/QDMsgUnlock.h"

namespace qds::msg {

namespace {

constexpr FlatNameRow kUnlockNames[] = {
    {MsgCode(kRoleQdh, kRoleQdo, kCategoryControl, 1), "QDH_TO_QDO_UNLOCK_REQ"},
    {MsgCode(kRoleQdo, kRoleQdh, kCategoryControl, 2), "QDO_TO_QDH_UNLOCK_RSP"},
    {MsgCode(kRoleQdc, kRoleQdo, kCategoryControl, 1), "QDC_TO_QDO_UNLOCK_REQ"},
    {MsgCode(kRoleQdo, kRoleQdc, kCategoryControl, 2), "QDO_TO_QDC_UNLOCK_RSP"},
};

} // namespace

int UnlockMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return FlatNameFromTable(kUnlockNames, msgCode, out, size);
}

} // namespace qds::msg
