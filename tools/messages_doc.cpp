// Prints docs/messages.md, the reference of every message on the wire, from
// the message catalog and the field lists themselves: each class is encoded
// and decoded for real, and its content elements come from the
// descriptions of its field list. A class whose encoded content holds an
// element that its description lacks, or lacks one that its description
// always writes, stops the program: the reference cannot drift silently.
//
//   qdstack_messages_doc [output file]     (standard output without one)
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/QDDataBlock.h"
#include "msg/QDMsg.h"
#include "msg/QDMsgCatalog.h"
#include "msg/QDMsgParties.h"
#include "msg/QDMsgTexts.h"
#include "msg/QDXmlFields.h"
#include "stack/QDConnUser.h"

namespace {

using qds::msg::MsgCatalogCode;
using qds::msg::MsgCatalogEntry;
using qds::msg::StatusMatch;
using qds::msg::xml::ElementInfo;
using qds::msg::xml::Form;

constexpr uint8_t kRoles[] = {QD_ROLE_ACP, QD_ROLE_QDH,  QD_ROLE_QDO, QD_ROLE_QDS,
                              QD_ROLE_QDC, QD_ROLE_QDMS, QD_ROLE_ZUMR};

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string CodeBytes(const MsgCatalogCode& code) {
    return Hex(code.category) + " " + Hex(code.code);
}

std::string CodeLabel(const MsgCatalogCode& code) {
    std::string label = "`" + CodeBytes(code) + "`";
    if (code.status == StatusMatch::kRinging) label += " with status 180";
    if (code.status == StatusMatch::kNotRinging) label += " with any status but 180";
    return label;
}

// The word a role has in block-form actions ("qdh"), as the texts give it.
std::string RoleWord(uint8_t role) {
    char text[qds::msg::kDescriptionSize];
    qds::msg::MsgTypeToDescription(role, role, qds::msg::kCategoryRegister, 1, text);
    return std::string(text).substr(0, std::string(text).find(' '));
}

// ---- Encoding and decoding for real -----------------------------------------------

class Codec {
public:
    // The pool grows as blocks are taken; its Init would write a log line.
    // A fresh object of the class with this code, roles and status, its
    // parties set when it has them.
    static std::unique_ptr<CQDMsg> Fresh(const MsgCatalogEntry& entry, uint32_t msgCode, uint16_t status) {
        std::unique_ptr<CQDMsg> msg = entry.make();
        msg->m_nMsgType = msgCode;
        msg->m_nCSeq = 7;
        msg->m_nStatus = status;
        if (auto* parties = dynamic_cast<CQDPartiesMsg*>(msg.get())) {
            parties->m_from = {QD_ROLE_QDO, "door", "1001", "10.0.0.5"};
            parties->m_to = {QD_ROLE_QDH, "flat", "0101", "10.0.0.6"};
        }
        return msg;
    }

    // The block form's body; ok false when the encoder failed.
    std::string BlockBody(CQDMsg& msg, bool* ok) {
        qds::BlockChain chain = qds::BlockChain::Take(m_pool);
        *ok = msg.EncodeToBlock(chain.Get()) == 0;
        return *ok ? qds::msg::GatherBody(chain.Get()) : std::string();
    }

    // The flat form's body; ok false when the class has none.
    static std::string FlatBody(CQDMsg& msg, bool* ok) {
        std::vector<uint8_t> buffer(4096);
        const int32_t n = msg.EncodeToBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
        *ok = n >= static_cast<int32_t>(CQDMsg::kHeaderSize);
        return *ok ? std::string(buffer.begin() + CQDMsg::kHeaderSize, buffer.begin() + n) : std::string();
    }

