#include "msg/QDXml.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/QDDataBlock.h"
#include "msg/QDXmlFields.h"
#include "msg/QDXmlGuard.h"

namespace qds::msg {

// ---- Parsing ----------------------------------------------------------------

ParseResult XmlParseBody(const char* text, std::size_t length, TiXmlDocument& doc) {
    if (text == nullptr) return ParseResult::kFailed;
    const BodyCheck check = CheckBody(text, length);
    if (check.verdict == BodyVerdict::kEmpty) return ParseResult::kFailed;
    if (check.verdict == BodyVerdict::kRefuse) return ParseResult::kDamaged;
    // The parser reads up to a terminator, which the body need not have.
    const std::size_t counted = strnlen(text, length);
    std::string terminated(text, counted);
    // Position tracking costs a fifth of the parse and nothing reads it.
    doc.SetTabSize(0);
    // Text that is not valid UTF-8 (cut inside a character, or in a legacy
    // code page) is read byte by byte, so that it passes through and the
    // parser never steps over the terminator.
    doc.Parse(terminated.c_str(), nullptr, check.validUtf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    return doc.Error() ? ParseResult::kDamaged : ParseResult::kOk;
}

TiXmlElement* XmlRoot(TiXmlDocument& doc, const char* name) {
    return name != nullptr ? doc.FirstChildElement(name) : doc.FirstChildElement();
}

ParseResult XmlParseFramedBody(const char* text, std::size_t length, const BodyRules& rules, TiXmlDocument& doc,
                               BodyParts& parts, MsgHeaderExRecord* fromTo) {
    ParseResult parsed = XmlParseBody(text, length, doc);
    if (parsed != ParseResult::kOk) return parsed;
    TiXmlElement* root = XmlRoot(doc, rules.root);
    if (root == nullptr) return ParseResult::kFailed;
    parts.header = XmlChild(root, "header");
    parts.content = XmlChild(root, "content");
    if (rules.headerRequired && parts.header == nullptr) return ParseResult::kFailed;
    if (rules.contentRequired && parts.content == nullptr) return ParseResult::kFailed;
    XmlParseHeaderEx(parts.header, fromTo);
    return ParseResult::kOk;
}

// ---- Primitives ---------------------------------------------------------------

int XmlAddTextChild(TiXmlElement* parent, const char* name, const char* text) {
    return XmlAddTextChild(parent, name, text, text != nullptr ? std::strlen(text) : 0);
}

int XmlAddTextChild(TiXmlElement* parent, const char* name, const char* text, std::size_t n) {
    if (parent == nullptr || name == nullptr) return -1;
    auto element = std::make_unique<TiXmlElement>(name);
    element->LinkEndChild(new TiXmlText(std::string(text != nullptr ? text : "", text != nullptr ? n : 0)));
    if (parent->LinkEndChild(element.get()) == nullptr) return -1;
    (void)element.release(); // the parent owns it now
    return 0;
}

namespace {

template <class T>
int AddDecimalChild(TiXmlElement* parent, const char* name, T value) {
    char digits[16];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    return XmlAddTextChild(parent, name, digits, static_cast<std::size_t>(written.ptr - digits));
}

} // namespace

int XmlAddSignedChild(TiXmlElement* parent, const char* name, int32_t value) {
    return AddDecimalChild(parent, name, value);
}

int XmlAddUnsignedChild(TiXmlElement* parent, const char* name, uint32_t value) {
    return AddDecimalChild(parent, name, value);
}

int XmlAttach(TiXmlElement* parent, std::unique_ptr<TiXmlElement> element) {
    if (parent->LinkEndChild(element.get()) == nullptr) return -1;
    (void)element.release(); // the parent owns it now
    return 0;
}

TiXmlElement* XmlChild(TiXmlElement* parent, const char* name) {
    return parent != nullptr ? parent->FirstChildElement(name) : nullptr;
}

const char* XmlText(const TiXmlElement* element) {
    if (element == nullptr) return nullptr;
    const TiXmlNode* first = element->FirstChild();
    const TiXmlText* text = first != nullptr ? first->ToText() : nullptr;
    return text != nullptr ? text->Value() : nullptr;
}

int XmlGetChildText(TiXmlElement* parent, const char* name, char* out, uint32_t capacity) {
    const char* text = XmlText(XmlChild(parent, name));
    if (text == nullptr || out == nullptr || capacity == 0) return -1;
    std::size_t n = strnlen(text, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return 0;
}

namespace {

// Sign and magnitude of a decimal text, the magnitude saturated beyond 64
// bits. False when no digit follows the blanks and sign.
bool ReadDecimal(const char* text, bool* negative, uint64_t* magnitude) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    *negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value < (UINT64_MAX - 9) / 10) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    *magnitude = value;
    return true;
}

} // namespace

bool XmlReadSigned(const char* text, int32_t* value) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ReadDecimal(text, &negative, &magnitude)) return false;
    if (negative) {
        *value = magnitude >= 2147483648ull ? INT32_MIN : -static_cast<int32_t>(magnitude);
    } else {
        *value = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    return true;
}

