/*
 * Checks the requests by which a QDC sets cards on a QDO or reads them page by page, and the
 * answers to both. Written bodies are compared with texts built by Doc, and tables of received
 * bodies run through the block and the flat form. The main rule under test is the announced
 * number: authority-number in a set request and read-num in a get answer decide the size of the
 * list, not the entries found. A set request fails when entries fall short of that number, while a
 * get answer treats a short page differently in its two forms.
 */
#include "msg/QDMsgAuthority.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using AuthorityMsg = MsgTest;

std::string Doc(const std::string& header, const std::string& content) {
    return std::string(kDecl) + "<qd_msg>" + header + content + "</qd_msg>";
}

// The size check makes a refused encoding show up as a failed comparison with an empty string
// instead of a read past the end.
std::string FlatBody(const std::vector<uint8_t>& flat) {
    return flat.size() < 32 ? std::string() : std::string(flat.begin() + 32, flat.end());
}

// The telephone number comes before the card here, while an encoded entry has card-id ahead of
// tel-num. The braces zero the entry first, so whatever is not copied in stays 0.
QD_AuthoritySetInfo SetEntry(int32_t modifyType, const char* telNum, const char* cardId) {
    QD_AuthoritySetInfo entry{};
    entry.modifyType = modifyType;
    std::strcpy(entry.telNum, telNum);
    std::strcpy(entry.cardId, cardId);
    return entry;
}

QD_AuthorityGetInfo GetEntry(const char* telNum, const char* cardId) {
    QD_AuthorityGetInfo entry{};
    std::strcpy(entry.telNum, telNum);
    std::strcpy(entry.cardId, cardId);
    return entry;
}

// The body of a received message: "qd_msg", a header naming the target,
// and the content given.
std::string Received(const std::string& content) {
    // The device id Q1 lets a test see whether the header was read. Declaration and sequence
    // number are left out, as decoding does without them.
    return "<qd_msg><header><to><device-id>Q1</device-id></to></header>" + content + "</qd_msg>";
}

TEST_F(AuthorityMsg, SetRequestBodies) {
    CQDAuthoritySetReqMsg msg;
    msg.m_nMsgType = 0x36340701;
    msg.m_nCSeq = 7;
    std::strcpy(msg.m_to.deviceId, "Q1");
    // The entries go from full to blank. A modify type of 0 and empty texts are left out, but a
    // blank entry still gets its own empty element, so the receiver finds as many entries as
    // authority-number announces.
    msg.m_list = {SetEntry(1, "100", "C1"), SetEntry(0, "200", ""), SetEntry(0, "", "")};
    const std::string content =
        "<content><authority-number>3</authority-number><authority-object>"
        "<authority-info><modify-type>1</modify-type><card-id>C1</card-id><tel-num>100</tel-num></authority-info>"
        "<authority-info><tel-num>200</tel-num></authority-info><authority-info/></authority-object></content>";
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    EXPECT_EQ(block.Body(), Doc("<header><method>Authority</method><action>qdc to qdo set card request</action>"
                                "<cseq>7</cseq><to><device-id>Q1</device-id></to></header>",
                                content));
    // The flat form writes a space before the slash of an empty element. 17 is the length of the
    // tag that is replaced, and the text holds just one of them, so a single replacement is
    // enough.
    std::string flatContent = content;
    flatContent.replace(flatContent.find("<authority-info/>"), 17, "<authority-info />");
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Doc("<header><method>AUTHORITY</method><action>QDC_TO_QDO_AUTHORITY_SET_REQ</action>"
                  "<cseq>7</cseq><to><device-id>Q1</device-id></to></header>",
                  flatContent));

    // Without changes the header travels alone, and such a body does not
    // decode.
    CQDAuthoritySetReqMsg none;
    none.m_nMsgType = 0x36340701;
    const std::string bare = EncodeBlock(none).Body();
    // No sequence number was set either, and the header then has no cseq element.
    EXPECT_EQ(bare, Doc("<header><method>Authority</method><action>qdc to qdo set card request</action></header>", ""));
    CQDAuthoritySetReqMsg received;
    // The text is well-formed, so the decode fails for want of a number without marking the
    // message as damaged.
    EXPECT_EQ(DecodeBlock(received, 0x36340701, bare), -1);
    EXPECT_FALSE(received.IsDamaged());
}

