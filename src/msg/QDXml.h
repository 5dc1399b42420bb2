// The XML body codec: the records that carry the header element and the
// shared content pieces, the primitives every message builds and reads its
// content with, the two writers, and the one function through which every
// received body is parsed. No I/O, no log.
#pragma once

#include <tinyxml.h>

#include "base/QDText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

struct QDDataBlock;

namespace qds::msg {

struct MsgHeaderRecord {
    char method[32];
    char action[64];
    uint32_t callId[2]; // word 0, word 1; written word 1 first
    uint32_t cseq;
};

#pragma pack(push, 1)
// A party of a long-header message; message objects hold from and to back
// to back, so the layout is fixed (69 bytes).
struct QDAgentRecord {
    uint8_t endType; // a role byte
    char displayName[16];
    char deviceId[20];
    char host[32];
};
#pragma pack(pop)
static_assert(sizeof(QDAgentRecord) == 69);

struct MsgHeaderExRecord : MsgHeaderRecord {
    QDAgentRecord from;
    QDAgentRecord to;
};

struct MsgRetRecord {
    uint16_t retCode;
    char retDescription[36];
};

struct AudioMediaDesc {
    uint32_t encoding;
    uint32_t bitrate;
    uint32_t transProtocol;
    char ipAddress[32];
    uint16_t port;
};

struct VideoMediaDesc {
    uint32_t encoding;
    uint32_t mediaFormat;
    uint32_t bitrate;
    uint32_t frameRate;
    uint32_t transProtocol;
    char ipAddress[32];
    uint16_t port;
};

struct CallLimits {
    uint32_t maxRingTime;
    uint32_t maxLeaveTime;
    uint32_t maxTalkTime;
    uint32_t mediaSaveFlag;
};

// How reading a body went. A damaged body is one that is not empty and yet
// not something the parser may take: not well-formed, refused by the guard,
// or holding counts or blobs beyond what it can carry. A missing part is no
// damage.
enum class ParseResult { kOk, kFailed, kDamaged };

inline int32_t ResultCode(ParseResult result) {
    return result == ParseResult::kOk ? 0 : -1;
}

// Every body from the network passes here. text need not be terminated;
// nothing at or past text + length is read. kFailed for an empty body.
ParseResult XmlParseBody(const char* text, std::size_t length, TiXmlDocument& doc);

// ---- Primitives -----------------------------------------------------------

// Appends <name>text</name> (also for an empty text). 0, or -1 when the
// element cannot be attached.
int XmlAddTextChild(TiXmlElement* parent, const char* name, const char* text);
// Appends text cut to at most n characters (a host's field whose NUL may be
// missing is never read past its end).
int XmlAddTextChild(TiXmlElement* parent, const char* name, const char* text, std::size_t n);

// Appends <name>value</name>, the value in decimal. Peers write their
// numbers as signed decimal, unsigned 32-bit members included (4294967295
// goes out as "-1"), and only a few unsigned: times, versions, the header's
// cseq. Each builder says which of the two a number is.
int XmlAddSignedChild(TiXmlElement* parent, const char* name, int32_t value);
int XmlAddUnsignedChild(TiXmlElement* parent, const char* name, uint32_t value);

// Element trees are built off to the side and attached when complete:
// parent then owns element. -1 when it cannot be attached.
int XmlAttach(TiXmlElement* parent, std::unique_ptr<TiXmlElement> element);

using qds::CopyText;

// The first child element of that name, or null.
TiXmlElement* XmlChild(TiXmlElement* parent, const char* name);
// The text of an element: the value of its first child when that is a text.
// Null for an element without text.
const char* XmlText(const TiXmlElement* element);

// Copies the text of the first child named name into out, cut to capacity
// - 1 characters. -1 when parent is null, no child has that name or it has
// no text; out is then unchanged.
int XmlGetChildText(TiXmlElement* parent, const char* name, char* out, uint32_t capacity);

// Reads a decimal number as "%d" does: leading blanks and a sign accepted,
// stopping at the first other character. Beyond the signed 32-bit range
// the nearest limit (2147483647 or -2147483648); an unsigned member keeps
// the bits of what is read. False, value unchanged, when there are no
// digits.
bool XmlReadSigned(const char* text, int32_t* value);
// The same for a number written unsigned: reads back every value a writer
// can give, 0 to 4294967295, and a negative text as its 32-bit pattern.
bool XmlReadUnsigned(const char* text, uint32_t* value);
// The same for the counts of entries and lengths that devices announce:
// any text is a number, one without digits 0 ("none" announces nothing).
// False, value unchanged, only when there is no text.
bool XmlReadCount(const char* text, int32_t* value);

int XmlBuildHeader(const MsgHeaderRecord* header, TiXmlElement* root);
int XmlBuildHeaderEx(const MsgHeaderExRecord* header, TiXmlElement* root);
int XmlParseHeader(TiXmlElement* header, MsgHeaderRecord* rec);
int XmlParseHeaderEx(TiXmlElement* header, MsgHeaderExRecord* rec);
int XmlBuildRetContent(TiXmlElement* root, const MsgRetRecord* ret);
int XmlBuildAudioMedia(const char* name, const AudioMediaDesc* media, TiXmlElement* parent);
int XmlBuildVideoMedia(const char* name, const VideoMediaDesc* media, TiXmlElement* parent);
int XmlParseAudioMedia(const char* name, TiXmlElement* parent, AudioMediaDesc* media);
int XmlParseVideoMedia(const char* name, TiXmlElement* parent, VideoMediaDesc* media);
int XmlParseCallLimits(TiXmlElement* parent, CallLimits* limits);

// ---- Documents ------------------------------------------------------------

// The declaration and the root "qd_msg", which the document owns. Null when
// an element cannot be attached.
TiXmlElement* XmlStartDocument(TiXmlDocument& doc);

// The compact writer: the document after what the chain holds already,
// poured into the chain. False for a node it does not write (comments and
// the like) or when the chain cannot grow; the chain is then to be dropped.
bool XmlDocToDataBlock(const TiXmlDocument& doc, QDDataBlock* first);

// The flat printer. *outLen always gets the printed length; the text is
// copied (without NUL) only when it is shorter than 1368 bytes and at most
// capacity, and the result is then true.
bool XmlDocToBuffer(const TiXmlDocument& doc, char* out, uint32_t capacity, uint32_t* outLen);

// The root of a parsed body: the first top-level element named "qd_msg",
// or, when name is null, the first top-level element whatever its name.
TiXmlElement* XmlRoot(TiXmlDocument& doc, const char* name = "qd_msg");

// How a family frames its bodies on receipt: the name its root must have,
// and whether "header" and "content" must be there. Peers see these rules
// as which bodies a receiver accepts: a body outside them fails (not
// damaged), while a part the rules let be missing reads as nothing found.
struct BodyRules {
    const char* root;     // null: a root of any name
    bool headerRequired;  // a body without "header" fails
    bool contentRequired; // a body without "content" fails
};
// The management-server messages and the strict relayed ones: a root of
// any name with both parts.
inline constexpr BodyRules kMgsRules{nullptr, true, true};
// The device messages: root "qd_msg"; either part may be missing.
inline constexpr BodyRules kQdRules{"qd_msg", false, false};
// The device queries: a root of any name with "header"; "content" may be
// missing.
inline constexpr BodyRules kHeaderedRules{nullptr, true, false};

// The parts of a received body; null where it has none.
struct BodyParts {
    TiXmlElement* header = nullptr;
    TiXmlElement* content = nullptr;
};

// XmlParseBody, then the rules: kFailed when the root or a required part
// is missing. parts point into doc. When fromTo is given, a body that passes
// has its long header read into it, parties included.
ParseResult XmlParseFramedBody(const char* text, std::size_t length, const BodyRules& rules, TiXmlDocument& doc,
                               BodyParts& parts, MsgHeaderExRecord* fromTo = nullptr);

// Declaration, "qd_msg" and the header element, short or long (whose empty
// parties are left out). The root, for the content to follow, or null.
TiXmlElement* XmlStartBody(TiXmlDocument& doc, const MsgHeaderRecord& header);
TiXmlElement* XmlStartBody(TiXmlDocument& doc, const MsgHeaderExRecord& header);

// ---- Shared builders and parsers -------------------------------------------

// Declaration, "qd_msg" and the long header (with empty from and to, the
// short header's children only).
int XmlFromToHeaderToDoc(const MsgHeaderExRecord* header, TiXmlDocument& doc);
// As above, then the ret content.
int XmlFromToRetRspToDoc(const MsgHeaderExRecord* header, const MsgRetRecord* ret, TiXmlDocument& doc);

// Declaration, "qd_msg", the short header and the ret content.
int XmlShortRetRspToDoc(const MsgHeaderRecord* header, const MsgRetRecord* ret, TiXmlDocument& doc);

int XmlShortRetRspToBuffer(const MsgHeaderRecord* header, const MsgRetRecord* ret, char* out, uint32_t capacity,
                           uint32_t* outLen);
int XmlFromToHeaderToBuffer(const MsgHeaderExRecord* header, char* out, uint32_t capacity, uint32_t* outLen);
int XmlFromToRetRspToBuffer(const MsgHeaderExRecord* header, const MsgRetRecord* ret, char* out, uint32_t capacity,
                            uint32_t* outLen);
// Long header, then "content" holding "del-leave-msg" when it is 0 or more.
int XmlFromToDelLeaveMsgToBuffer(const MsgHeaderExRecord* header, int32_t delLeaveMsg, char* out, uint32_t capacity,
                                 uint32_t* outLen);

// Root "qd_msg" required; the header read with its from and to.
ParseResult XmlFromToHeaderFromText(const char* text, std::size_t length, MsgHeaderExRecord* rec);
// The same, and "content"'s "del-leave-msg" when delLeaveMsg is given.
ParseResult XmlFromToRetRspFromText(const char* text, std::size_t length, MsgHeaderExRecord* rec, int32_t* delLeaveMsg);

} // namespace qds::msg