bool XmlReadCount(const char* text, int32_t* value) {
    if (text == nullptr) return false;
    if (!XmlReadSigned(text, value)) *value = 0;
    return true;
}

bool XmlReadUnsigned(const char* text, uint32_t* value) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ReadDecimal(text, &negative, &magnitude)) return false;
    if (magnitude > UINT32_MAX) magnitude = UINT32_MAX;
    // A signed writer's negative value reads back as its 32-bit pattern.
    *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude)) : static_cast<uint32_t>(magnitude);
    return true;
}

namespace {

template <std::size_t N>
int AddTextIfSet(TiXmlElement* parent, const char* name, const char (&text)[N]) {
    std::size_t n = strnlen(text, N - 1);
    return n == 0 ? 0 : XmlAddTextChild(parent, name, text, n);
}

template <std::size_t N>
void ReadText(TiXmlElement* parent, const char* name, char (&out)[N]) {
    XmlGetChildText(parent, name, out, N);
}

// A number peers write signed: the member keeps the bits of the signed
// value read (an unsigned 32-bit one gets 4294967295 from "-1"), a narrower
// one its low bits.
template <class T>
void ReadSigned(TiXmlElement* parent, const char* name, T* out) {
    int32_t value = 0;
    if (XmlReadSigned(XmlText(XmlChild(parent, name)), &value)) *out = static_cast<T>(value);
}

// Attaches a built element to its parent when it has children, else drops
// it. -1 when the attach fails.
int AttachIfFilled(TiXmlElement* parent, std::unique_ptr<TiXmlElement> element) {
    if (element->FirstChild() == nullptr) return 0;
    if (parent->LinkEndChild(element.get()) == nullptr) return -1;
    (void)element.release(); // the parent owns it now
    return 0;
}

int BuildHeaderChildren(const MsgHeaderRecord& header, TiXmlElement* element) {
    int failed = AddTextIfSet(element, "method", header.method);
    failed |= AddTextIfSet(element, "action", header.action);
    if (header.callId[0] != 0 || header.callId[1] != 0) {
        char text[24];
        std::snprintf(text, sizeof text, "%u%u", header.callId[1], header.callId[0]);
        failed |= XmlAddTextChild(element, "call-id", text);
    }
    if (header.cseq != 0) failed |= XmlAddUnsignedChild(element, "cseq", header.cseq);
    return failed != 0 ? -1 : 0;
}

int BuildAgent(const char* name, const QDAgentRecord& agent, TiXmlElement* header) {
    auto element = std::make_unique<TiXmlElement>(name);
    int failed = AddTextIfSet(element.get(), "display-name", agent.displayName);
    failed |= AddTextIfSet(element.get(), "device-id", agent.deviceId);
    failed |= AddTextIfSet(element.get(), "host", agent.host);
    if (agent.endType != 0) failed |= XmlAddSignedChild(element.get(), "end-type", agent.endType);
    if (failed != 0) return -1;
    return AttachIfFilled(header, std::move(element));
}

void ParseAgent(TiXmlElement* element, QDAgentRecord* agent) {
    if (element == nullptr) return;
    ReadText(element, "display-name", agent->displayName);
    ReadText(element, "device-id", agent->deviceId);
    ReadText(element, "host", agent->host);
    ReadSigned(element, "end-type", &agent->endType);
}

} // namespace