TEST_F(AuthorityMsg, SetRequestMustCarryTheEntriesItAnnounces) {
    const std::string info =
        "<authority-info><modify-type>2</modify-type><card-id>C1</card-id><tel-num>100</tel-num></authority-info>";
    // With 2 announced, an unrelated element between the entries is skipped. With 1 announced and
    // two sent, the list keeps 1. With 3 announced and two sent, the decode fails, yet the list is
    // left with 3 elements. Without an authority-object the entries are not counted at all, and
    // the decode succeeds with a list of 2. A number that is 0, negative or absent fails with an
    // empty list.
    struct Case {
        const char* name;
        std::string content;
        int32_t result;
        bool damaged;
        std::size_t entries; // the list's size afterwards
    } cases[] = {
        {"as many as announced",
         "<content><authority-number>2</authority-number><authority-object>" + info + "<other/>" + info +
             "</authority-object></content>",
         0, false, 2},
        {"more than announced",
         "<content><authority-number>1</authority-number><authority-object>" + info + info +
             "</authority-object></content>",
         0, false, 1},
        {"fewer than announced",
         "<content><authority-number>3</authority-number><authority-object>" + info + info +
             "</authority-object></content>",
         -1, false, 3},
        {"no entries at all", "<content><authority-number>2</authority-number></content>", 0, false, 2},
        {"a number of 0",
         "<content><authority-number>0</authority-number><authority-object>" + info + "</authority-object></content>",
         -1, false, 0},
        {"a negative number", "<content><authority-number>-4</authority-number></content>", -1, false, 0},
        {"no number", "<content><authority-object>" + info + "</authority-object></content>", -1, false, 0},
        {"no content", "", -1, false, 0},
        {"a number beyond the body", "<content><authority-number>2147483647</authority-number></content>", -1, true, 0},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDAuthoritySetReqMsg msg;
            const std::string body = Received(c.content);
            EXPECT_EQ(flat ? DecodeFlat(msg, 0x36340701, body) : DecodeBlock(msg, 0x36340701, body), c.result)
                << c.name;
            // Of the failing numbers only 2147483647 counts as damage. It is refused with the list
            // still empty; sizing the list by it would ask for over two billion entries on the
            // word of a short body.
            EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.name;
            // Stops the test on a wrong size, because the checks below index the list.
            ASSERT_EQ(msg.m_list.size(), c.entries) << c.name;
            // The target is filled in only on success, so a request that fails its count names no
            // receiver, even though the header was there to read.
            EXPECT_STREQ(msg.m_to.deviceId, c.result == 0 ? "Q1" : "") << c.name;
            // The case without an authority-object also succeeds with entries in the list, but its
            // body sent none to compare with, hence the search for the entry text.
            if (c.result == 0 && c.entries > 0 && c.content.find(info) != std::string::npos) {
                EXPECT_EQ(msg.m_list[0].modifyType, 2) << c.name;
                EXPECT_STREQ(msg.m_list[c.entries - 1].cardId, "C1") << c.name;
                EXPECT_STREQ(msg.m_list[c.entries - 1].telNum, "100") << c.name;
            }
        }
    }
}

TEST_F(AuthorityMsg, SetRequestCutsLongTexts) {
    CQDAuthoritySetReqMsg msg;
    ASSERT_EQ(DecodeBlock(msg, 0x36340701,
                          Received("<content><authority-number>1</authority-number><authority-object><authority-info>"
                                   "<card-id>" +
                                   std::string(40, 'c') + "</card-id></authority-info></authority-object></content>")),
              0);
    // Of the 40 characters 31 are kept. Comparing the array as a string also shows that a
    // terminator follows them.
    EXPECT_EQ(msg.m_list[0].cardId, std::string(31, 'c'));

    // A host's text without a terminator sends 31 characters.
    CQDAuthoritySetReqMsg full;
    full.m_nMsgType = 0x36340701;
    full.m_list.resize(1);
    // Both arrays are filled to their last byte, so the encoder has to stop by the size of the
    // field. If it looked for a terminator, it would run on into the memory behind the field.
    std::memset(full.m_list[0].telNum, 't', sizeof full.m_list[0].telNum);
    std::memset(full.m_list[0].cardId, 'c', sizeof full.m_list[0].cardId);
    EXPECT_NE(EncodeBlock(full).Body().find("<card-id>" + std::string(31, 'c') + "</card-id><tel-num>" +
                                            std::string(31, 't') + "</tel-num>"),
              std::string::npos);
}

