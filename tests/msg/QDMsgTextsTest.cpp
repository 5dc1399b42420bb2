#include "msg/QDMsgTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qds::msg;

static_assert(MsgCode(0x34, 0x35, 0x02, 0x01) == 0x34350201u);
static_assert(SenderOf(0x1F2A08FEu) == 0x1F && ReceiverOf(0x1F2A08FEu) == 0x2A && CategoryOf(0x1F2A08FEu) == 0x08 &&
              CodeOf(0x1F2A08FEu) == 0xFE);
static_assert(kRoleQdms == 0x1F && kRoleZumr == 0x20 && kRoleAcp == 0x2A && kRoleQdh == 0x33 && kRoleQdo == 0x34 &&
              kRoleQds == 0x35 && kRoleQdc == 0x36);
static_assert(kCategorySystem == 1 && kCategoryRegister == 2 && kCategoryControl == 3 && kCategoryAlarm == 4 &&
              kCategoryMonitor == 5 && kCategoryInfoPublish == 6 && kCategoryAuthority == 7 && kCategoryCall == 8 &&
              kCategoryInfoPush == 9);

// ---- Category and action texts ----

TEST(QDMsgTextsTest, CategoryTexts) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "Unknown"}, {1, "System"},    {2, "Register"}, {3, "Control"}, {4, "Alarm"},    {5, "Monitor"},
        {6, "Unknown"}, {7, "Authority"}, {8, "Call"},     {9, "Unknown"}, {10, "Unknown"}, {255, "Unknown"},
    };
    for (const auto& [category, text] : cases) {
        char out[kCategoryTextSize];
        std::memset(out, '#', sizeof out);
        MsgCategoryToText(category, out);
        EXPECT_STREQ(out, text) << int{category};
    }
}

struct DescriptionCase {
    uint8_t sender, receiver, category, code;
    const char* text;
};

constexpr DescriptionCase kDescriptions[] = {
    {0x34, 0x35, 2, 1, "qdo to qds register request"},
    {0x41, 0x35, 2, 3, "unk to qds heart beat request"},
    {0x35, 0xFF, 2, 6, "qds to unk unregister response"},
    {0x34, 0x35, 1, 5, "qdo to qds unknown"},
    {0x34, 0x35, 1, 6, "qdo to qds unknown"},
    {0x34, 0x35, 1, 25, "qdo to qds unknown"},
    {0x34, 0x35, 1, 0, "qdo to qds unknown"},
    {0x33, 0x35, 1, 11, "qdh to qds extention request"},
    {0x35, 0x33, 1, 12, "qds to qdh extention response"},
    {0x1F, 0x20, 1, 23, "qdms to zumr get QDMS request"},
    {0x20, 0x1F, 1, 16, "zumr to qdms password change response"}, // the longest text, 37 characters
    {0x2A, 0x35, 4, 7, "acp to qds alarm request"},
    {0x35, 0x2A, 4, 8, "qds to acp alarm response"},
    {0x2A, 0x35, 4, 3, "acp to qds unknown"},
    {0x2A, 0x35, 4, 13, "acp to qds unknown"},
    {0x33, 0x35, 4, 12, "qdh to qds set alarm response"},
    {0x33, 0x35, 3, 0x81, "qdh to qds unknown"},
    {0x34, 0x33, 3, 1, "qdo to qdh unlock request"},
    {0x36, 0x34, 5, 7, "qdc to qdo stop shout request"},
    {0x36, 0x34, 5, 9, "qdc to qdo unknown"},
    {0x36, 0x34, 7, 4, "qdc to qdo get card response"},
    {0x34, 0x33, 8, 1, "qdo to qdh Invite request"},
    {0x34, 0x33, 8, 3, "qdo to qdh ack"},
    {0x33, 0x34, 8, 7, "qdh to qdo leave word response"},
    {0x34, 0x33, 8, 8, "qdo to qdh Cancel request"},
    {0x33, 0x34, 8, 11, "qdh to qdo Bye response"},
    {0x34, 0x33, 8, 12, "qdo to qdh unknown"},
    {0x36, 0x34, 6, 1, "Unknown"},
    {0x36, 0x34, 0, 1, "Unknown"},
    {0x1F, 0x34, 9, 1, "Unknown"},
    {0x34, 0x35, 10, 1, "Unknown"},
    {0x34, 0x35, 255, 1, "Unknown"},
};