int XmlBuildHeader(const MsgHeaderRecord* header, TiXmlElement* root) {
    if (header == nullptr || root == nullptr) return -1;
    auto element = std::make_unique<TiXmlElement>("header");
    if (BuildHeaderChildren(*header, element.get()) != 0) return -1;
    return XmlAttach(root, std::move(element));
}

int XmlBuildHeaderEx(const MsgHeaderExRecord* header, TiXmlElement* root) {
    if (header == nullptr || root == nullptr) return -1;
    auto element = std::make_unique<TiXmlElement>("header");
    if (BuildHeaderChildren(*header, element.get()) != 0) return -1;
    if (BuildAgent("from", header->from, element.get()) != 0) return -1;
    if (BuildAgent("to", header->to, element.get()) != 0) return -1;
    return XmlAttach(root, std::move(element));
}

int XmlParseHeader(TiXmlElement* header, MsgHeaderRecord* rec) {
    if (header == nullptr || rec == nullptr) return 0;
    ReadText(header, "method", rec->method);
    ReadText(header, "action", rec->action);
    // The two words are joined without a separator and cannot be split
    // again; all digits go to word 1. Nothing reads the result.
    uint32_t callId = 0;
    if (XmlReadUnsigned(XmlText(XmlChild(header, "call-id")), &callId)) rec->callId[1] = callId;
    uint32_t cseq = 0;
    if (XmlReadUnsigned(XmlText(XmlChild(header, "cseq")), &cseq)) rec->cseq = cseq;
    return 0;
}

int XmlParseHeaderEx(TiXmlElement* header, MsgHeaderExRecord* rec) {
    if (header == nullptr || rec == nullptr) return 0;
    XmlParseHeader(header, rec);
    ParseAgent(XmlChild(header, "from"), &rec->from);
    ParseAgent(XmlChild(header, "to"), &rec->to);
    return 0;
}

int XmlBuildRetContent(TiXmlElement* root, const MsgRetRecord* ret) {
    if (root == nullptr || ret == nullptr) return -1;
    auto content = std::make_unique<TiXmlElement>("content");
    if (xml::kRetFields.Build(content.get(), *ret) != 0) return -1;
    return XmlAttach(root, std::move(content));
}

// The media elements are described by their field lists.

int XmlBuildAudioMedia(const char* name, const AudioMediaDesc* media, TiXmlElement* parent) {
    if (name == nullptr || media == nullptr || parent == nullptr) return -1;
    return xml::GroupOf(name, xml::kIfSet, xml::kAudioMediaFields).Build(parent, *media);
}

int XmlBuildVideoMedia(const char* name, const VideoMediaDesc* media, TiXmlElement* parent) {
    if (name == nullptr || media == nullptr || parent == nullptr) return -1;
    return xml::GroupOf(name, xml::kIfSet, xml::kVideoMediaFields).Build(parent, *media);
}

int XmlParseAudioMedia(const char* name, TiXmlElement* parent, AudioMediaDesc* media) {
    if (media != nullptr) xml::GroupOf(name, xml::kIfSet, xml::kAudioMediaFields).Parse(parent, *media);
    return 0;
}

int XmlParseVideoMedia(const char* name, TiXmlElement* parent, VideoMediaDesc* media) {
    if (media != nullptr) xml::GroupOf(name, xml::kIfSet, xml::kVideoMediaFields).Parse(parent, *media);
    return 0;
}

int XmlParseCallLimits(TiXmlElement* parent, CallLimits* limits) {
    TiXmlElement* e = XmlChild(parent, "msg-info");
    if (e == nullptr || limits == nullptr) return 0;
    ReadSigned(e, "max-ring-time", &limits->maxRingTime);
    ReadSigned(e, "max-leave-time", &limits->maxLeaveTime);
    ReadSigned(e, "max-talk-time", &limits->maxTalkTime);
    ReadSigned(e, "media-save-flag", &limits->mediaSaveFlag);
    return 0;
}

// ---- Documents -------------------------------------------------------------------