TEST_F(AuthorityMsg, GetRequestPaging) {
    // A new request has a start of -1 and a read number of 0. Numbers are written when they differ
    // from 0, so it sends start-num alone, and the page {0, 20} further down sends read-num alone.
    CQDAuthorityGetReqMsg msg;
    msg.m_nMsgType = 0x36340703;
    msg.m_nCSeq = 7;
    EXPECT_EQ(EncodeBlock(msg).Body(), Doc("<header><method>Authority</method><action>qdc to qdo get card request"
                                           "</action><cseq>7</cseq></header>",
                                           "<content><start-num>-1</start-num></content>"));
    msg.m_content = {0, 20};
    EXPECT_EQ(FlatBody(EncodeFlat(msg)), Doc("<header><method>AUTHORITY</method><action>QDC_TO_QDO_AUTHORITY_GET_REQ"
                                             "</action><cseq>7</cseq></header>",
                                             "<content><read-num>20</read-num></content>"));

    // On reading, an absent number becomes 0, for start-num too: the -1 of a new request does not
    // survive a decode. This fits the writer, which leaves out a start of 0.
    struct Case {
        std::string body;
        int32_t startNum;
        int32_t readNum;
    } cases[] = {
        {Received("<content><start-num>40</start-num><read-num>20</read-num></content>"), 40, 20},
        {Received("<content/>"), 0, 0},
        {Received(""), 0, 0},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDAuthorityGetReqMsg received;
            ASSERT_EQ(flat ? DecodeFlat(received, 0x36340703, c.body) : DecodeBlock(received, 0x36340703, c.body), 0);
            EXPECT_EQ(received.m_content.startNum, c.startNum) << c.body;
            EXPECT_EQ(received.m_content.readNum, c.readNum) << c.body;
            EXPECT_STREQ(received.m_to.deviceId, "Q1");
        }
    }
}

TEST_F(AuthorityMsg, GetAnswerCarriesItsPageOnlyWithStatus200) {
    // The caller never sets read-num; it is taken from the size of the list, 2 in the first case.
    // On an empty page both numbers are 0 and left out, yet authority-object is written. With a
    // status other than 200 the start and the list stay behind even when they are filled, and 811
    // goes out without a ret-description.
    struct Case {
        const char* name;
        uint16_t status;
        int32_t startNum;
        std::vector<QD_AuthorityGetInfo> list;
        std::string content;
    } cases[] = {
        {"a page of two",
         200,
         5,
         {GetEntry("100", "C1"), GetEntry("", "C2")},
         "<content><ret-code>200</ret-code><ret-description>OK</ret-description><start-num>5</start-num>"
         "<read-num>2</read-num><authority-object><authority-info><card-id>C1</card-id><tel-num>100</tel-num>"
         "</authority-info><authority-info><card-id>C2</card-id></authority-info></authority-object></content>"},
        {"an empty page",
         200,
         0,
         {},
         "<content><ret-code>200</ret-code><ret-description>OK</ret-description><authority-object/></content>"},
        {"refused",
         603,
         -1,
         {GetEntry("100", "C1")},
         "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>"},
        {"forwarded, a status of its own",
         811,
         3,
         {GetEntry("100", "C1")},
         "<content><ret-code>811</ret-code></content>"},
    };
    for (const Case& c : cases) {
        CQDAuthorityGetRspMsg msg;
        msg.m_nMsgType = 0x34360704;
        msg.m_nCSeq = 7;
        msg.m_nStatus = c.status;
        msg.m_nStartNum = c.startNum;
        msg.m_list = c.list;
        EXPECT_EQ(EncodeBlock(msg).Body(), Doc("<header><method>Authority</method><action>qdo to qdc get card "
                                               "response</action><cseq>7</cseq></header>",
                                               c.content))
            << c.name;
    }
    CQDAuthorityGetRspMsg flat;
    flat.m_nMsgType = 0x34360704;
    flat.m_nStatus = 200;
    // Set to 0 so that start-num is left out, as on the empty page in the table.
    flat.m_nStartNum = 0;
    EXPECT_EQ(FlatBody(EncodeFlat(flat)),
              Doc("<header><method>AUTHORITY</method><action>QDO_TO_QDC_AUTHORITY_GET_RSP</action></header>",
                  "<content><ret-code>200</ret-code><ret-description>OK</ret-description><authority-object />"
                  "</content>"));
}