    // Whether a received message of this code and status with this body
    // decodes.
    bool Decodes(CQDMsg& msg, uint32_t msgCode, uint16_t status, const std::string& body) {
        QDDataBlock* block = m_pool.GetBlock();
        qds::BlockChain chain(m_pool, block);
        std::memset(block->m_data, 0, CQDMsg::kHeaderSize);
        const uint32_t words[] = {0xEE000028u, static_cast<uint32_t>(body.size()), msgCode, 0, 0, 7, 0};
        for (std::size_t w = 0; w < std::size(words); ++w)
            for (int i = 0; i < 4; ++i)
                block->m_data[4 * w + i] = static_cast<uint8_t>(words[w] >> (24 - 8 * i));
        block->m_data[28] = static_cast<uint8_t>(status >> 8);
        block->m_data[29] = static_cast<uint8_t>(status);
        std::memcpy(block->m_data + CQDMsg::kHeaderSize, body.data(), body.size());
        block->m_nLength = static_cast<uint32_t>(CQDMsg::kHeaderSize + body.size());
        return msg.DecodeFromBlock(block) == 0;
    }

private:
    CQDMsgBuf m_pool;
};

struct Parsed {
    TiXmlDocument doc;
    TiXmlElement* header = nullptr;
    TiXmlElement* content = nullptr;
};

void Parse(const std::string& body, Parsed& out) {
    out.doc.Parse(body.c_str());
    TiXmlElement* root = out.doc.RootElement();
    if (root == nullptr) return;
    out.header = root->FirstChildElement("header");
    out.content = root->FirstChildElement("content");
}

std::string ChildText(TiXmlElement* parent, const char* name) {
    TiXmlElement* child = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
    return child != nullptr && child->GetText() != nullptr ? child->GetText() : "";
}

// What a body holds, in a few words.
std::string Shape(const std::string& body) {
    if (body.empty()) return "no body: the 32-byte header alone";
    Parsed parsed;
    Parse(body, parsed);
    if (parsed.content == nullptr) return "the header element alone";
    return "the header element and `content`";
}

void ElementPaths(TiXmlElement* parent, const std::string& prefix, std::set<std::string>& out) {
    for (TiXmlElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string path = prefix + e->ValueStr();
        out.insert(path);
        ElementPaths(e, path + "/", out);
    }
}

// ---- Descriptions into table rows -----------------------------------------------------

struct Row {
    std::string path;
    std::string type;
    std::string limit;
    std::string written;
    std::string reading;
    bool unconditionalAlways = false; // at the top, written in every body
};

class RowCollector final : public qds::msg::xml::FieldVisitor {
public:
    std::vector<Row> rows;

    void Leaf(const ElementInfo& element) override { rows.push_back(RowOf(element)); }
    void Enter(const ElementInfo& element) override {
        rows.push_back(RowOf(element));
        m_path.push_back(element.name);
    }
    void Leave() override { m_path.pop_back(); }
    void BeginCondition(const char* when) override { m_conditions.push_back(when); }
    void EndCondition() override { m_conditions.pop_back(); }

private:
    Row RowOf(const ElementInfo& element) const {
        Row row;
        for (const std::string& part : m_path)
            row.path += part + "/";
        row.path += element.name;
        row.type = TypeOf(element);
        row.limit = LimitOf(element);
        row.written = element.when;
        for (const char* condition : m_conditions)
            row.written += " (" + std::string(condition) + ")";
        row.reading = element.reading != nullptr ? element.reading : "";
        row.unconditionalAlways =
            m_path.empty() && m_conditions.empty() && std::string(element.when).starts_with("always");
        return row;
    }

    static std::string TypeOf(const ElementInfo& element) {
        switch (element.form) {
            case Form::kText:
                return "text";
            case Form::kSigned:
                return "decimal";
            case Form::kUnsigned:
                return "decimal, unsigned";
            case Form::kBase64:
                return "base64";
            case Form::kElement:
                return "element";
            case Form::kList:
                return "list of elements";
        }
        return "";
    }

    static std::string LimitOf(const ElementInfo& element) {
        const std::string n = std::to_string(element.limit);
        switch (element.form) {
            case Form::kText:
                return element.limit != 0 ? n + " characters" : "";
            case Form::kBase64:
                return element.limit != 0 ? n + " bytes" : "";
            case Form::kList:
                return element.limit != 0 ? "at most " + n + " entries" : "";
            case Form::kSigned:
            case Form::kUnsigned:
                if (element.signedMember) return "int" + n;
                if (element.form == Form::kSigned && element.limit == 32) return "uint32, sent as its signed value";
                return "uint" + n;
            case Form::kElement:
                return "";
        }
        return "";
    }