TEST(QDMsgTextsTest, ActionDescriptions) {
    for (const DescriptionCase& c : kDescriptions) {
        char out[kDescriptionSize];
        std::memset(out, '#', sizeof out);
        MsgTypeToDescription(c.sender, c.receiver, c.category, c.code, out);
        EXPECT_STREQ(out, c.text) << std::hex << int{c.sender} << ' ' << int{c.receiver} << ' ' << int{c.category}
                                  << ' ' << int{c.code};
    }
}

// ---- Status texts ----

constexpr std::pair<uint16_t, const char*> kStatusTexts[] = {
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

TEST(QDMsgTextsTest, EveryStatusHasItsTextAndNoOtherCodeHasOne) {
    std::map<uint16_t, std::string> expected;
    for (const auto& [status, text] : kStatusTexts)
        expected[status] = text;
    ASSERT_EQ(expected.size(), 51u);

    for (uint32_t status = 0; status <= 0xFFFF; ++status) {
        const auto code = static_cast<uint16_t>(status);
        char out[64] = "keep";
        EXPECT_EQ(StatusCodeToText(code, out, sizeof out), 0);
        const auto it = expected.find(code);
        if (it == expected.end()) {
            ASSERT_STREQ(out, "keep") << status;
            ASSERT_EQ(StatusText(code), nullptr) << status;
        } else {
            EXPECT_STREQ(out, it->second.c_str()) << status;
            EXPECT_STREQ(StatusText(code), it->second.c_str()) << status;
        }
    }
}

TEST(QDMsgTextsTest, StatusTextIsCutToTheBuffer) {
    char out[8];
    std::memset(out, '#', sizeof out);
    StatusCodeToText(404, out, 4);
    EXPECT_STREQ(out, "Not");
    EXPECT_EQ(out[4], '#');

    StatusCodeToText(200, out, 1);
    EXPECT_STREQ(out, "");

    std::memcpy(out, "keep", 5);
    StatusCodeToText(200, out, 0);
    EXPECT_STREQ(out, "keep");
}

// ---- Message names ----

using NameLookup = int (*)(uint32_t, char*, std::size_t);

std::string Name(NameLookup lookup, uint32_t msgCode) {
    char out[64] = "";
    EXPECT_EQ(lookup(msgCode, out, sizeof out), 0);
    return out;
}

struct NameCase {
    NameLookup lookup;
    uint32_t msgCode;
    const char* name; // "" when the code has no name in the table
};

const NameCase kNames[] = {
    {CallMsgTypeToName, 0x33330801, "QDH_TO_QDH_INVITE_REQ"},
    {CallMsgTypeToName, 0x33330807, "QDH_TO_QDH_LEAVE_MSG_RSP"},
    {CallMsgTypeToName, 0x33340804, "QDH_TO_QDO_PREVIEW_REQ"},
    {CallMsgTypeToName, 0x3334080B, "QDH_TO_QDO_BYE_RSP"},
    {CallMsgTypeToName, 0x34330803, "QDO_TO_QDH_ACK"},
    {CallMsgTypeToName, 0x34330805, "QDO_TO_QDH_PREVIEW_RSP"},
    {CallMsgTypeToName, 0x34330806, "QDO_TO_QDH_LEAVE_MSG_REQ"},
    {CallMsgTypeToName, 0x34360809, "QDO_TO_QDC_CANCEL_RSP"},
    {CallMsgTypeToName, 0x36330808, "QDC_TO_QDH_CANCEL_REQ"},
    {CallMsgTypeToName, 0x3634080A, "QDC_TO_QDO_BYE_REQ"},
    {CallMsgTypeToName, 0x36330802, "QDC_TO_QDH_INVITE_RSP"},
    {CallMsgTypeToName, 0x3433080C, ""}, // call keep-alive
    {CallMsgTypeToName, 0x3433080D, ""},
    {CallMsgTypeToName, 0x34330802, ""}, // a door station does not answer an indoor unit's invitation
    {CallMsgTypeToName, 0x34330101, ""}, // right pair and code, wrong category
    {CallMsgTypeToName, 0x34350801, ""},

    {RegMsgTypeToName, 0x34350201, "QDO_TO_QDS_REG_REQ"},
    {RegMsgTypeToName, 0x2A350201, "ACP_TO_QDS_REG_REQ"},
    {RegMsgTypeToName, 0x352A0202, "QDS_TO_ACP_REG_RSP"},
    {RegMsgTypeToName, 0x34330202, "QDO_TO_QDH_REG_RSP"},
    {RegMsgTypeToName, 0x34350202, ""}, // no register response from a door station to the registrar
    {RegMsgTypeToName, 0x34350203, ""}, // keep-alive, another table

    {KeepAliveMsgTypeToName, 0x33340203, "QDH_TO_QDO_KEEPALIVE_REQ"},
    {KeepAliveMsgTypeToName, 0x36350203, "QDC_TO_QDS_KEEPALIVE_REQ"},
    {KeepAliveMsgTypeToName, 0x35360204, "QDS_TO_QDC_KEEPALIVE_RSP"},
    {KeepAliveMsgTypeToName, 0x34350201, ""},
    {KeepAliveMsgTypeToName, 0x35340203, ""},

    {MonitorMsgTypeToName, 0x33340501, "QDH_TO_QDO_MONITOR_START_REQ"},
    {MonitorMsgTypeToName, 0x34330504, "QDO_TO_QDH_MONITOR_STOP_RSP"},
    {MonitorMsgTypeToName, 0x36340505, "QDC_TO_QDO_MONITOR_START_SHOUT_REQ"},
    {MonitorMsgTypeToName, 0x34360508, "QDO_TO_QDC_MONITOR_STOP_SHOUT_RSP"},
    {MonitorMsgTypeToName, 0x33340505, ""}, // only a console talks back
    {MonitorMsgTypeToName, 0x36340509, ""}, // monitor keep-alive

    {AlarmMsgTypeToName, 0x34350401, "QDO_TO_QDS_ALARM_REQ"},
    {AlarmMsgTypeToName, 0x35340402, "QDS_TO_QDO_ALARM_RSP"},
    {AlarmMsgTypeToName, 0x33350403, "QDH_TO_QDS_ALARM_CANCEL_REQ"},
    {AlarmMsgTypeToName, 0x35330404, "QDS_TO_QDH_ALARM_CANCEL_RSP"},
    {AlarmMsgTypeToName, 0x34350403, ""},
    {AlarmMsgTypeToName, 0x33350407, ""},

    {PasswordMsgTypeToName, 0x33340105, "QDH_TO_QDO_PASSWORD_SET_REQ"},
    {PasswordMsgTypeToName, 0x34330106, "QDO_TO_QDH_PASSWORD_SET_RSP"},
    {PasswordMsgTypeToName, 0x36330107, "QDC_TO_QDH_PASSWORD_RESET_REQ"},
    {PasswordMsgTypeToName, 0x33360108, "QDH_TO_QDC_PASSWORD_RESET_RSP"},
    {PasswordMsgTypeToName, 0x3534010F, "QDS_TO_QDO_USER_PASSWORD_CHANGE_REQ"},
    {PasswordMsgTypeToName, 0x34350110, "QDO_TO_QDS_USER_PASSWORD_CHANGE_RSP"},
    {PasswordMsgTypeToName, 0x33350110, ""},
    {PasswordMsgTypeToName, 0x3435010D, ""}, // password login is not in the table
};

TEST(QDMsgTextsTest, MessageNames) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(Name(c.lookup, c.msgCode), c.name) << std::hex << c.msgCode;
}

