// Card authority (category 7): one device changes, or reads page by page,
// the list of access cards that another keeps. Every message carries the
// long header; the lists are those of the host's records.
#pragma once

#include <qds/QDMsgService.h>

#include <vector>

#include "msg/QDMsgParties.h"

namespace qds::msg {
using namespace xml;

int AuthorityMsgTypeToName(uint32_t msgCode, char* out, std::size_t size);
inline constexpr FlatTexts kAuthorityFlat{"AUTHORITY", AuthorityMsgTypeToName};

// The page that a get-card request asks for.
struct QDAuthorityPaging {
    int32_t startNum;
    int32_t readNum;
};

// Written in a get-card request and in a get-card answer of status 200.
inline constexpr auto kAuthorityPagingFields =
    Fields(Number("start-num", &QDAuthorityPaging::startNum), Number("read-num", &QDAuthorityPaging::readNum));

inline constexpr auto XmlAuthorityGet = QdFromToBody<QDAuthorityPaging>(kAuthorityPagingFields);

// Declaration, "qd_msg", the long header and, only for a list that is not
// empty, "content" with "authority-number" and the entries.
int XmlAuthoritySetToDoc(const MsgHeaderExRecord& header, const std::vector<QD_AuthoritySetInfo>& list,
                         TiXmlDocument& doc);
// A set request must announce its "authority-number" (1 or more) and carry
// as many entries; list gets that many entries as soon as the number is
// known to fit the body, also when the entries then fall short.
ParseResult XmlAuthoritySetFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                    std::vector<QD_AuthoritySetInfo>& list);

// The ret content and, for ret-code 200, start-num, read-num (the list's
// size) and the entries.
int XmlAuthorityGetRspToDoc(const MsgHeaderExRecord& header, const MsgRetRecord& ret, int32_t startNum,
                            const std::vector<QD_AuthorityGetInfo>& list, TiXmlDocument& doc);

// What a get-card answer carries, when its ret-code is 200 and it announces
// a read-num other than -1 (found).
struct QDAuthorityPage {
    bool found = false;
    int32_t startNum = 0;
    std::vector<QD_AuthorityGetInfo> list; // read-num entries
    bool entriesShort = false;             // "authority-object" held fewer
};
ParseResult XmlAuthorityGetRspFromText(const char* text, std::size_t length, MsgHeaderExRecord& header,
                                       QDAuthorityPage& page);

} // namespace qds::msg

// Changes to the target's card list, the number of changes being the
// list's size. A request without changes carries the header alone.
class CQDAuthoritySetReqMsg final : public CQDPartiesMsg {
public:
    std::vector<QD_AuthoritySetInfo> m_list;

    static void Describe(qds::msg::xml::FieldVisitor& v);

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    qds::msg::ParseResult Read(const char* text, std::size_t length);
};

class CQDAuthoritySetRspMsg final : public CQDPartiesResultMsgT<qds::msg::kAuthorityFlat> {};

class CQDAuthorityGetReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::QDAuthorityPaging, qds::msg::XmlAuthorityGet, qds::msg::kAuthorityFlat> {
public:
    CQDAuthorityGetReqMsg() { m_content.startNum = -1; }
};

// A page of the target's card list: read-num is the list's size. With a
// status other than 200 the answer carries no page.
class CQDAuthorityGetRspMsg final : public CQDPartiesMsg {
public:
    int32_t m_nStartNum = -1;
    std::vector<QD_AuthorityGetInfo> m_list;

    static void Describe(qds::msg::xml::FieldVisitor& v);

    int32_t EncodeToBlock(QDDataBlock* first) override;
    int32_t EncodeToBuffer(uint8_t* buffer, uint32_t capacity) override;
    int32_t DecodeFromBlock(QDDataBlock* first) override;
    int32_t DecodeFromBuffer(const uint8_t* buffer, uint32_t length) override;

private:
    int Build(const qds::msg::MsgHeaderExRecord& header, TiXmlDocument& doc) const;
    // The flat form fails an answer whose entries fall short of its
    // read-num; the block form keeps the missing entries empty.
    qds::msg::ParseResult Read(const char* text, std::size_t length, bool whole);
};
