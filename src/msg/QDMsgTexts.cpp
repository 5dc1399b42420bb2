#include "msg/QDMsgTexts.h"

#include <span>

namespace qds::msg {
namespace {

// Appends texts to a caller's buffer, cutting at size - 1 characters and
// keeping it NUL-terminated.
class TextWriter {
public:
    TextWriter(char* out, std::size_t size) : m_out(out), m_size(size) {
        if (m_size > 0) m_out[0] = '\0';
    }
    TextWriter& operator<<(const char* text) {
        while (*text != '\0' && m_used + 1 < m_size)
            m_out[m_used++] = *text++;
        if (m_size > 0) m_out[m_used] = '\0';
        return *this;
    }

private:
    char* m_out;
    std::size_t m_size;
    std::size_t m_used = 0;
};

struct RoleText {
    uint8_t role;
    const char* description; // in action descriptions
    const char* nameWord;    // in message names; nullptr where no name uses the role
};

constexpr RoleText kRoles[] = {
    {kRoleQdms, "qdms", nullptr}, {kRoleZumr, "zumr", nullptr}, {kRoleAcp, "acp", "ACP"}, {kRoleQdh, "qdh", "QDH"},
    {kRoleQdo, "qdo", "QDO"},     {kRoleQds, "qds", "QDS"},     {kRoleQdc, "qdc", "QDC"},
};

const RoleText* FindRole(uint8_t role) {
    for (const RoleText& row : kRoles)
        if (row.role == role) return &row;
    return nullptr;
}

struct CodeText {
    uint8_t code;
    const char* text;
};

const char* FindText(std::span<const CodeText> table, uint8_t code) {
    for (const CodeText& row : table)
        if (row.code == code) return row.text;
    return nullptr;
}

// ---- Action descriptions, by category and code ----

constexpr CodeText kSystemActions[] = {
    {1, "device query request"},
    {2, "device query response"},
    {3, "ntp request"},
    {4, "ntp response"},
    {7, "reset pwd request"},
    {8, "reset pwd response"},
    {9, "notify request"},
    {10, "notify response"},
    // Devices expect it spelled this way.
    {11, "extention request"},
    {12, "extention response"},
    {13, "password login request"},
    {14, "password login response"},
    {15, "password change request"},
    {16, "password change response"},
    {17, "area query request"},
    {18, "area query response"},
    {19, "get tmp account request"},
    {20, "get tmp account response"},
    {21, "grant config request"},
    {22, "grant config response"},
    {23, "get QDMS request"},
    {24, "get QDMS response"},
};

constexpr CodeText kRegisterActions[] = {
    {1, "register request"},    {2, "register response"},  {3, "heart beat request"},
    {4, "heart beat response"}, {5, "unregister request"}, {6, "unregister response"},
};

constexpr CodeText kControlActions[] = {
    {1, "unlock request"},
    {2, "unlock response"},
    {3, "event request"},
    {4, "event response"},
};

// Codes 7 and 8 are alarms as well and read like 1 and 2.
constexpr CodeText kAlarmActions[] = {
    {1, "alarm request"},      {2, "alarm response"},       {7, "alarm request"},      {8, "alarm response"},
    {9, "zone query request"}, {10, "zone query response"}, {11, "set alarm request"}, {12, "set alarm response"},
};

constexpr CodeText kMonitorActions[] = {
    {1, "start monitor request"}, {2, "start monitor response"}, {3, "stop monitor request"},
    {4, "stop monitor response"}, {5, "start shout request"},    {6, "start shout response"},
    {7, "stop shout request"},    {8, "stop shout response"},
};

constexpr CodeText kAuthorityActions[] = {
    {1, "set card request"},
    {2, "set card response"},
    {3, "get card request"},
    {4, "get card response"},
};

// "Invite", "Cancel" and "Bye" are capitalised on the wire.
constexpr CodeText kCallActions[] = {
    {1, "Invite request"},      {2, "Invite response"},  {3, "ack"},
    {4, "preview request"},     {5, "preview response"}, {6, "leave word request"},
    {7, "leave word response"}, {8, "Cancel request"},   {9, "Cancel response"},
    {10, "Bye request"},        {11, "Bye response"},
};

struct CategoryText {
    const char* method; // nullptr: the category has no text of its own
    std::span<const CodeText> actions;
};

// Indexed by category.
constexpr CategoryText kCategories[] = {
    {nullptr, {}},
    {"System", kSystemActions},
    {"Register", kRegisterActions},
    {"Control", kControlActions},
    {"Alarm", kAlarmActions},
    {"Monitor", kMonitorActions},
    {nullptr, {}},
    {"Authority", kAuthorityActions},
    {"Call", kCallActions},
    {nullptr, {}},
};

const CategoryText* FindCategory(uint8_t category) {
    if (category >= std::size(kCategories) || kCategories[category].method == nullptr) return nullptr;
    return &kCategories[category];
}

// ---- Status texts ----

struct StatusRow {
    uint16_t status;
    const char* text;
};

constexpr StatusRow kStatusTexts[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {200, "OK"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {423, "Interval Too Brief"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Acceptable Here"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {500, "Server Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Time-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
    {901, "Unknown User"},
};

// ---- Message names ----
// A name is "<SENDER>_TO_<RECEIVER>_<KIND>". Each table lists its kinds by
// code and the role pairs that exchange each one; every table lies in one
// category.

struct NameRow {
    uint8_t sender;
    uint8_t receiver;
    uint8_t code;
};

struct NameTable {
    uint8_t category;
    std::span<const CodeText> kinds;
    std::span<const NameRow> rows;
};

// Call codes. The call keep-alive (12, 13) has no name.
enum : uint8_t {
    kInviteReq = 1,
    kInviteRsp,
    kAck,
    kPreviewReq,
    kPreviewRsp,
    kLeaveMsgReq,
    kLeaveMsgRsp,
    kCancelReq,
    kCancelRsp,
    kByeReq,
    kByeRsp,
};

constexpr CodeText kCallKinds[] = {
    {kInviteReq, "INVITE_REQ"},
    {kInviteRsp, "INVITE_RSP"},
    {kAck, "ACK"},
    {kPreviewReq, "PREVIEW_REQ"},
    {kPreviewRsp, "PREVIEW_RSP"},
    {kLeaveMsgReq, "LEAVE_MSG_REQ"},
    {kLeaveMsgRsp, "LEAVE_MSG_RSP"},
    {kCancelReq, "CANCEL_REQ"},
    {kCancelRsp, "CANCEL_RSP"},
    {kByeReq, "BYE_REQ"},
    {kByeRsp, "BYE_RSP"},
};

constexpr NameRow kCallNames[] = {
    {kRoleQdh, kRoleQdh, kInviteReq},   {kRoleQdh, kRoleQdh, kInviteRsp},   {kRoleQdh, kRoleQdh, kAck},
    {kRoleQdh, kRoleQdh, kLeaveMsgReq}, {kRoleQdh, kRoleQdh, kLeaveMsgRsp}, {kRoleQdh, kRoleQdh, kCancelReq},
    {kRoleQdh, kRoleQdh, kCancelRsp},   {kRoleQdh, kRoleQdh, kByeReq},      {kRoleQdh, kRoleQdh, kByeRsp},

    {kRoleQdh, kRoleQdo, kInviteRsp},   {kRoleQdh, kRoleQdo, kPreviewReq},  {kRoleQdh, kRoleQdo, kLeaveMsgRsp},
    {kRoleQdh, kRoleQdo, kCancelRsp},   {kRoleQdh, kRoleQdo, kByeReq},      {kRoleQdh, kRoleQdo, kByeRsp},

    {kRoleQdh, kRoleQdc, kInviteReq},   {kRoleQdh, kRoleQdc, kInviteRsp},   {kRoleQdh, kRoleQdc, kAck},
    {kRoleQdh, kRoleQdc, kCancelReq},   {kRoleQdh, kRoleQdc, kCancelRsp},   {kRoleQdh, kRoleQdc, kByeReq},
    {kRoleQdh, kRoleQdc, kByeRsp},

    {kRoleQdo, kRoleQdh, kInviteReq},   {kRoleQdo, kRoleQdh, kAck},         {kRoleQdo, kRoleQdh, kPreviewRsp},
    {kRoleQdo, kRoleQdh, kLeaveMsgReq}, {kRoleQdo, kRoleQdh, kCancelReq},   {kRoleQdo, kRoleQdh, kByeReq},
    {kRoleQdo, kRoleQdh, kByeRsp},

    {kRoleQdo, kRoleQdc, kInviteReq},   {kRoleQdo, kRoleQdc, kInviteRsp},   {kRoleQdo, kRoleQdc, kAck},
    {kRoleQdo, kRoleQdc, kPreviewRsp},  {kRoleQdo, kRoleQdc, kCancelReq},   {kRoleQdo, kRoleQdc, kCancelRsp},
    {kRoleQdo, kRoleQdc, kByeReq},      {kRoleQdo, kRoleQdc, kByeRsp},

    {kRoleQdc, kRoleQdh, kInviteReq},   {kRoleQdc, kRoleQdh, kInviteRsp},   {kRoleQdc, kRoleQdh, kAck},
    {kRoleQdc, kRoleQdh, kCancelReq},   {kRoleQdc, kRoleQdh, kCancelRsp},   {kRoleQdc, kRoleQdh, kByeReq},
    {kRoleQdc, kRoleQdh, kByeRsp},

    {kRoleQdc, kRoleQdo, kInviteReq},   {kRoleQdc, kRoleQdo, kInviteRsp},   {kRoleQdc, kRoleQdo, kAck},
    {kRoleQdc, kRoleQdo, kPreviewReq},  {kRoleQdc, kRoleQdo, kCancelReq},   {kRoleQdc, kRoleQdo, kCancelRsp},
    {kRoleQdc, kRoleQdo, kByeReq},      {kRoleQdc, kRoleQdo, kByeRsp},
};

// Register and keep-alive codes; the two families share their role pairs.
enum : uint8_t { kRegReq = 1, kRegRsp = 2, kKeepAliveReq = 3, kKeepAliveRsp = 4 };

constexpr CodeText kRegKinds[] = {{kRegReq, "REG_REQ"}, {kRegRsp, "REG_RSP"}};
constexpr CodeText kKeepAliveKinds[] = {{kKeepAliveReq, "KEEPALIVE_REQ"}, {kKeepAliveRsp, "KEEPALIVE_RSP"}};

constexpr NameRow kRegNames[] = {
    {kRoleQdh, kRoleQdo, kRegReq}, {kRoleQdo, kRoleQdh, kRegRsp}, {kRoleQdh, kRoleQds, kRegReq},
    {kRoleQds, kRoleQdh, kRegRsp}, {kRoleQdo, kRoleQds, kRegReq}, {kRoleQds, kRoleQdo, kRegRsp},
    {kRoleQdc, kRoleQds, kRegReq}, {kRoleQds, kRoleQdc, kRegRsp}, {kRoleAcp, kRoleQds, kRegReq},
    {kRoleQds, kRoleAcp, kRegRsp},
};

constexpr NameRow kKeepAliveNames[] = {
    {kRoleQdh, kRoleQdo, kKeepAliveReq}, {kRoleQdo, kRoleQdh, kKeepAliveRsp}, {kRoleQdh, kRoleQds, kKeepAliveReq},
    {kRoleQds, kRoleQdh, kKeepAliveRsp}, {kRoleQdo, kRoleQds, kKeepAliveReq}, {kRoleQds, kRoleQdo, kKeepAliveRsp},
    {kRoleQdc, kRoleQds, kKeepAliveReq}, {kRoleQds, kRoleQdc, kKeepAliveRsp}, {kRoleAcp, kRoleQds, kKeepAliveReq},
    {kRoleQds, kRoleAcp, kKeepAliveRsp},
};

// Monitor codes. The monitor keep-alive (9, 10) has no name.
enum : uint8_t {
    kMonitorStartReq = 1,
    kMonitorStartRsp,
    kMonitorStopReq,
    kMonitorStopRsp,
    kMonitorStartShoutReq,
    kMonitorStartShoutRsp,
    kMonitorStopShoutReq,
    kMonitorStopShoutRsp,
};

constexpr CodeText kMonitorKinds[] = {
    {kMonitorStartReq, "MONITOR_START_REQ"},
    {kMonitorStartRsp, "MONITOR_START_RSP"},
    {kMonitorStopReq, "MONITOR_STOP_REQ"},
    {kMonitorStopRsp, "MONITOR_STOP_RSP"},
    {kMonitorStartShoutReq, "MONITOR_START_SHOUT_REQ"},
    {kMonitorStartShoutRsp, "MONITOR_START_SHOUT_RSP"},
    {kMonitorStopShoutReq, "MONITOR_STOP_SHOUT_REQ"},
    {kMonitorStopShoutRsp, "MONITOR_STOP_SHOUT_RSP"},
};

constexpr NameRow kMonitorNames[] = {
    {kRoleQdh, kRoleQdo, kMonitorStartReq},      {kRoleQdo, kRoleQdh, kMonitorStartRsp},
    {kRoleQdh, kRoleQdo, kMonitorStopReq},       {kRoleQdo, kRoleQdh, kMonitorStopRsp},
    {kRoleQdc, kRoleQdo, kMonitorStartReq},      {kRoleQdo, kRoleQdc, kMonitorStartRsp},
    {kRoleQdc, kRoleQdo, kMonitorStopReq},       {kRoleQdo, kRoleQdc, kMonitorStopRsp},
    {kRoleQdc, kRoleQdo, kMonitorStartShoutReq}, {kRoleQdo, kRoleQdc, kMonitorStartShoutRsp},
    {kRoleQdc, kRoleQdo, kMonitorStopShoutReq},  {kRoleQdo, kRoleQdc, kMonitorStopShoutRsp},
};

enum : uint8_t { kAlarmReq = 1, kAlarmRsp, kAlarmCancelReq, kAlarmCancelRsp };

constexpr CodeText kAlarmKinds[] = {
    {kAlarmReq, "ALARM_REQ"},
    {kAlarmRsp, "ALARM_RSP"},
    {kAlarmCancelReq, "ALARM_CANCEL_REQ"},
    {kAlarmCancelRsp, "ALARM_CANCEL_RSP"},
};

constexpr NameRow kAlarmNames[] = {
    {kRoleQdh, kRoleQds, kAlarmReq}, {kRoleQdo, kRoleQds, kAlarmReq},       {kRoleQds, kRoleQdh, kAlarmRsp},
    {kRoleQds, kRoleQdo, kAlarmRsp}, {kRoleQdh, kRoleQds, kAlarmCancelReq}, {kRoleQds, kRoleQdh, kAlarmCancelRsp},
};

enum : uint8_t {
    kPasswordSetReq = 5,
    kPasswordSetRsp = 6,
    kPasswordResetReq = 7,
    kPasswordResetRsp = 8,
    kUserPasswordChangeReq = 15,
    kUserPasswordChangeRsp = 16,
};

constexpr CodeText kPasswordKinds[] = {
    {kPasswordSetReq, "PASSWORD_SET_REQ"},
    {kPasswordSetRsp, "PASSWORD_SET_RSP"},
    {kPasswordResetReq, "PASSWORD_RESET_REQ"},
    {kPasswordResetRsp, "PASSWORD_RESET_RSP"},
    {kUserPasswordChangeReq, "USER_PASSWORD_CHANGE_REQ"},
    {kUserPasswordChangeRsp, "USER_PASSWORD_CHANGE_RSP"},
};

constexpr NameRow kPasswordNames[] = {
    {kRoleQdh, kRoleQdo, kPasswordSetReq},        {kRoleQdo, kRoleQdh, kPasswordSetRsp},
    {kRoleQdc, kRoleQdh, kPasswordResetReq},      {kRoleQdh, kRoleQdc, kPasswordResetRsp},
    {kRoleQdh, kRoleQds, kUserPasswordChangeReq}, {kRoleQdo, kRoleQds, kUserPasswordChangeReq},
    {kRoleQdc, kRoleQds, kUserPasswordChangeReq}, {kRoleQds, kRoleQdo, kUserPasswordChangeReq},
    {kRoleQdo, kRoleQds, kUserPasswordChangeRsp}, {kRoleQds, kRoleQdh, kUserPasswordChangeRsp},
    {kRoleQds, kRoleQdo, kUserPasswordChangeRsp}, {kRoleQds, kRoleQdc, kUserPasswordChangeRsp},
};

constexpr NameTable kCallTable{kCategoryCall, kCallKinds, kCallNames};
constexpr NameTable kRegTable{kCategoryRegister, kRegKinds, kRegNames};
constexpr NameTable kKeepAliveTable{kCategoryRegister, kKeepAliveKinds, kKeepAliveNames};
constexpr NameTable kMonitorTable{kCategoryMonitor, kMonitorKinds, kMonitorNames};
constexpr NameTable kAlarmTable{kCategoryAlarm, kAlarmKinds, kAlarmNames};
constexpr NameTable kPasswordTable{kCategorySystem, kPasswordKinds, kPasswordNames};

int LookUpName(const NameTable& table, uint32_t msgCode, char* out, std::size_t size) {
    for (const NameRow& row : table.rows) {
        if (MsgCode(row.sender, row.receiver, table.category, row.code) != msgCode) continue;
        TextWriter(out, size) << FindRole(row.sender)->nameWord << "_TO_" << FindRole(row.receiver)->nameWord << "_"
                              << FindText(table.kinds, row.code);
        break;
    }
    return 0;
}

} // namespace

void MsgCategoryToText(uint8_t category, char* out) {
    const CategoryText* found = FindCategory(category);
    TextWriter(out, kCategoryTextSize) << (found != nullptr ? found->method : "Unknown");
}

void MsgTypeToDescription(uint8_t sender, uint8_t receiver, uint8_t category, uint8_t code, char* out) {
    TextWriter writer(out, kDescriptionSize);
    const CategoryText* found = FindCategory(category);
    if (found == nullptr) {
        writer << "Unknown";
        return;
    }
    const RoleText* from = FindRole(sender);
    const RoleText* to = FindRole(receiver);
    const char* action = FindText(found->actions, code);
    writer << (from != nullptr ? from->description : "unk") << " to " << (to != nullptr ? to->description : "unk")
           << " " << (action != nullptr ? action : "unknown");
}

const char* StatusText(uint16_t status) {
    for (const StatusRow& row : kStatusTexts)
        if (row.status == status) return row.text;
    return nullptr;
}

int StatusCodeToText(uint16_t status, char* out, std::size_t size) {
    if (const char* text = StatusText(status)) TextWriter(out, size) << text;
    return 0;
}

int CallMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return LookUpName(kCallTable, msgCode, out, size);
}
int RegMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return LookUpName(kRegTable, msgCode, out, size);
}
int KeepAliveMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return LookUpName(kKeepAliveTable, msgCode, out, size);
}
int MonitorMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return LookUpName(kMonitorTable, msgCode, out, size);
}
int AlarmMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return LookUpName(kAlarmTable, msgCode, out, size);
}
int PasswordMsgTypeToName(uint32_t msgCode, char* out, std::size_t size) {
    return LookUpName(kPasswordTable, msgCode, out, size);
}

} // namespace qds::msg
