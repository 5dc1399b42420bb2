// The fixed vocabulary of the wire: role bytes, categories, the 32-bit
// message code, and the texts written into XML headers and bodies (the
// "method" and "action" of a message, the reason text of a status code and
// the message names of the flat form). All functions are pure: they hold no
// state and may run on any thread. Every out buffer is owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qds/QDTypes.h"

namespace qds::msg {

// Role bytes: the first two bytes of every message code.
enum Role : uint8_t {
    kRoleQdms = QD_ROLE_QDMS, // management server
    kRoleZumr = QD_ROLE_ZUMR, // second management-server role
    kRoleAcp = QD_ROLE_ACP,   // alarm panel
    kRoleQdh = QD_ROLE_QDH,
    kRoleQdo = QD_ROLE_QDO,
    kRoleQds = QD_ROLE_QDS,
    kRoleQdc = QD_ROLE_QDC,
};

// Categories: the third byte of every message code. 0 and 10 and above are
// not used.
enum Category : uint8_t {
    kCategorySystem = 1,      // queries, time, passwords, notifications, accounts, grants
    kCategoryRegister = 2,    // register, keep-alive, unregister
    kCategoryControl = 3,     // unlock, events; from 0x81 on management-server control
    kCategoryAlarm = 4,       // alarms; from 0xA1 on management alarm messages
    kCategoryMonitor = 5,     // monitoring and talk-back
    kCategoryInfoPublish = 6, // information publishing and confirmation
    kCategoryAuthority = 7,   // card authority set and get
    kCategoryCall = 8,        // call signalling
    kCategoryInfoPush = 9,    // weather and information push and query
};

// The message code: sender role, receiver role, category and code, most
// significant byte first (so it travels in this order on the wire).
constexpr uint32_t MsgCode(uint8_t sender, uint8_t receiver, uint8_t category, uint8_t code) {
    return (uint32_t{sender} << 24) | (uint32_t{receiver} << 16) | (uint32_t{category} << 8) | code;
}
constexpr uint8_t SenderOf(uint32_t msgCode) {
    return static_cast<uint8_t>(msgCode >> 24);
}
constexpr uint8_t ReceiverOf(uint32_t msgCode) {
    return static_cast<uint8_t>(msgCode >> 16);
}
constexpr uint8_t CategoryOf(uint32_t msgCode) {
    return static_cast<uint8_t>(msgCode >> 8);
}
constexpr uint8_t CodeOf(uint32_t msgCode) {
    return static_cast<uint8_t>(msgCode);
}

// Bytes the out buffers of the two header texts must hold.
inline constexpr std::size_t kCategoryTextSize = 16;
inline constexpr std::size_t kDescriptionSize = 64;

// Writes the category text ("System", "Register", ...; "Unknown" for 0, 6, 9
// and above), NUL-terminated, into out, which holds kCategoryTextSize bytes.
// It is the "method" of a block-form XML header.
void MsgCategoryToText(uint8_t category, char* out);

// Writes the action description, NUL-terminated, into out, which holds
// kDescriptionSize bytes: "<sender> to <receiver> <action>", e.g. "qdo to qds
// register request". Roles outside the table read "unk", codes the category
// does not list read "unknown", and categories 0, 6 and 9 and above give just
// "Unknown". It is the "action" of a block-form XML header.
void MsgTypeToDescription(uint8_t sender, uint8_t receiver, uint8_t category, uint8_t code, char* out);

// The reason text of a status code ("OK" for 200), or nullptr when the code
// has none (the service codes 801 to 811, among others). The text is static.
const char* StatusText(uint16_t status);

// The lookups below write their text into out only when the value is listed,
// an exact match on the whole value; otherwise out is left as it was. They
// write at most size - 1 characters and a NUL, nothing when size is 0, and
// always return 0.

// The status text of StatusText.
int StatusCodeToText(uint16_t status, char* out, std::size_t size);

// Message names ("QDO_TO_QDS_REG_REQ") that the flat form writes as its
// action, one table per message family; only the role pairs that exchange a
// message have a name for it.
int CallMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
int RegMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
int KeepAliveMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
int MonitorMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
int AlarmMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
int PasswordMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);

} // namespace qds::msg