    std::vector<std::string> m_path;
    std::vector<const char*> m_conditions;
};

// ---- The rules that are the connection's, not the codec's -------------------------------

// The session token a sender puts in header bytes 24-27.
std::string TokenOf(const MsgCatalogCode& code) {
    if (code.category == qds::msg::kCategoryRegister) {
        switch (code.code) {
            case 1:
                return "0: a device has no token before its registration is accepted";
            case 2:
                return "the token of this registration: a fresh value for each accepted registration. A refusal, "
                       "the 808 of a challenge among them, may carry a token too, which the registrar discards at "
                       "once: a device keeps only the token of the 200";
            case 3:
                return "the device's session token; with another one the registrar does not answer";
            case 4:
                return "0, always; the device does not look at it";
            case 5:
                return "the device's session token; with another one the request is not answered";
            case 6:
                return "the device's session token. A device takes the registrar's answer whatever it carries; "
                       "the registrar drops a device's answer with another one";
            default:
                break;
        }
    }
    if (code.category == qds::msg::kCategorySystem &&
        (code.code == 3 || code.code == 4 || code.code == 19 || code.code == 20)) {
        return "not looked at; the registrar's answer carries 0";
    }
    return "the device's session token, in both directions (see [Session tokens](#session-tokens))";
}

// Who reads a message of this code that a device sends: the receive path
// answers the time and temporary-account queries without a connection and
// hands the call category to the call relay before the dispatch table.
std::string Reader(const MsgCatalogCode& code) {
    if (code.category == qds::msg::kCategorySystem && (code.code == 3 || code.code == 19)) {
        return "answered without a connection, in the flat form; its body ";
    }
    if (code.category == qds::msg::kCategoryCall) {
        return "relayed by the call relay, which drops one that does not decode; its body ";
    }
    if (qds::stack::HasDispatchRow(code.category, code.code)) return "its body ";
    return "";
}

// How the library reads a body of this class, found by decoding probes.
std::string Reading(Codec& codec, const MsgCatalogEntry& entry, uint32_t msgCode, uint16_t status) {
    const std::string decl = "<?xml version=\"1.0\" ?>";
    auto decodes = [&](const std::string& body) {
        std::unique_ptr<CQDMsg> msg = entry.make();
        return codec.Decodes(*msg, msgCode, status, body);
    };
    const bool none = decodes("");
    const bool bare = decodes(decl + "<qd_msg><header></header><content></content></qd_msg>");
    const bool otherRoot = decodes(decl + "<msg><header></header><content></content></msg>");
    const bool noHeader = decodes(decl + "<qd_msg><content></content></qd_msg>");
    const bool noContent = decodes(decl + "<qd_msg><header></header></qd_msg>");
    if (none && bare && otherRoot && noHeader && noContent) return "is not read: any body, or none, will do";
    std::vector<std::string> needs;
    needs.push_back(bare && !otherRoot ? "the root `qd_msg`" : "a root of any name");
    if (!noHeader) needs.push_back("`header`");
    if (!noContent) needs.push_back("`content`");
    std::string text = "needs " + needs[0];
    for (std::size_t i = 1; i < needs.size(); ++i)
        text += (i + 1 == needs.size() ? " and " : ", ") + needs[i];
    if (!bare) text += "; a header and an empty `content` alone do not decode (see the elements)";
    if (none) text += "; an empty body decodes";
    return text;
}

// The actions of one form for every role pair, shortened to one pattern
// when the roles' words are all that differ.
std::string Actions(const std::map<std::pair<uint8_t, uint8_t>, std::string>& byPair) {
    std::set<std::string> patterns;
    for (const auto& [pair, action] : byPair) {
        const std::string prefix = RoleWord(pair.first) + " to " + RoleWord(pair.second) + " ";
        patterns.insert(action.starts_with(prefix) ? "<sender> to <receiver> " + action.substr(prefix.size()) : action);
    }
    if (patterns.size() == 1) {
        const std::string& only = *patterns.begin();
        return only.empty() ? "empty" : "`" + only + "`";
    }
    std::string text;
    for (const auto& [pair, action] : byPair) {
        if (action.empty()) continue;
        text += (text.empty() ? "" : ", ") + ("`" + action + "` (`" + Hex(pair.first) + " " + Hex(pair.second) + "`)");
    }
    return text + "; empty for other role pairs";
}

// Where an answer (a class named for a response) that carries a list wants
// its ret-code. Whether the list takes every following element is found by
// decoding a body whose ret-code follows the list's one entry and counting
// the entries that the decoded message writes again.
std::string RetCodePlace(Codec& codec, const MsgCatalogEntry& entry, uint32_t msgCode, uint16_t status,
                         const std::vector<Row>& rows) {
    if (std::string(entry.name).find("Rsp") == std::string::npos) return "";
    const auto list =
        std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row.type == "list of elements"; });
    if (list == rows.end()) return "";
    const bool hasRetCode =
        std::any_of(rows.begin(), rows.end(), [](const Row& row) { return row.path == "ret-code"; });
    bool takesAll = false;
    if (list->path.find('/') == std::string::npos) {
        const std::string& name = list->path;
        std::unique_ptr<CQDMsg> msg = entry.make();
        codec.Decodes(*msg, msgCode, status,
                      "<?xml version=\"1.0\" ?><qd_msg><header></header><content><" + name + "></" + name +
                          "><ret-code>200</ret-code></content></qd_msg>");
        bool ok = false;
        Parsed parsed;
        Parse(codec.BlockBody(*msg, &ok), parsed);
        int entries = 0;
        for (TiXmlElement* e = parsed.content != nullptr ? parsed.content->FirstChildElement(name.c_str()) : nullptr;
             e != nullptr; e = e->NextSiblingElement(name.c_str()))
            ++entries;
        takesAll = entries > 1;
    }
    if (!takesAll) return "`ret-code` and `ret-description` go before the list, as the library writes them";
    const std::string why = ": every element after the first `" + list->path + "` is read as an entry";
    if (hasRetCode) return "`ret-code` and `ret-description` go before `" + list->path + "`" + why;
    return "this answer has none, and the library reads none. A device that writes `ret-code` or "
           "`ret-description` all the same puts them before `" +
           list->path + "`" + why;
}