TEST_F(AuthorityMsg, GetAnswerIsRead) {
    const std::string two =
        "<authority-object><authority-info><card-id>C1</card-id><tel-num>100</tel-num></authority-info><x/>"
        "<authority-info><card-id>C2</card-id></authority-info></authority-object>";
    // With a ret-code of 200, read-num steers what is taken. If it is absent or -1, the page is
    // skipped and the start stays -1, even where the body gives a start of 5. If it is 0 or has no
    // digits, the start is read and the list is empty. Below -1, or at 100000 in a body this
    // short, the message is damaged. Without an authority-object, 3 announced entries still
    // succeed.
    struct Case {
        const char* name;
        std::string content;
        // The forms disagree in one case, the short page with 3 announced and two sent: the block
        // form accepts it, the flat form returns -1. The list has 3 elements either way.
        int32_t block; // result of each form
        int32_t flat;
        bool damaged;
        int32_t startNum;
        std::size_t entries;
    } cases[] = {
        {"a full page",
         "<content><ret-code>200</ret-code><start-num>4</start-num><read-num>2</read-num>" + two + "</content>", 0, 0,
         false, 4, 2},
        {"a short page", "<content><ret-code>200</ret-code><read-num>3</read-num>" + two + "</content>", 0, -1, false,
         0, 3},
        {"no entries", "<content><ret-code>200</ret-code><read-num>3</read-num></content>", 0, 0, false, 0, 3},
        {"a start without a read-num", "<content><ret-code>200</ret-code><start-num>5</start-num>" + two + "</content>",
         0, 0, false, -1, 0},
        {"a read-num of -1", "<content><ret-code>200</ret-code><read-num>-1</read-num>" + two + "</content>", 0, 0,
         false, -1, 0},
        {"a read-num of 0",
         "<content><ret-code>200</ret-code><start-num>6</start-num><read-num>0</read-num>" + two + "</content>", 0, 0,
         false, 6, 0},
        {"a read-num without digits",
         "<content><ret-code>200</ret-code><start-num>6</start-num><read-num>none</read-num>" + two + "</content>", 0,
         0, false, 6, 0},
        {"refused in the body",
         "<content><ret-code>603</ret-code><start-num>5</start-num><read-num>2</read-num>" + two + "</content>", 0, 0,
         false, -1, 0},
        {"a ret-code of 200 in 16 bits",
         "<content><ret-code>65736</ret-code><read-num>1</read-num>" + two + "</content>", 0, 0, false, 0, 1},
        {"a read-num below -1", "<content><ret-code>200</ret-code><read-num>-2</read-num></content>", -1, -1, true, -1,
         0},
        {"a read-num beyond the body", "<content><ret-code>200</ret-code><read-num>100000</read-num></content>", -1, -1,
         true, -1, 0},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDAuthorityGetRspMsg msg;
            const std::string body = Received(c.content);
            // The packet header says 200 in each case, but the ret-code in the body decides about
            // the page, so 603 there suppresses it. The code is cut to 16 bits: 65736 is 65536 +
            // 200 and counts as 200.
            EXPECT_EQ(flat ? DecodeFlat(msg, 0x34360704, body, 200) : DecodeBlock(msg, 0x34360704, body, 200),
                      flat ? c.flat : c.block)
                << c.name;
            EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.name;
            EXPECT_EQ(msg.m_nStartNum, c.startNum) << c.name;
            ASSERT_EQ(msg.m_list.size(), c.entries) << c.name;
            // The parties are read whenever the body is.
            EXPECT_STREQ(msg.m_to.deviceId, c.damaged ? "" : "Q1") << c.name;
            // This includes the short page in flat form, so the two entries that were sent are in
            // the list although the result is -1.
            if (c.entries >= 2 && c.content.find(two) != std::string::npos) {
                EXPECT_STREQ(msg.m_list[0].telNum, "100") << c.name;
                EXPECT_STREQ(msg.m_list[1].cardId, "C2") << c.name;
            }
            // The element that no entry was sent for is blank, on a short page as well as on one
            // without entries.
            if (c.entries == 3) {
                EXPECT_STREQ(msg.m_list[2].cardId, "") << c.name;
            }
        }
    }
}

TEST_F(AuthorityMsg, SetAnswerCarriesItsStatusAndParties) {
    CQDAuthoritySetRspMsg msg;
    msg.m_nMsgType = 0x34360702;
    msg.m_nCSeq = 7;
    msg.m_nStatus = 603;
    std::strcpy(msg.m_from.deviceId, "Q1");
    // No element here is empty, so the same content text serves for both forms.
    const std::string content = "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>";
    EXPECT_EQ(EncodeBlock(msg).Body(), Doc("<header><method>Authority</method><action>qdo to qdc set card response"
                                           "</action><cseq>7</cseq><from><device-id>Q1</device-id></from></header>",
                                           content));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)), Doc("<header><method>AUTHORITY</method><action>QDO_TO_QDC_AUTHORITY_SET_RSP"
                                             "</action><cseq>7</cseq><from><device-id>Q1</device-id></from></header>",
                                             content));
    for (bool flat : {false, true}) {
        CQDAuthoritySetRspMsg received;
        const std::string body = Received("<content><ret-code>200</ret-code></content>");
        ASSERT_EQ(flat ? DecodeFlat(received, 0x34360702, body, 100) : DecodeBlock(received, 0x34360702, body, 100), 0);
        // The status is the 100 of the packet header, not the 200 that the body gives as ret-code.
        EXPECT_EQ(received.m_nStatus, 100);
        EXPECT_STREQ(received.m_to.deviceId, "Q1");
    }
}

} // namespace
} // namespace qds::msg::test
