/*
 * Checks the conversion between message records and XML bodies, down to the exact bytes written,
 * and the joining of bodies spread over chained blocks. A document built in memory goes through
 * one of two writers, one that fills data blocks and one that fills a flat buffer, and the result
 * is compared with literal text. The read direction starts from literal text, whose parse result
 * tells a damaged body from one that is refused for another reason. The last tests leave XML text
 * aside for the 32-byte binary header and for chains whose headers claim other lengths than the
 * blocks hold. Tests share no state: documents, pools and messages are made anew in the test or
 * helper that needs them.
 */
#include "msg/QDXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msg/MsgTestSupport.h"
#include "msg/QDMsgConfig.h"
#include "msg/QDMsgSmartHome.h"
#include "msg/QDMsgWeather.h"
#include "msg/QDXmlFields.h"

namespace qds::msg::test {
namespace {

// Returns the body the block writer makes, without the 32 header bytes at the front of the blocks.
// The chain is declared after the pool, so it is destroyed first, while the pool it came from
// still exists.
std::string Compact(const TiXmlDocument& doc) {
    CQDMsgBuf pool;
    pool.Init();
    qds::BlockChain chain = qds::BlockChain::Take(pool);
    // The length starts at 32 so that the writer appends after the space reserved for the header.
    chain.Get()->m_nLength = 32;
    EXPECT_TRUE(XmlDocToDataBlock(doc, chain.Get()));
    std::string body;
    // A long document may continue in linked blocks. m_nLength counts the header too, so a block
    // of length 1400 adds 1368 bytes here.
    for (QDDataBlock* b = chain.Get(); b != nullptr; b = b->m_pNext) {
        body.append(reinterpret_cast<const char*>(b->m_data) + 32, b->m_nLength - 32);
    }
    return body;
}

// Returns what the flat writer makes. The string is cut by the reported length, so the check does
// not depend on a terminator in the buffer.
std::string Flat(const TiXmlDocument& doc) {
    char out[2048];
    uint32_t length = 0;
    EXPECT_TRUE(XmlDocToBuffer(doc, out, sizeof out, &length));
    return std::string(out, length);
}

TEST(QDXmlHeader, ShortAndLongHeadersInBothWriters) {
    TiXmlDocument doc;
    TiXmlElement* root = XmlStartDocument(doc);
    MsgHeaderRecord header{};
    std::strcpy(header.method, "Register");
    std::strcpy(header.action, "qdo to qds register request");
    header.cseq = 7;
    ASSERT_EQ(XmlBuildHeader(&header, root), 0);
    EXPECT_EQ(Compact(doc), std::string(kDecl) +
                                "<qd_msg><header><method>Register</method><action>qdo to qds register request"
                                "</action><cseq>7</cseq></header></qd_msg>");

    TiXmlDocument ex;
    MsgHeaderExRecord rec{};
    std::strcpy(rec.from.deviceId, "A1");
    // The two halves are written as decimals, index 1 first, with nothing between them: 5 and 17
    // give 517.
    rec.callId[1] = 5;
    rec.callId[0] = 17;
    // The largest 32-bit value shows that cseq is written unsigned; as a signed number it would
    // come out as -1.
    rec.cseq = 4294967295u;
    ASSERT_EQ(XmlFromToHeaderToDoc(&rec, ex), 0);
    EXPECT_EQ(Compact(ex), std::string(kDecl) +
                               "<qd_msg><header><call-id>517</call-id><cseq>4294967295</cseq>"
                               "<from><device-id>A1</device-id></from></header></qd_msg>");

    // Fields that are zero or empty are left out, but the header element itself stays. The same
    // document also shows how the writers differ: the compact one closes an empty element without
    // a space, the flat one puts a space before the slash.
    TiXmlDocument empty;
    MsgHeaderExRecord none{};
    ASSERT_EQ(XmlFromToHeaderToDoc(&none, empty), 0);
    EXPECT_EQ(Compact(empty), std::string(kDecl) + "<qd_msg><header/></qd_msg>");
    EXPECT_EQ(Flat(empty), std::string(kDecl) + "<qd_msg><header /></qd_msg>");
}

// Text longer than its field is cut, not refused: of the 40 digits sent as display name the first
// 15 remain, and the fields after it are still read.
TEST(QDXmlHeader, ReadsPartiesCutToTheirFields) {
    const std::string body = std::string(kDecl) +
                             "<qd_msg><header><cseq>4294967295</cseq><from><display-name>"
                             "0123456789012345678901234567890123456789</display-name><end-type>52</end-type>"
                             "<host>10.0.0.1</host></from><to><device-id>B2</device-id></to></header></qd_msg>";
    MsgHeaderExRecord rec{};
    ASSERT_EQ(XmlFromToHeaderFromText(body.data(), body.size(), &rec), ParseResult::kOk);
    EXPECT_STREQ(rec.from.displayName, "012345678901234");
    EXPECT_EQ(rec.from.endType, 52);
    EXPECT_STREQ(rec.from.host, "10.0.0.1");
    EXPECT_STREQ(rec.to.deviceId, "B2");
    EXPECT_EQ(rec.cseq, 4294967295u); // written unsigned, read back as written

    // This is well-formed XML under another root name, so the result is kFailed and not kDamaged.
    const std::string other = "<msg><header/></msg>";
    EXPECT_EQ(XmlFromToHeaderFromText(other.data(), other.size(), &rec), ParseResult::kFailed);
}

TEST(QDXmlContent, RetContentAndEscaping) {
    TiXmlDocument doc;
    TiXmlElement* root = XmlStartDocument(doc);
    // A zeroed record still gives a content element, just an empty one.
    MsgRetRecord ret{};
    ASSERT_EQ(XmlBuildRetContent(root, &ret), 0);
    ASSERT_EQ(XmlAddTextChild(root, "t", "a<b&c>\"'&#x41;\x01"), 0);
    // "&" is always "&amp;", also before "#x": a peer's text cannot carry
    // markup into a relayed message.
    EXPECT_EQ(Compact(doc),
              std::string(kDecl) + "<qd_msg><content/><t>a&lt;b&amp;c&gt;&quot;&apos;&amp;#x41;&#x01;</t></qd_msg>");
    // The way back must give the original characters. Had the ampersand before "#x41;" been left
    // as it was, the parser would have turned those six characters into the letter A.
    const std::string body = Compact(doc);
    TiXmlDocument parsed;
    ASSERT_EQ(XmlParseBody(body.data(), body.size(), parsed), ParseResult::kOk);
    EXPECT_STREQ(XmlText(XmlChild(XmlRoot(parsed), "t")), "a<b&c>\"'&#x41;\x01");
}

TEST(QDXmlContent, DelLeaveMsgWithoutTextLeavesTheValue) {
    MsgHeaderExRecord rec{};
    // 9 is neither zero nor the value sent below, so it shows whether the parser left the variable
    // alone or reset it. Callers must therefore set a default before the call.
    int32_t del = 9;
    const std::string body = "<qd_msg><content><del-leave-msg/></content></qd_msg>";
    ASSERT_EQ(XmlFromToRetRspFromText(body.data(), body.size(), &rec, &del), ParseResult::kOk);
    EXPECT_EQ(del, 9);
    const std::string set = "<qd_msg><content><del-leave-msg>-1</del-leave-msg></content></qd_msg>";
    ASSERT_EQ(XmlFromToRetRspFromText(set.data(), set.size(), &rec, &del), ParseResult::kOk);
    EXPECT_EQ(del, -1);
}

// Two unsigned members: one that devices write signed, one they write
// unsigned.
struct TwoNumbers {
    uint32_t limit;
    uint32_t time;
};
// The order of the fields here is the order of the elements in the output. The kind of field, not
// the type of the member, decides the sign: both members are uint32_t.
constexpr auto kTwoNumbers =
    xml::Fields(xml::Number("limit", &TwoNumbers::limit), xml::Unsigned("time", &TwoNumbers::time));

// Builds under a fresh root and drops the XML declaration, so that the expected strings can begin
// at the root element.
std::string BuiltContent(const std::function<int(TiXmlElement*)>& build) {
    TiXmlDocument doc;
    TiXmlElement* root = XmlStartDocument(doc);
    EXPECT_EQ(build(root), 0);
    return Compact(doc).substr(std::strlen(kDecl));
}

// The returned element belongs to doc, so doc must outlive its use. The check is an EXPECT because
// a fatal assertion cannot be used in a function that returns a value.
TiXmlElement* ParsedRoot(TiXmlDocument& doc, const std::string& body) {
    EXPECT_EQ(XmlParseBody(body.data(), body.size(), doc), ParseResult::kOk);
    return XmlRoot(doc);
}

TEST(QDXmlNumbers, SignedWhateverTheMemberUnlessWrittenUnsigned) {
    const struct {
        TwoNumbers rec;
        const char* bytes;
    } writes[] = {
        {{4294967295u, 3000000000u}, "<qd_msg><limit>-1</limit><time>3000000000</time></qd_msg>"},
        {{2147483648u, 4294967295u}, "<qd_msg><limit>-2147483648</limit><time>4294967295</time></qd_msg>"},
        {{2147483647u, 0}, "<qd_msg><limit>2147483647</limit></qd_msg>"},
    };
    // The last row has a time of zero, and its element is missing from the expected text.
    for (const auto& c : writes) {
        EXPECT_EQ(BuiltContent([&](TiXmlElement* root) { return kTwoNumbers.Build(root, c.rec); }), c.bytes);
    }
    // In the last row the leading space and plus sign are accepted and reading stops at the x,
    // which leaves 12. In the third, -3000000000 is held at -2147483648, whose bits read as
    // 2147483648 in the unsigned member.
    const struct {
        const char* bytes;
        TwoNumbers rec;
    } reads[] = {
        {"<qd_msg><limit>-1</limit><time>3000000000</time></qd_msg>", {4294967295u, 3000000000u}},
        // Beyond the signed range the nearest limit; an unsigned number
        // keeps every value it can have, and a negative one its bits.
        {"<qd_msg><limit>3000000000</limit><time>-1</time></qd_msg>", {2147483647u, 4294967295u}},
        {"<qd_msg><limit>-3000000000</limit><time>5000000000</time></qd_msg>", {2147483648u, 4294967295u}},
        {"<qd_msg><limit> +12x</limit><time>4294967295</time></qd_msg>", {12u, 4294967295u}},
    };
    for (const auto& c : reads) {
        TiXmlDocument doc;
        TwoNumbers rec{};
        ASSERT_TRUE(kTwoNumbers.Parse(ParsedRoot(doc, c.bytes), rec));
        EXPECT_EQ(rec.limit, c.rec.limit) << c.bytes;
        EXPECT_EQ(rec.time, c.rec.time) << c.bytes;
    }

    // The media elements are built by hand and follow the same rule.
    AudioMediaDesc audio{};
    audio.encoding = 4294967295u;
    // 3000000000 does not fit a signed 32-bit number, so it is written as 3000000000 - 4294967296
    // = -1294967296.
    audio.bitrate = 3000000000u;
    audio.port = 65535;
    EXPECT_EQ(BuiltContent([&](TiXmlElement* root) { return XmlBuildAudioMedia("audio-send", &audio, root); }),
              "<qd_msg><audio-send><encoding>-1</encoding><port>65535</port><bitrate>-1294967296</bitrate>"
              "</audio-send></qd_msg>");
    VideoMediaDesc video{};
    video.frameRate = 4294967295u;
    video.mediaFormat = 2147483648u;
    EXPECT_EQ(BuiltContent([&](TiXmlElement* root) { return XmlBuildVideoMedia("video-send", &video, root); }),
              "<qd_msg><video-send><frame-rate>-1</frame-rate><media-format>-2147483648</media-format></video-send>"
              "</qd_msg>");
    TiXmlDocument doc;
    VideoMediaDesc read{};
    ASSERT_EQ(XmlParseVideoMedia("video-send",
                                 ParsedRoot(doc,
                                            "<qd_msg><video-send><encoding>-1</encoding><bitrate>3000000000"
                                            "</bitrate><frame-rate>-1294967296</frame-rate></video-send></qd_msg>"),
                                 &read),
              0);
    EXPECT_EQ(read.encoding, 4294967295u);
    EXPECT_EQ(read.bitrate, 2147483647u);
    // The negative text restores the large value, -1294967296 + 4294967296 = 3000000000, while the
    // same number sent as plain 3000000000 in the bitrate was held at 2147483647.
    EXPECT_EQ(read.frameRate, 3000000000u);
}

TEST(QDXmlWriters, FlatBodiesStopShortOfAFullBlock) {
    // A block of 1400 bytes less its 32-byte header holds 1368. The flat writer accepts 1367 and
    // refuses 1368, although the buffer below has room for both.
    for (std::size_t size : {std::size_t{1367}, std::size_t{1368}}) {
        TiXmlDocument doc;
        TiXmlElement* root = XmlStartDocument(doc);
        // Everything but the text is counted here, so that filling the rest with x gives a body of
        // exactly the wanted size.
        const std::size_t fixed = std::strlen(kDecl) + std::strlen("<qd_msg><t></t></qd_msg>");
        XmlAddTextChild(root, "t", std::string(size - fixed, 'x').c_str());
        char out[1400];
        uint32_t length = 0;
        EXPECT_EQ(XmlDocToBuffer(doc, out, sizeof out, &length), size == 1367) << size;
        // The length is reported for the refused body as well.
        EXPECT_EQ(length, size);
        // Here the buffer is one byte shorter than the body. The 1367 case is the telling one,
        // since 1368 is refused whatever the buffer.
        EXPECT_FALSE(XmlDocToBuffer(doc, out, static_cast<uint32_t>(size - 1), &length));
    }
}

TEST(QDXmlWriters, TheCompactWriterRefusesNodesItDoesNotWrite) {
    TiXmlDocument doc;
    TiXmlElement* root = XmlStartDocument(doc);
    // The document takes ownership of the linked node and deletes it.
    root->LinkEndChild(new TiXmlComment("no"));
    CQDMsgBuf pool;
    pool.Init();
    qds::BlockChain chain = qds::BlockChain::Take(pool);
    chain.Get()->m_nLength = 32;
    EXPECT_FALSE(XmlDocToDataBlock(doc, chain.Get()));
}

// Bodies a peer can send that must cost nothing and harm nothing.
TEST(QDXmlParse, HostileBodiesAreDamagedNotParsed) {
    // 40000 open elements, one inside the other: a parser that called itself for each level
    // without a limit could run out of stack.
    std::string deep;
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";
    // The names all differ, so the attributes cannot be refused as duplicates. Comparing each with
    // those before it would take about 760 million comparisons.
    std::string attributes = "<qd_msg";
    for (int i = 0; i < 39000; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    attributes += "/>";
    for (const std::string& body : {deep, attributes, std::string("<qd_msg><header></qd_msg>")}) {
        TiXmlDocument doc;
        EXPECT_EQ(XmlParseBody(body.data(), body.size(), doc), ParseResult::kDamaged);
    }
    TiXmlDocument doc;
    // An empty body is told apart from a damaged one.
    EXPECT_EQ(XmlParseBody("", 0, doc), ParseResult::kFailed);
}

TEST(QDXmlParse, NeverReadsPastTheBodyAndPassesLegacyBytesThrough) {
    // A body that ends in a UTF-8 lead byte, followed in memory by what an
    // earlier message left there.
    const std::string memory = "<qd_msg><t>caf\xC3</t></qd_msg>\xC3<qd_msg><t>stale</t></qd_msg>";
    // The length ends with the second lone lead byte, and the stale element lies just beyond it. A
    // parser that trusted the lead byte to start a two-byte character would step over the end and
    // go on into the stale text.
    const std::size_t length = std::strlen("<qd_msg><t>caf\xC3</t></qd_msg>\xC3");
    TiXmlDocument doc;
    ASSERT_EQ(XmlParseBody(memory.data(), length, doc), ParseResult::kOk);
    // The first lead byte stands right before the closing tag; taking the next byte as its second
    // half would swallow the "<".
    EXPECT_STREQ(XmlText(XmlChild(XmlRoot(doc), "t")), "caf\xC3");
    EXPECT_EQ(doc.FirstChildElement()->NextSiblingElement(), nullptr);

    // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it.
    const std::string latin1 =
        "<qd_msg><t>Stra\xDF"
        "e</t></qd_msg>";
    TiXmlDocument legacy;
    ASSERT_EQ(XmlParseBody(latin1.data(), latin1.size(), legacy), ParseResult::kOk);
    EXPECT_STREQ(XmlText(XmlChild(XmlRoot(legacy), "t")),
                 "Stra\xDF"
                 "e");
}

using QDMsgHeader = MsgTest;

TEST_F(QDMsgHeader, WritesAndReadsTheThirtyTwoBytes) {
    CMgsDeviceControlRspMsg msg;
    msg.m_nMsgType = 0x34350201;
    msg.m_nCallId[0] = 1;
    msg.m_nCallId[1] = 2;
    msg.m_nCSeq = 7;
    msg.m_nSessionToken = 9;
    msg.m_nStatus = 200;
    uint8_t buffer[32];
    ASSERT_EQ(msg.EncodeHeaderToBuffer(buffer, 32), 0);
    // Numbers are stored highest byte first: the body length in bytes 4-7, the type in 8-11,
    // m_nCallId[1] before m_nCallId[0], then sequence, token and, in two bytes, the status, 0x00C8
    // = 200.
    const uint8_t expected[32] = {0xEE, 0x00, 0x00, 0x28, 0, 0, 0, 0, 0x34, 0x35, 0x02, 0x01, 0, 0,    0, 2,
                                  0,    0,    0,    1,    0, 0, 0, 7, 0,    0,    0,    9,    0, 0xC8, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, 32), 0);
    EXPECT_EQ(msg.EncodeHeaderToBuffer(buffer, 31), -1);

    CMgsDeviceControlRspMsg read;
    buffer[0] = 0x11; // receivers ignore the tag
    ASSERT_EQ(read.DecodeHeaderFromBuffer(buffer, 32), 0);
    EXPECT_EQ(read.m_nMsgType, 0x34350201u);
    EXPECT_EQ(read.m_nCallId[0], 1u);
    EXPECT_EQ(read.m_nCallId[1], 2u);
    EXPECT_EQ(read.m_nCSeq, 7u);
    EXPECT_EQ(read.m_nSessionToken, 9u);
    EXPECT_EQ(read.m_nStatus, 200);
    EXPECT_EQ(read.m_nBodyLen, 0u);
    // A buffer one byte short is refused before the message type is touched.
    CMgsDeviceControlRspMsg untouched;
    EXPECT_EQ(untouched.DecodeHeaderFromBuffer(buffer, 31), -1);
    EXPECT_EQ(untouched.m_nMsgType, 0u);
}

TEST(QDMsgGather, JoinsChainsByWhatEachBlockClaimsAndHolds) {
    CQDMsgBuf pool;
    pool.Init();
    QDDataBlock* a = pool.GetBlock();
    QDDataBlock* b = pool.GetBlock();
    a->m_pNext = b;
    std::memset(a->m_data, 'a', sizeof a->m_data);
    std::memset(b->m_data, 'b', sizeof b->m_data);
    // Both lengths include the header: 1400 leaves 1368 bytes of body and 42 leaves 10. The claim
    // in bytes 4-7 is stored highest byte first, so 0x0558 is 1368.
    a->m_nLength = 1400;
    b->m_nLength = 42;
    // a claims all it holds; b claims 100 but holds 10.
    a->m_data[4] = 0, a->m_data[5] = 0, a->m_data[6] = 0x05, a->m_data[7] = 0x58;
    b->m_data[4] = 0, b->m_data[5] = 0, b->m_data[6] = 0, b->m_data[7] = 100;
    qds::BlockChain chain(pool, a);
    // By default a block gives the smaller of what it claims and what it holds: 10 for b here, and
    // 4 once it claims 4. With kHeld the claim is ignored and b gives 10 again.
    EXPECT_EQ(GatherBody(a), std::string(1368, 'a') + std::string(10, 'b'));
    b->m_data[7] = 4; // claims less than it holds
    EXPECT_EQ(GatherBody(a), std::string(1368, 'a') + std::string(4, 'b'));
    EXPECT_EQ(GatherBody(a, ChainJoin::kHeld), std::string(1368, 'a') + std::string(10, 'b'));
}

// Every kind of management-server decoder joins a received chain by what
// its blocks hold: bytes 4-7 that claim less, or nothing, change nothing.
using MgsChains = MsgTest;

TEST_F(MgsChains, EveryDecoderJoinsTheBlocksByWhatTheyHold) {
    // The padding alone is 2811 bytes, more than the 2736 that two blocks hold, so the fields
    // after it depend on the later part of the chain being joined.
    const std::string pad = "<pad>" + std::string(2800, 'p') + "</pad>";
    const struct {
        const char* name;
        std::function<std::unique_ptr<CQDMsg>()> make;
        uint32_t code;
        std::string content; // after the padding
    } decoders[] = {
        {"content", [] { return std::make_unique<CMgsDeviceControlReqMsg>(); }, 0x35330381,
         "<deviceId>d7</deviceId><code>42</code><value>end</value>"},
        {"header only", [] { return std::make_unique<CMgsDeviceControlRspMsg>(); }, 0x33350382, ""},
        {"empty content", [] { return std::make_unique<CMgsScene2ArmStateGetReqMsg>(); }, 0x35330391, ""},
        {"arming state", [] { return std::make_unique<CMgsScene2ArmStateGetRspMsg>(); }, 0x33350392,
         "<armState>1</armState>"},
        {"upload start", [] { return std::make_unique<CMgsConfigUploadStartRspMsg>(); }, 0x3335039A, "<type>1</type>"},
        {"weather", [] { return std::make_unique<CMgsWeatherGetRspMsg>(); }, 0x33350902, "<city>5</city>"},
    };
    // One claim per block. Joining by claims would drop 368 bytes of a full first block in the
    // first set, and the whole body in the second.
    const std::vector<uint32_t> claims[] = {{1000, 1368, 10}, {0, 0, 0}};
    for (const auto& decoder : decoders) {
        const std::string body = std::string(kDecl) +
                                 "<qd_msg><header><method>Control</method><cseq>7</cseq></header><content>" + pad +
                                 decoder.content + "</content></qd_msg>";
        ASSERT_GT(body.size(), 2u * 1368);
        for (const std::vector<uint32_t>& claim : claims) {
            SCOPED_TRACE(std::string(decoder.name) + ", first block claims " + std::to_string(claim[0]));
            // A new message for each set of claims, so that values decoded in the round before
            // cannot satisfy the checks.
            std::unique_ptr<CQDMsg> msg = decoder.make();
            EXPECT_EQ(DecodeBlock(*msg, decoder.code, body, 200, claim), 0);
            // The cast gives null for the other message types, for which the return code is the
            // check. The three fields stand at the end of the content, so reading them shows that
            // the tail arrived.
            if (const auto* control = dynamic_cast<const CMgsDeviceControlReqMsg*>(msg.get())) {
                EXPECT_STREQ(control->m_content.deviceId, "d7");
                EXPECT_EQ(control->m_content.code, 42);
                EXPECT_STREQ(control->m_content.value, "end");
            }
        }
    }
}

} // namespace
} // namespace qds::msg::test