struct Problems {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
};

uint16_t StatusFor(const MsgCatalogCode& code) {
    return code.status == StatusMatch::kRinging ? 180 : 200;
}

void PrintClass(std::ostream& out, Codec& codec, const MsgCatalogEntry& entry, Problems& problems) {
    const MsgCatalogCode& first = entry.codes.front();
    const uint16_t status = StatusFor(first);
    out << "<a id=\"" << entry.name << "\"></a>\n\n### " << CodeLabel(first) << " " << entry.name << "\n\n";

    if (entry.codes.size() > 1) {
        out << "- Codes:";
        for (std::size_t i = 0; i < entry.codes.size(); ++i)
            out << (i == 0 ? " " : ", ") << CodeLabel(entry.codes[i]);
        out << ".\n";
    }

    // Header texts of both forms, for every role pair.
    std::map<std::pair<uint8_t, uint8_t>, std::string> blockActions;
    std::map<std::pair<uint8_t, uint8_t>, std::string> flatActions;
    std::set<std::string> blockMethods;
    std::set<std::string> flatMethods;
    bool hasFlat = false;
    bool longHeader = false;
    for (uint8_t sender : kRoles) {
        for (uint8_t receiver : kRoles) {
            const uint32_t msgCode = qds::msg::MsgCode(sender, receiver, first.category, first.code);
            std::unique_ptr<CQDMsg> msg = Codec::Fresh(entry, msgCode, status);
            bool ok = false;
            Parsed block;
            Parse(codec.BlockBody(*msg, &ok), block);
            if (!ok) problems.Add(std::string(entry.name) + ": the block form does not encode");
            blockMethods.insert(ChildText(block.header, "method"));
            blockActions[{sender, receiver}] = ChildText(block.header, "action");
            longHeader = longHeader || (block.header != nullptr && block.header->FirstChildElement("from") != nullptr);
            bool flat = false;
            const std::string flatBody = Codec::FlatBody(*msg, &flat);
            if (!flat) continue;
            hasFlat = true;
            Parsed parsed;
            Parse(flatBody, parsed);
            flatMethods.insert(ChildText(parsed.header, "method"));
            flatActions[{sender, receiver}] = ChildText(parsed.header, "action");
        }
    }

    const uint32_t sample = qds::msg::MsgCode(QD_ROLE_QDH, QD_ROLE_QDS, first.category, first.code);
    bool ok = false;
    std::unique_ptr<CQDMsg> accepted = Codec::Fresh(entry, sample, status);
    const std::string body = codec.BlockBody(*accepted, &ok);
    std::unique_ptr<CQDMsg> refused = Codec::Fresh(entry, sample, 603);
    const std::string refusedBody = codec.BlockBody(*refused, &ok);

    if (!body.empty()) {
        out << "- Header: " << (longHeader ? "long (`from` and `to` name the two parties)" : "short") << "; `method` "
            << (blockMethods.size() == 1 ? "`" + *blockMethods.begin() + "`" : "varies") << ", `action` "
            << Actions(blockActions) << ".\n";
    }
    if (hasFlat && flatMethods.size() == 1 && flatMethods.begin()->empty()) {
        out << "- Flat form: the 32-byte header alone.\n";
    } else if (hasFlat) {
        out << "- Flat form: `method` " << (flatMethods.size() == 1 ? "`" + *flatMethods.begin() + "`" : "varies")
            << ", `action` " << Actions(flatActions) << ".\n";
    } else {
        out << "- Flat form: none.\n";
    }
    out << "- Token: " << TokenOf(first) << ".\n";
    out << "- The library writes " << Shape(body);
    if (Shape(refusedBody) != Shape(body)) {
        out << " with status " << status << "; with another status, " << Shape(refusedBody);
    }
    out << ".\n";
    out << "- On receipt: ";
    const std::string reader = Reader(first);
    if (reader.empty()) {
        out << "not read: the library logs it as an unknown type";
    } else {
        out << reader << Reading(codec, entry, sample, status);
    }
    out << ".\n";

    RowCollector rows;
    if (entry.describe != nullptr) entry.describe(rows);
    const std::string retCode = RetCodePlace(codec, entry, sample, status, rows.rows);
    if (!retCode.empty()) out << "- Ret-code: " << retCode << ".\n";
    out << "\n";

    // The description must hold every element the encoder wrote, and the
    // encoder must write every element the description always writes.
    Parsed parsed;
    Parse(body, parsed);
    std::set<std::string> written;
    if (parsed.content != nullptr) ElementPaths(parsed.content, "", written);
    std::set<std::string> described;
    for (const Row& row : rows.rows) {
        described.insert(row.path);
        if (row.unconditionalAlways && written.count(row.path) == 0) {
            problems.Add(std::string(entry.name) + ": described as always written, not written: " + row.path);
        }
    }
    for (const std::string& path : written) {
        if (described.count(path) == 0) {
            problems.Add(std::string(entry.name) + ": written, not described: " + path);
        }
    }

    if (rows.rows.empty()) {
        out << "No content elements.\n\n";
        return;
    }
    out << "| Element | Type | Limit | Written | On receipt |\n|---|---|---|---|---|\n";
    for (const Row& row : rows.rows) {
        out << "| `" << row.path << "` | " << row.type << " | " << row.limit << " | " << row.written << " | "
            << row.reading << " |\n";
    }
    out << "\n";
}