TiXmlElement* XmlStartDocument(TiXmlDocument& doc) {
    if (doc.LinkEndChild(new TiXmlDeclaration("1.0", "", "")) == nullptr) return nullptr;
    auto root = std::make_unique<TiXmlElement>("qd_msg");
    if (doc.LinkEndChild(root.get()) == nullptr) return nullptr;
    return root.release();
}

TiXmlElement* XmlStartBody(TiXmlDocument& doc, const MsgHeaderRecord& header) {
    TiXmlElement* root = XmlStartDocument(doc);
    return root != nullptr && XmlBuildHeader(&header, root) == 0 ? root : nullptr;
}

TiXmlElement* XmlStartBody(TiXmlDocument& doc, const MsgHeaderExRecord& header) {
    TiXmlElement* root = XmlStartDocument(doc);
    return root != nullptr && XmlBuildHeaderEx(&header, root) == 0 ? root : nullptr;
}

namespace {

// Streams the compact text into the chain through a small buffer, so that
// each append to the chain carries a good run of bytes.
class ChainWriter {
public:
    explicit ChainWriter(QDDataBlock* first) : m_first(first) {}
    void Put(const char* text, std::size_t n) {
        while (n > 0 && m_ok) {
            std::size_t room = sizeof m_buffer - m_used;
            std::size_t take = n < room ? n : room;
            std::memcpy(m_buffer + m_used, text, take);
            m_used += take;
            text += take;
            n -= take;
            if (m_used == sizeof m_buffer) Flush();
        }
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    bool Flush() {
        if (m_ok && m_used > 0) {
            m_ok = qds::AppendToBlockChain(m_first, reinterpret_cast<const uint8_t*>(m_buffer),
                                           static_cast<uint32_t>(m_used)) == 0;
        }
        m_used = 0;
        return m_ok;
    }
    void Fail() { m_ok = false; }

private:
    QDDataBlock* m_first;
    char m_buffer[2048];
    std::size_t m_used = 0;
    bool m_ok = true;
};

// Character data as the parser reads it back: the five markup characters
// as entities ('&' always, also before "#x"), control characters as
// "&#xNN;", every other byte as it stands. Runs without any of them go out
// whole.
void PutEscaped(const std::string& text, ChainWriter& out) {
    const char* run = text.data();
    const char* const end = run + text.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        char control[8];
        switch (c) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            case '\'':
                entity = "&apos;";
                break;
            default:
                if (c >= 32) continue;
                std::snprintf(control, sizeof control, "&#x%02X;", c);
                entity = control;
        }
        out.Put(run, static_cast<std::size_t>(p - run));
        out.Put(entity);
        run = p + 1;
    }
    out.Put(run, static_cast<std::size_t>(end - run));
}

// The node's type decides, read from the node itself: the writer runs for
// every node of every message sent.
void WriteCompact(const TiXmlNode* node, ChainWriter& out) {
    switch (node->Type()) {
        case TiXmlNode::TINYXML_DECLARATION: {
            std::string text;
            static_cast<const TiXmlDeclaration*>(node)->Print(nullptr, 0, &text);
            out.Put(text);
            return;
        }
        case TiXmlNode::TINYXML_ELEMENT: {
            const std::string& name = node->ValueStr();
            out.Put("<");
            out.Put(name);
            const TiXmlNode* child = node->FirstChild();
            if (child == nullptr) {
                out.Put("/>");
                return;
            }
            out.Put(">");
            for (; child != nullptr; child = child->NextSibling()) {
                WriteCompact(child, out);
            }
            out.Put("</");
            out.Put(name);
            out.Put(">");
            return;
        }
        case TiXmlNode::TINYXML_TEXT:
            if (static_cast<const TiXmlText*>(node)->CDATA()) {
                out.Put("<![CDATA[");
                out.Put(node->ValueStr());
                out.Put("]]>");
            } else {
                PutEscaped(node->ValueStr(), out);
            }
            return;
        default:
            out.Fail();
    }
}

} // namespace

bool XmlDocToDataBlock(const TiXmlDocument& doc, QDDataBlock* first) {
    if (first == nullptr) return false;
    ChainWriter out(first);
    for (const TiXmlNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
        WriteCompact(node, out);
    }
    return out.Flush();
}