TEST(QDMsgTextsTest, NameLookupMissLeavesTextAndHitIsCutToTheBuffer) {
    char out[16] = "keep";
    EXPECT_EQ(CallMsgTypeToName(0x3433080C, out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");

    std::memset(out, '#', sizeof out);
    RegMsgTypeToName(0x34350201, out, 8);
    EXPECT_STREQ(out, "QDO_TO_");
    EXPECT_EQ(out[8], '#');

    std::memcpy(out, "keep", 5);
    RegMsgTypeToName(0x34350201, out, 0);
    EXPECT_STREQ(out, "keep");
}

// Every code of the role bytes (and two bytes outside them) through one
// lookup: code -> name of every hit.
std::map<uint32_t, std::string> AllNames(NameLookup lookup) {
    constexpr uint8_t kProbeRoles[] = {0x00, 0x1F, 0x20, 0x2A, 0x33, 0x34, 0x35, 0x36, 0x41, 0xFF};
    std::map<uint32_t, std::string> found;
    for (uint8_t sender : kProbeRoles)
        for (uint8_t receiver : kProbeRoles)
            for (uint32_t category = 0; category <= 10; ++category)
                for (uint32_t code = 0; code <= 0xFF; ++code) {
                    const uint32_t msgCode =
                        MsgCode(sender, receiver, static_cast<uint8_t>(category), static_cast<uint8_t>(code));
                    char out[64] = "";
                    lookup(msgCode, out, sizeof out);
                    if (out[0] != '\0') found[msgCode] = out;
                }
    return found;
}

struct TableCase {
    const char* table;
    NameLookup lookup;
    std::vector<std::string> names;
};

const TableCase kTables[] = {
    {"call",
     CallMsgTypeToName,
     {"QDH_TO_QDH_INVITE_REQ",    "QDH_TO_QDH_INVITE_RSP",    "QDH_TO_QDH_ACK",         "QDH_TO_QDH_LEAVE_MSG_REQ",
      "QDH_TO_QDH_LEAVE_MSG_RSP", "QDH_TO_QDH_CANCEL_REQ",    "QDH_TO_QDH_CANCEL_RSP",  "QDH_TO_QDH_BYE_REQ",
      "QDH_TO_QDH_BYE_RSP",       "QDH_TO_QDO_INVITE_RSP",    "QDH_TO_QDO_PREVIEW_REQ", "QDH_TO_QDO_LEAVE_MSG_RSP",
      "QDH_TO_QDO_CANCEL_RSP",    "QDH_TO_QDO_BYE_REQ",       "QDH_TO_QDO_BYE_RSP",     "QDH_TO_QDC_INVITE_REQ",
      "QDH_TO_QDC_INVITE_RSP",    "QDH_TO_QDC_ACK",           "QDH_TO_QDC_CANCEL_REQ",  "QDH_TO_QDC_CANCEL_RSP",
      "QDH_TO_QDC_BYE_REQ",       "QDH_TO_QDC_BYE_RSP",       "QDO_TO_QDH_INVITE_REQ",  "QDO_TO_QDH_ACK",
      "QDO_TO_QDH_PREVIEW_RSP",   "QDO_TO_QDH_LEAVE_MSG_REQ", "QDO_TO_QDH_CANCEL_REQ",  "QDO_TO_QDH_BYE_REQ",
      "QDO_TO_QDH_BYE_RSP",       "QDO_TO_QDC_INVITE_REQ",    "QDO_TO_QDC_INVITE_RSP",  "QDO_TO_QDC_ACK",
      "QDO_TO_QDC_PREVIEW_RSP",   "QDO_TO_QDC_CANCEL_REQ",    "QDO_TO_QDC_CANCEL_RSP",  "QDO_TO_QDC_BYE_REQ",
      "QDO_TO_QDC_BYE_RSP",       "QDC_TO_QDH_INVITE_REQ",    "QDC_TO_QDH_INVITE_RSP",  "QDC_TO_QDH_ACK",
      "QDC_TO_QDH_CANCEL_REQ",    "QDC_TO_QDH_CANCEL_RSP",    "QDC_TO_QDH_BYE_REQ",     "QDC_TO_QDH_BYE_RSP",
      "QDC_TO_QDO_INVITE_REQ",    "QDC_TO_QDO_INVITE_RSP",    "QDC_TO_QDO_ACK",         "QDC_TO_QDO_PREVIEW_REQ",
      "QDC_TO_QDO_CANCEL_REQ",    "QDC_TO_QDO_CANCEL_RSP",    "QDC_TO_QDO_BYE_REQ",     "QDC_TO_QDO_BYE_RSP"}},
    {"register",
     RegMsgTypeToName,
     {"QDH_TO_QDO_REG_REQ", "QDO_TO_QDH_REG_RSP", "QDH_TO_QDS_REG_REQ", "QDS_TO_QDH_REG_RSP", "QDO_TO_QDS_REG_REQ",
      "QDS_TO_QDO_REG_RSP", "QDC_TO_QDS_REG_REQ", "QDS_TO_QDC_REG_RSP", "ACP_TO_QDS_REG_REQ", "QDS_TO_ACP_REG_RSP"}},
    {"keep-alive",
     KeepAliveMsgTypeToName,
     {"QDH_TO_QDO_KEEPALIVE_REQ", "QDO_TO_QDH_KEEPALIVE_RSP", "QDH_TO_QDS_KEEPALIVE_REQ", "QDS_TO_QDH_KEEPALIVE_RSP",
      "QDO_TO_QDS_KEEPALIVE_REQ", "QDS_TO_QDO_KEEPALIVE_RSP", "QDC_TO_QDS_KEEPALIVE_REQ", "QDS_TO_QDC_KEEPALIVE_RSP",
      "ACP_TO_QDS_KEEPALIVE_REQ", "QDS_TO_ACP_KEEPALIVE_RSP"}},
    {"monitor",
     MonitorMsgTypeToName,
     {"QDH_TO_QDO_MONITOR_START_REQ", "QDO_TO_QDH_MONITOR_START_RSP", "QDH_TO_QDO_MONITOR_STOP_REQ",
      "QDO_TO_QDH_MONITOR_STOP_RSP", "QDC_TO_QDO_MONITOR_START_REQ", "QDO_TO_QDC_MONITOR_START_RSP",
      "QDC_TO_QDO_MONITOR_STOP_REQ", "QDO_TO_QDC_MONITOR_STOP_RSP", "QDC_TO_QDO_MONITOR_START_SHOUT_REQ",
      "QDO_TO_QDC_MONITOR_START_SHOUT_RSP", "QDC_TO_QDO_MONITOR_STOP_SHOUT_REQ", "QDO_TO_QDC_MONITOR_STOP_SHOUT_RSP"}},
    {"alarm",
     AlarmMsgTypeToName,
     {"QDH_TO_QDS_ALARM_REQ", "QDO_TO_QDS_ALARM_REQ", "QDS_TO_QDH_ALARM_RSP", "QDS_TO_QDO_ALARM_RSP",
      "QDH_TO_QDS_ALARM_CANCEL_REQ", "QDS_TO_QDH_ALARM_CANCEL_RSP"}},
    {"password",
     PasswordMsgTypeToName,
     {"QDH_TO_QDO_PASSWORD_SET_REQ", "QDO_TO_QDH_PASSWORD_SET_RSP", "QDC_TO_QDH_PASSWORD_RESET_REQ",
      "QDH_TO_QDC_PASSWORD_RESET_RSP", "QDH_TO_QDS_USER_PASSWORD_CHANGE_REQ", "QDO_TO_QDS_USER_PASSWORD_CHANGE_REQ",
      "QDC_TO_QDS_USER_PASSWORD_CHANGE_REQ", "QDS_TO_QDO_USER_PASSWORD_CHANGE_REQ",
      "QDO_TO_QDS_USER_PASSWORD_CHANGE_RSP", "QDS_TO_QDH_USER_PASSWORD_CHANGE_RSP",
      "QDS_TO_QDO_USER_PASSWORD_CHANGE_RSP", "QDS_TO_QDC_USER_PASSWORD_CHANGE_RSP"}},
};

// Each table names exactly its listed codes, each name standing for one code.
TEST(QDMsgTextsTest, EachTableHoldsExactlyItsNames) {
    const std::size_t counts[] = {52, 10, 10, 12, 6, 12};
    for (std::size_t i = 0; i < std::size(kTables); ++i) {
        const TableCase& table = kTables[i];
        const std::map<uint32_t, std::string> found = AllNames(table.lookup);
        std::multiset<std::string> names;
        for (const auto& [msgCode, name] : found)
            names.insert(name);
        EXPECT_EQ(found.size(), counts[i]) << table.table;
        EXPECT_EQ(names, std::multiset<std::string>(table.names.begin(), table.names.end())) << table.table;
    }
}

} // namespace