constexpr const char* kCategoryWords[] = {
    "", "System", "Register", "Control", "Alarm", "Monitor", "Publishing", "Authority", "Call", "Push",
};

constexpr const char* kCategoryNames[] = {
    "",
    "System (1): queries, time, passwords, notifications, accounts, grants, device queries",
    "Register (2): register, keep-alive, unregister",
    "Control (3): door unlock, events; from 0x81 on smart home, configuration, meters, cameras",
    "Alarm (4): alarms, the alarm panel, alarm reports; from 0xA1 on the management alarms",
    "Monitor (5): monitoring and talk-back",
    "Information publishing (6)",
    "Authority (7): card authority",
    "Call (8): call signalling",
    "Information push (9): weather and information",
};

void PrintPreamble(std::ostream& out) {
    out << R"(# Messages on the wire

<!-- Generated by tools/messages_doc.cpp from the message catalog and the
     field lists; do not edit. Regenerate with
     build/release/tools/qdstack_messages_doc docs/messages.md -->

Every message class the library knows, with its codes, the texts of its
header element, the session token its sender puts, what its body holds and
how the library reads it. [protocol.md](protocol.md) describes the 32-byte
header, the blocks and the XML frame that all of them share.

## How to read an entry

- **Code**: header bytes 10 and 11, category and code, in hex. Bytes 8
  and 9 are the sender's and the receiver's role: `2A` acp (alarm panel),
  `33` qdh (indoor unit), `34` qdo (door station), `35` qds (registrar),
  `36` qdc (console), `1F` qdms and `20` zumr (management server). An
  answer swaps the roles and adds one to its request's code. The requests
  of the management server's services (category 3 from `81` on, category 4
  from `A1` on, category 9, and `01 25`) go to the role `33` whatever the
  device's role, so a device answers with `33` as its sender.
- **Header**: `method` and `action` as the block form writes them; in
  `action`, `<sender>` and `<receiver>` stand for the role words above. The
  short header holds `method`, `action`, `call-id` and `cseq`; the long one
  adds `from` and `to`, each with `display-name`, `device-id`, `host` and
  `end-type`. A message passed between two devices carries the long header,
  and the registrar relays it by those parties.
- **Flat form**: the single-datagram form that only the time query (`01
  03`) and the temporary-account query (`01 13`) travel in; the others are
  listed for completeness.