bool XmlDocToBuffer(const TiXmlDocument& doc, char* out, uint32_t capacity, uint32_t* outLen) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    const std::size_t length = printer.Size();
    if (outLen != nullptr) *outLen = static_cast<uint32_t>(length);
    if (out == nullptr || length >= QDDataBlock::kBodyPerBlock || length > capacity) return false;
    std::memcpy(out, printer.CStr(), length);
    return true;
}

// ---- Shared builders and parsers ------------------------------------------------

int XmlFromToHeaderToDoc(const MsgHeaderExRecord* header, TiXmlDocument& doc) {
    return header != nullptr && XmlStartBody(doc, *header) != nullptr ? 0 : -1;
}

int XmlShortRetRspToDoc(const MsgHeaderRecord* header, const MsgRetRecord* ret, TiXmlDocument& doc) {
    if (header == nullptr || ret == nullptr) return -1;
    TiXmlElement* root = XmlStartBody(doc, *header);
    return root != nullptr ? XmlBuildRetContent(root, ret) : -1;
}

int XmlFromToRetRspToDoc(const MsgHeaderExRecord* header, const MsgRetRecord* ret, TiXmlDocument& doc) {
    if (ret == nullptr || XmlFromToHeaderToDoc(header, doc) != 0) return -1;
    return XmlBuildRetContent(doc.FirstChildElement("qd_msg"), ret);
}

namespace {

int Print(const TiXmlDocument& doc, char* out, uint32_t capacity, uint32_t* outLen) {
    return XmlDocToBuffer(doc, out, capacity, outLen) ? 0 : -1;
}

} // namespace

int XmlShortRetRspToBuffer(const MsgHeaderRecord* header, const MsgRetRecord* ret, char* out, uint32_t capacity,
                           uint32_t* outLen) {
    TiXmlDocument doc;
    if (XmlShortRetRspToDoc(header, ret, doc) != 0) return -1;
    return Print(doc, out, capacity, outLen);
}

int XmlFromToHeaderToBuffer(const MsgHeaderExRecord* header, char* out, uint32_t capacity, uint32_t* outLen) {
    TiXmlDocument doc;
    if (XmlFromToHeaderToDoc(header, doc) != 0) return -1;
    return Print(doc, out, capacity, outLen);
}

int XmlFromToRetRspToBuffer(const MsgHeaderExRecord* header, const MsgRetRecord* ret, char* out, uint32_t capacity,
                            uint32_t* outLen) {
    TiXmlDocument doc;
    if (XmlFromToRetRspToDoc(header, ret, doc) != 0) return -1;
    return Print(doc, out, capacity, outLen);
}

int XmlFromToDelLeaveMsgToBuffer(const MsgHeaderExRecord* header, int32_t delLeaveMsg, char* out, uint32_t capacity,
                                 uint32_t* outLen) {
    TiXmlDocument doc;
    if (XmlFromToHeaderToDoc(header, doc) != 0) return -1;
    if (delLeaveMsg >= 0) {
        auto content = std::make_unique<TiXmlElement>("content");
        if (XmlAddSignedChild(content.get(), "del-leave-msg", delLeaveMsg) != 0) return -1;
        if (XmlAttach(doc.FirstChildElement("qd_msg"), std::move(content)) != 0) return -1;
    }
    return Print(doc, out, capacity, outLen);
}

ParseResult XmlFromToHeaderFromText(const char* text, std::size_t length, MsgHeaderExRecord* rec) {
    return XmlFromToRetRspFromText(text, length, rec, nullptr);
}

ParseResult XmlFromToRetRspFromText(const char* text, std::size_t length, MsgHeaderExRecord* rec,
                                    int32_t* delLeaveMsg) {
    if (rec == nullptr) return ParseResult::kFailed;
    TiXmlDocument doc;
    BodyParts parts;
    ParseResult parsed = XmlParseFramedBody(text, length, kQdRules, doc, parts, rec);
    if (parsed != ParseResult::kOk) return parsed;
    if (delLeaveMsg != nullptr) ReadSigned(parts.content, "del-leave-msg", delLeaveMsg);
    return ParseResult::kOk;
}

} // namespace qds::msg