- **Token**: header bytes 24 to 27.
- **On receipt**: who reads the message when a device sends it, and what
  the decoder needs of its body. On a registered connection a body that
  does not decode leaves the message's content empty: a request is still
  handled (its fields read as 0 and empty), an answer still ends its
  request. A *damaged* body (not well-formed, refused by the gate of
  protocol.md, or announcing more entries or bytes than it holds) drops a
  request that reads its body, and a damaged 200 answer reaches the host as
  a refusal. A call message that does not decode is dropped.
- **Elements**: in wire order, inside `content`; `a/b` is the child `b` of
  `a`, and a list's entry elements repeat. *decimal* is written as `%d`
  writes it (an unsigned member of 4294967295 goes out as `-1`), *decimal,
  unsigned* as `%u`. A number is read up to its first character that is not
  a digit, beyond the signed 32-bit range as the nearest limit, and a
  narrower member keeps the low bits. A text longer than its limit is cut.
  An element the library does not know is ignored; a missing one reads as
  0 or empty.
- **Ret-code**: in an answer that carries a list, `ret-code` and
  `ret-description` go before the list. Some lists read, from their first
  entry on, every following element as an entry, whatever its name (their
  *On receipt* says so): a `ret-code` after such a list is counted as one
  more entry, and its `ret-description` as another. Each answer with a list
  says where they go.

## Session tokens

The registrar gives each accepted registration a session token in its
register answer (`02 02`, bytes 24 to 27): an unpredictable, non-zero
32-bit value, new for every accepted registration. Nothing about its value
is to be relied on; a device keeps the one it was given and echoes it.

- A device sends its register request with token 0.
- From then on every message on the registration carries that token, in
  both directions: the device's requests and answers, and the registrar's
  requests to the device and its answers to them. A device must answer the
  registrar's request with its own token: an answer with another one is
  dropped (the registrar logs `invalid auth`), and the registrar's host
  sees its request time out.
- Exceptions: the registrar answers keep-alives (`02 04`) with token 0,
  and the time and temporary-account answers (`01 04`, `01 14`) carry 0.
  A device takes the registrar's unregister answer (`02 06`) whatever its
  token.
- A message relayed between two devices leaves the registrar under the
  receiver's token, and the registrar's own answer to the sender carries
  the sender's.
- After a reset (keep-alive time-out, unregistration, refusal) the token is
  gone; the next accepted registration gives a new one.

## Index

| Code | Class | Category |
|---|---|---|
)";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<MsgCatalogEntry>& catalog = qds::msg::AllMessageClasses();
    // Entries in order of their first code.
    std::vector<const MsgCatalogEntry*> ordered;
    ordered.reserve(catalog.size());
    for (const MsgCatalogEntry& entry : catalog)
        ordered.push_back(&entry);
    auto key = [](const MsgCatalogCode& c) { return std::make_tuple(c.category, c.code, c.status); };
    std::stable_sort(ordered.begin(), ordered.end(), [&](const MsgCatalogEntry* a, const MsgCatalogEntry* b) {
        return key(a->codes.front()) < key(b->codes.front());
    });

    std::ostringstream out;
    PrintPreamble(out);
    std::vector<std::pair<MsgCatalogCode, const MsgCatalogEntry*>> codes;
    for (const MsgCatalogEntry* entry : ordered)
        for (const MsgCatalogCode& code : entry->codes)
            codes.emplace_back(code, entry);
    std::stable_sort(codes.begin(), codes.end(),
                     [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
    for (const auto& [code, entry] : codes) {
        out << "| " << CodeLabel(code) << " | [" << entry->name << "](#" << entry->name << ") | "
            << kCategoryWords[code.category] << " |\n";
    }
    out << "\n";

    Codec codec;
    Problems problems;
    uint8_t category = 0;
    for (const MsgCatalogEntry* entry : ordered) {
        if (entry->codes.front().category != category) {
            category = entry->codes.front().category;
            out << "## " << kCategoryNames[category] << "\n\n";
        }
        PrintClass(out, codec, *entry, problems);
    }

    if (!problems.lines.empty()) {
        for (const std::string& line : problems.lines)
            std::cerr << line << "\n";
        return 1;
    }
    std::string text = out.str();
    while (text.ends_with("\n\n"))
        text.pop_back();
    if (argc > 1) {
        std::ofstream file(argv[1], std::ios::binary);
        file << text;
        return file.good() ? 0 : 1;
    }
    std::cout << text;
    return std::cout.good() ? 0 : 1;
}
