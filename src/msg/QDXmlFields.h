// Message bodies described as data. A field list names each element and
// the record member it carries; the same list builds the element tree and
// reads it back, so the two directions cannot drift apart.
//
//   constexpr auto XmlMgsSceneControlReq = MgsBody(
//       Text("destUserId", &QD_MgsSceneControlReq::destUserId),
//       Text("sceneId", &QD_MgsSceneControlReq::sceneId));
//
// A body that does not fit these few shapes gets a plain function instead.
//
// Every field also describes its element (name, form, limit, when it is
// written) to a FieldVisitor: the wire reference is printed from these
// descriptions, so it says what the lists do.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/QDBase64.h"
#include "msg/QDXml.h"

namespace qds::msg::xml {

// When an element is written: only when its text is not empty or its
// number not zero, or always.
enum class Write { kIfSet, kAlways };
constexpr Write kAlways = Write::kAlways;
constexpr Write kIfSet = Write::kIfSet;

// ---- Descriptions ---------------------------------------------------------------

// The form of an element's text.
enum class Form : uint8_t {
    kText,     // characters
    kSigned,   // a decimal number, written as "%d" writes it
    kUnsigned, // a decimal number, written as "%u" writes it
    kBase64,   // bytes as base64 text
    kElement,  // children only
    kList,     // one element of this name per entry, children only
};

// One element as a field describes it.
struct ElementInfo {
    const char* name;
    Form form;
    std::size_t limit = 0;         // text: characters; base64: bytes; number: bits of the member; list: entries
    bool signedMember = true;      // number: the member's own type
    const char* when = "always";   // when it is written
    const char* reading = nullptr; // a rule of reading a peer must know
};

// Receives the descriptions of a field list, in wire order. An element with
// children comes as Enter, its children, Leave; fields written only under a
// condition come between BeginCondition and EndCondition.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void Leaf(const ElementInfo& element) = 0;
    virtual void Enter(const ElementInfo& element) = 0;
    virtual void Leave() = 0;
    virtual void BeginCondition(const char* when) = 0;
    virtual void EndCondition() = 0;
};

constexpr const char* TextWhen(Write write) {
    return write == kAlways ? "always, also when empty" : "when not empty";
}
constexpr const char* NumberWhen(Write write) {
    return write == kAlways ? "always, also 0" : "when not 0";
}
constexpr const char* GroupWhen(Write write) {
    return write == kAlways ? "always, also without children" : "when it has a child";
}

// A text member char[N]: at most N - 1 characters travel, whether or not
// the member holds a NUL.
template <class Rec, std::size_t N>
struct TextField {
    using Record = Rec;
    const char* name;
    char (Rec::*member)[N];
    Write write;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        const char* text = rec.*member;
        std::size_t n = strnlen(text, N - 1);
        if (n == 0 && write == kIfSet) return 0;
        return XmlAddTextChild(parent, name, text, n);
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        XmlGetChildText(parent, name, rec.*member, N);
        return true;
    }
    void Describe(FieldVisitor& v) const { v.Leaf({name, Form::kText, N - 1, true, TextWhen(write)}); }
};

template <class Rec, std::size_t N>
constexpr TextField<Rec, N> Text(const char* name, char (Rec::*member)[N], Write write = kIfSet) {
    return {name, member, write};
}

// How a number is spelled on the wire. Peers write nearly every number
// signed, as "%d" does, whatever the member's type: an unsigned 32-bit
// member goes out as its signed value (4294967295 as "-1") and is read the
// same way, a text beyond the signed range taking the nearest limit and the
// member the bits of that. A few, times and versions, are written unsigned
// and read back as written.
enum class Digits { kSigned, kUnsigned };

// An integer member in decimal, as Digits says. Narrow members keep the low
// bits of what is read.
template <class Rec, class T>
struct NumberField {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    using Record = Rec;
    const char* name;
    T Rec::*member;
    Write write;
    Digits digits;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        T value = rec.*member;
        if (value == 0 && write == kIfSet) return 0;
        if (digits == Digits::kUnsigned) return XmlAddUnsignedChild(parent, name, static_cast<uint32_t>(value));
        return XmlAddSignedChild(parent, name, static_cast<int32_t>(value));
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        const char* text = XmlText(XmlChild(parent, name));
        if (digits == Digits::kUnsigned) {
            uint32_t value = 0;
            if (XmlReadUnsigned(text, &value)) rec.*member = static_cast<T>(value);
        } else {
            int32_t value = 0;
            if (XmlReadSigned(text, &value)) rec.*member = static_cast<T>(value);
        }
        return true;
    }
    void Describe(FieldVisitor& v) const {
        v.Leaf({name, digits == Digits::kUnsigned ? Form::kUnsigned : Form::kSigned, sizeof(T) * CHAR_BIT,
                std::is_signed_v<T>, NumberWhen(write)});
    }
};

// A number peers write signed ("%d").
template <class Rec, class T>
constexpr NumberField<Rec, T> Number(const char* name, T Rec::*member, Write write = kIfSet) {
    return {name, member, write, Digits::kSigned};
}

// A number peers write unsigned ("%u"): an unsigned 32-bit member.
template <class Rec>
constexpr NumberField<Rec, uint32_t> Unsigned(const char* name, uint32_t Rec::*member, Write write = kIfSet) {
    return {name, member, write, Digits::kUnsigned};
}

// A list of fields applied in order to one parent element; a list may
// itself stand as a field of another (an answer repeating its query's).
template <class... F>
struct FieldList {
    std::tuple<F...> fields;

    template <class Rec>
    int Build(TiXmlElement* parent, const Rec& rec) const {
        return std::apply([&](const auto&... f) { return ((f.Build(parent, rec) != 0) || ...) ? -1 : 0; }, fields);
    }
    template <class Rec>
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        // Every field is read, also after one that found damage.
        bool ok = true;
        std::apply([&](const auto&... f) { ((ok = f.Parse(parent, rec) && ok), ...); }, fields);
        return ok;
    }
    void Describe(FieldVisitor& v) const {
        std::apply([&](const auto&... f) { (f.Describe(v), ...); }, fields);
    }
};

template <class... F>
constexpr FieldList<F...> Fields(F... f) {
    return {{f...}};
}

// How a list reads that takes, from its first entry on, every element of
// its parent as an entry.
inline constexpr const char* kTakeAllReading =
    "from the first entry on, every following element is read as an entry, whatever its name";

// A list as peers see it: one element entryName per entry, at most
// capacity of them, described by fields.
template <class... F>
void DescribeList(FieldVisitor& v, const char* entryName, std::size_t capacity, const char* when,
                  const FieldList<F...>& fields, const char* reading = nullptr) {
    v.Enter({entryName, Form::kList, capacity, true, when, reading});
    fields.Describe(v);
    v.Leave();
}

// An element holding fields of the same record ("device-info" holding
// "firmware-vesion"). Written when it has a child, or always.
template <class... F>
struct GroupField {
    const char* name;
    Write write;
    FieldList<F...> children;

    template <class Rec>
    int Build(TiXmlElement* parent, const Rec& rec) const {
        auto element = std::make_unique<TiXmlElement>(name);
        if (children.Build(element.get(), rec) != 0) return -1;
        if (element->FirstChild() == nullptr && write == kIfSet) return 0;
        return XmlAttach(parent, std::move(element));
    }
    template <class Rec>
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        TiXmlElement* element = XmlChild(parent, name);
        return element == nullptr || children.Parse(element, rec);
    }
    void Describe(FieldVisitor& v) const {
        v.Enter({name, Form::kElement, 0, true, GroupWhen(write)});
        children.Describe(v);
        v.Leave();
    }
};

template <class... F>
constexpr GroupField<F...> Group(const char* name, Write write, F... children) {
    return {name, write, Fields(children...)};
}
template <class... F>
constexpr GroupField<F...> GroupOf(const char* name, Write write, FieldList<F...> children) {
    return {name, write, children};
}

// The fields of a member record, applied to the same parent as the fields
// around them: peers see the member's elements among the record's own (the
// agent of a notification beside its state, the report of a weather
// answer).
template <class Rec, class Sub, class... F>
struct MemberField {
    using Record = Rec;
    Sub Rec::*member;
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const { return fields.Build(parent, rec.*member); }
    bool Parse(TiXmlElement* parent, Rec& rec) const { return fields.Parse(parent, rec.*member); }
    void Describe(FieldVisitor& v) const { fields.Describe(v); }
};

template <class Rec, class Sub, class... F>
constexpr MemberField<Rec, Sub, F...> Member(Sub Rec::*member, FieldList<F...> fields) {
    return {member, fields};
}

// An element holding the fields of a member record: peers see one element
// of that name ("qds-info" holding a grant's QDS entry, "msg-info" the call
// limits of a ringing answer), written when it has a child, or always. When
// it is absent on reading the member is left as it was.
template <class Rec, class Sub, class... F>
struct MemberGroupField {
    using Record = Rec;
    const char* name;
    Write write;
    Sub Rec::*member;
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        auto element = std::make_unique<TiXmlElement>(name);
        if (fields.Build(element.get(), rec.*member) != 0) return -1;
        if (element->FirstChild() == nullptr && write == kIfSet) return 0;
        return XmlAttach(parent, std::move(element));
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        TiXmlElement* element = XmlChild(parent, name);
        return element == nullptr || fields.Parse(element, rec.*member);
    }
    void Describe(FieldVisitor& v) const {
        v.Enter({name, Form::kElement, 0, true, GroupWhen(write)});
        fields.Describe(v);
        v.Leave();
    }
};

template <class Rec, class Sub, class... F>
constexpr MemberGroupField<Rec, Sub, F...> MemberGroup(const char* name, Write write, Sub Rec::*member,
                                                       FieldList<F...> fields) {
    return {name, write, member, fields};
}

// How a received list treats an element of another name among its entries.
enum class Strangers {
    kSkip, // only elements of the entry's name are entries
    kTake, // from the first entry on, every element is one
};

// A list held as a count and a fixed array of entries. The encoder writes
// at most the capacity, and none for a count of 0 or less; the decoder
// reads at most the capacity and sets the count to what it read.
template <class Rec, class Entry, std::size_t Cap, class... F>
struct ArrayListField {
    using Record = Rec;
    const char* entryName;
    int32_t Rec::*count;
    Entry (Rec::*entries)[Cap];
    Strangers strangers;
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const;
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        std::size_t n = 0;
        TiXmlElement* element = XmlChild(parent, entryName);
        for (; element != nullptr && n < Cap; element = element->NextSiblingElement()) {
            if (strangers == Strangers::kSkip && element->ValueStr() != entryName) continue;
            if (!fields.Parse(element, (rec.*entries)[n])) return false;
            ++n;
        }
        rec.*count = static_cast<int32_t>(n);
        return true;
    }
    void Describe(FieldVisitor& v) const {
        DescribeList(v, entryName, Cap, "one per entry; none for a count of 0 or less", fields,
                     strangers == Strangers::kTake ? kTakeAllReading : nullptr);
    }
};

template <class Rec, class Entry, std::size_t Cap, class... F>
constexpr ArrayListField<Rec, Entry, Cap, F...> ArrayList(const char* entryName, int32_t Rec::*count,
                                                          Entry (Rec::*entries)[Cap], Strangers strangers,
                                                          F... fields) {
    return {entryName, count, entries, strangers, Fields(fields...)};
}

// ---- Lists built by hand -----------------------------------------------------------
//
// For the bodies whose lists follow a count of their own (in a std::vector,
// or the used part of an array as a std::span).

// Peers see one element named name per entry, in order, described by
// fields, written even when none of its fields is.
template <class Entries, class... F>
int BuildEntries(TiXmlElement* parent, const char* name, const FieldList<F...>& fields, const Entries& entries) {
    for (const auto& entry : entries) {
        auto element = std::make_unique<TiXmlElement>(name);
        if (fields.Build(element.get(), entry) != 0) return -1;
        if (XmlAttach(parent, std::move(element)) != 0) return -1;
    }
    return 0;
}

// Fills entries, already sized to the count that the body announced, from
// the children of parent named name in document order; children of other
// names are skipped and so are elements beyond the size. Gives the number
// of entries filled; the others stay as they were.
template <class Entries, class... F>
std::size_t ParseEntries(TiXmlElement* parent, const char* name, const FieldList<F...>& fields, Entries&& entries) {
    std::size_t n = 0;
    for (TiXmlElement* e = XmlChild(parent, name); e != nullptr && n < entries.size();
         e = e->NextSiblingElement(name)) {
        fields.Parse(e, entries[n++]);
    }
    return n;
}

// A count of entries that a peer announces. Every entry takes more than a
// byte of the body, so a count above the body's length is a lie, refused
// before anything is allocated.
inline bool EntryCountFitsBody(int32_t count, std::size_t length) {
    return count <= 0 || static_cast<std::size_t>(count) <= length;
}

template <class Rec, class Entry, std::size_t Cap, class... F>
int ArrayListField<Rec, Entry, Cap, F...>::Build(TiXmlElement* parent, const Rec& rec) const {
    int32_t n = rec.*count;
    std::size_t used = n <= 0 ? 0 : (static_cast<std::size_t>(n) < Cap ? static_cast<std::size_t>(n) : Cap);
    return BuildEntries(parent, entryName, fields, std::span<const Entry>(rec.*entries, used));
}

// ---- Raw bytes -----------------------------------------------------------------------

// The base64 text of n bytes.
inline std::string Base64Text(const uint8_t* bytes, uint32_t n) {
    std::string text(Base64EncodedSize(n), '\0');
    Base64Encode(bytes, n, text.data());
    text.pop_back(); // the terminator
    return text;
}

// The bytes of a base64 text (into a std::vector<uint8_t> or a
// std::string), decoded up to its first character outside the alphabet.
template <class Bytes>
void Base64Bytes(const char* text, Bytes& out) {
    out.resize(Base64DecodedCapacity(text));
    uint32_t n = 0;
    Base64Decode(text, reinterpret_cast<uint8_t*>(out.data()), &n);
    out.resize(n);
}

// Raw bytes held as an array and their length, base64 on the wire. Always
// written, an empty text for no bytes; at most N bytes are read whatever
// the length says. A received element sets the length to what it carried,
// an absent one to 0; one carrying more than N bytes fails the decode, so
// that a relay never passes on cut data.
template <class Rec, std::size_t N>
struct BlobField {
    using Record = Rec;
    const char* name;
    uint8_t (Rec::*bytes)[N];
    uint32_t Rec::*length;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        const std::string text = Base64Text(rec.*bytes, rec.*length < N ? rec.*length : static_cast<uint32_t>(N));
        return XmlAddTextChild(parent, name, text.data(), text.size());
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        const char* text = XmlText(XmlChild(parent, name));
        rec.*length = 0;
        if (text == nullptr) return true;
        std::vector<uint8_t> decoded;
        Base64Bytes(text, decoded);
        if (decoded.size() > N) return false;
        std::memcpy(rec.*bytes, decoded.data(), decoded.size());
        rec.*length = static_cast<uint32_t>(decoded.size());
        return true;
    }
    void Describe(FieldVisitor& v) const {
        v.Leaf({name, Form::kBase64, N, true, "always, empty for no bytes",
                "more bytes than the limit make the body damaged"});
    }
};

template <class Rec, std::size_t N>
constexpr BlobField<Rec, N> Blob(const char* name, uint8_t (Rec::*bytes)[N], uint32_t Rec::*length) {
    return {name, bytes, length};
}

// Raw bytes held in a std::vector<uint8_t>, base64 on the wire, written
// only when there are some (and fewer than 2^31, the most a peer's signed
// length can say). A received element gives its bytes up to the first
// character outside the alphabet; an absent one leaves them as they were.
template <class Rec>
struct BytesField {
    using Record = Rec;
    const char* name;
    std::vector<uint8_t> Rec::*bytes;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        const std::vector<uint8_t>& data = rec.*bytes;
        if (data.empty() || data.size() > INT32_MAX) return 0;
        const std::string text = Base64Text(data.data(), static_cast<uint32_t>(data.size()));
        return XmlAddTextChild(parent, name, text.data(), text.size());
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        const char* text = XmlText(XmlChild(parent, name));
        if (text != nullptr) Base64Bytes(text, rec.*bytes);
        return true;
    }
    void Describe(FieldVisitor& v) const { v.Leaf({name, Form::kBase64, 0, true, "when there are bytes"}); }
};

template <class Rec>
constexpr BytesField<Rec> Bytes(const char* name, std::vector<uint8_t> Rec::*bytes) {
    return {name, bytes};
}

// The children of an audio media element, in wire order, each written when
// set; a video element adds two. Numbers travel signed, as devices write
// them.
inline constexpr auto kAudioMediaFields =
    Fields(Number("media-trans-protocol", &AudioMediaDesc::transProtocol),
           Number("encoding", &AudioMediaDesc::encoding), Text("ip-address", &AudioMediaDesc::ipAddress),
           Number("port", &AudioMediaDesc::port), Number("bitrate", &AudioMediaDesc::bitrate));
inline constexpr auto kVideoMediaFields =
    Fields(Number("media-trans-protocol", &VideoMediaDesc::transProtocol),
           Number("encoding", &VideoMediaDesc::encoding), Text("ip-address", &VideoMediaDesc::ipAddress),
           Number("port", &VideoMediaDesc::port), Number("bitrate", &VideoMediaDesc::bitrate),
           Number("frame-rate", &VideoMediaDesc::frameRate), Number("media-format", &VideoMediaDesc::mediaFormat));

// An audio or video media element, named by the caller: written only when
// one of its values is set, read by name in any order. The codec's media
// functions (XmlBuildAudioMedia and the others) apply the field lists above.
template <class Rec, class Desc>
struct MediaField {
    static_assert(std::is_same_v<Desc, AudioMediaDesc> || std::is_same_v<Desc, VideoMediaDesc>);
    static constexpr bool kAudio = std::is_same_v<Desc, AudioMediaDesc>;
    using Record = Rec;
    const char* name;
    Desc Rec::*member;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        if constexpr (kAudio) {
            return XmlBuildAudioMedia(name, &(rec.*member), parent);
        } else {
            return XmlBuildVideoMedia(name, &(rec.*member), parent);
        }
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        if constexpr (kAudio) {
            XmlParseAudioMedia(name, parent, &(rec.*member));
        } else {
            XmlParseVideoMedia(name, parent, &(rec.*member));
        }
        return true;
    }
    void Describe(FieldVisitor& v) const {
        if constexpr (kAudio) {
            GroupOf(name, kIfSet, kAudioMediaFields).Describe(v);
        } else {
            GroupOf(name, kIfSet, kVideoMediaFields).Describe(v);
        }
    }
};

template <class Rec, class Desc>
constexpr MediaField<Rec, Desc> Media(const char* name, Desc Rec::*member) {
    return {name, member};
}

// Fields that travel only while a result member is 0: peers see them in an
// answer that reports success only. A result read from the body before them
// gates them on receipt as well, so an answer that reports a failure never
// fills them.
template <class Rec, class... F>
struct WhenZeroField {
    using Record = Rec;
    int32_t Rec::*result;
    FieldList<F...> fields;

    int Build(TiXmlElement* parent, const Rec& rec) const { return rec.*result != 0 ? 0 : fields.Build(parent, rec); }
    bool Parse(TiXmlElement* parent, Rec& rec) const { return rec.*result != 0 || fields.Parse(parent, rec); }
    void Describe(FieldVisitor& v) const {
        v.BeginCondition("only in an answer that reports success (result 0)");
        fields.Describe(v);
        v.EndCondition();
    }
};

template <class Rec, class... F>
constexpr WhenZeroField<Rec, F...> WhenZero(int32_t Rec::*result, F... fields) {
    return {result, Fields(fields...)};
}

// The ret content of an answer: its two children when set, as
// XmlBuildRetContent writes them, or both always, as some answers do.
inline constexpr auto kRetFields =
    Fields(Number("ret-code", &MsgRetRecord::retCode), Text("ret-description", &MsgRetRecord::retDescription));
inline constexpr auto kRetFieldsAlways = Fields(Number("ret-code", &MsgRetRecord::retCode, kAlways),
                                                Text("ret-description", &MsgRetRecord::retDescription, kAlways));

// ---- Whole bodies ----------------------------------------------------------------

// A whole body: declaration, "qd_msg", the header element (Header is
// MsgHeaderRecord for the short header, MsgHeaderExRecord for the long one
// with the two parties), then "content" holding the fields, written even
// when it stays empty. Peers' bodies are read under rules (see BodyRules):
// a part the rules let be missing leaves the record as it was, and a field
// that finds damage makes the body damaged. The long form also hands back
// the header with its parties.
template <class Header, class Rec, class... F>
struct BodyOf {
    BodyRules rules;
    FieldList<F...> content;

    int ToDoc(const Header& header, const Rec& rec, TiXmlDocument& doc) const {
        TiXmlElement* root = XmlStartBody(doc, header);
        if (root == nullptr) return -1;
        auto element = std::make_unique<TiXmlElement>("content");
        if (content.Build(element.get(), rec) != 0) return -1;
        return XmlAttach(root, std::move(element));
    }
    ParseResult FromText(const char* text, std::size_t length, Rec& rec) const {
        static_assert(std::is_same_v<Header, MsgHeaderRecord>, "a long-header body hands back its header");
        TiXmlDocument doc;
        BodyParts parts;
        ParseResult parsed = XmlParseFramedBody(text, length, rules, doc, parts);
        return parsed == ParseResult::kOk ? ReadContent(parts.content, rec) : parsed;
    }
    ParseResult FromText(const char* text, std::size_t length, MsgHeaderExRecord& header, Rec& rec) const {
        static_assert(std::is_same_v<Header, MsgHeaderExRecord>, "a short-header body has no parties to hand back");
        TiXmlDocument doc;
        BodyParts parts;
        ParseResult parsed = XmlParseFramedBody(text, length, rules, doc, parts, &header);
        if (parsed != ParseResult::kOk) return parsed;
        return ReadContent(parts.content, rec);
    }
    // The content's elements, for the wire reference.
    void Describe(FieldVisitor& v) const { content.Describe(v); }
    static constexpr bool kLongHeader = std::is_same_v<Header, MsgHeaderExRecord>;

    // The fields from a received "content"; nothing found for none.
    ParseResult ReadContent(TiXmlElement* element, Rec& rec) const {
        if (element == nullptr) return ParseResult::kOk;
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

namespace detail {

// The record of a body: the one named, or else that of its first field
// (named where the first field is a group, which has none).
template <class Rec, class... F>
struct BodyRecord {
    using type = Rec;
};
template <class F0, class... F>
struct BodyRecord<void, F0, F...> {
    using type = typename F0::Record;
};

template <class Header, class Rec, class... F>
using BodyFor = BodyOf<Header, typename BodyRecord<Rec, F...>::type, F...>;

} // namespace detail

// Short header, management-server rules.
template <class Rec = void, class... F>
constexpr detail::BodyFor<MsgHeaderRecord, Rec, F...> MgsBody(F... fields) {
    return {kMgsRules, Fields(fields...)};
}

// Short header, device rules.
template <class Rec = void, class... F>
constexpr detail::BodyFor<MsgHeaderRecord, Rec, F...> QdBody(F... fields) {
    return {kQdRules, Fields(fields...)};
}

// Short header, device-query rules.
template <class Rec = void, class... F>
constexpr detail::BodyFor<MsgHeaderRecord, Rec, F...> HeaderedBody(F... fields) {
    return {kHeaderedRules, Fields(fields...)};
}

// Long header, the strict rules of the management server: the relayed
// notices and configurations.
template <class Rec = void, class... F>
constexpr detail::BodyFor<MsgHeaderExRecord, Rec, F...> FromToBody(F... fields) {
    return {kMgsRules, Fields(fields...)};
}

// Long header, device rules.
template <class Rec = void, class... F>
constexpr detail::BodyFor<MsgHeaderExRecord, Rec, F...> QdFromToBody(F... fields) {
    return {kQdRules, Fields(fields...)};
}

// What the flat form of a class writes in its header: its method, and as
// action the name of the message code in one of the name tables (none when
// null or when the table has no name for the code).
struct FlatTexts {
    const char* method;
    int (*name)(uint32_t code, char* out, std::size_t size);
};

// The flat texts of a class that has the block form only: its two flat
// operations stay NotSupported.
inline constexpr FlatTexts kBlockOnly{nullptr, nullptr};

// One row of a family's name table: the action of one message code.
struct FlatNameRow {
    uint32_t code;
    const char* name;
};

namespace detail {

inline void CopyName(const char* name, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    std::size_t n = strnlen(name, size - 1);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

} // namespace detail

// Writes the name that the table gives code into out (at most size - 1
// characters); otherwise out is left as it was. Always 0, as the name
// functions of FlatTexts are.
template <std::size_t Rows>
int FlatNameFromTable(const FlatNameRow (&table)[Rows], uint32_t code, char* out, std::size_t size) {
    for (const FlatNameRow& row : table) {
        if (row.code != code) continue;
        detail::CopyName(row.name, out, size);
        break;
    }
    return 0;
}

// A name function for FlatTexts that gives the action Name whatever the
// code, for the classes whose peers expect one spelling in every direction.
template <const char* Name>
int FixedName(uint32_t, char* out, std::size_t size) {
    detail::CopyName(Name, out, size);
    return 0;
}

} // namespace qds::msg::xml
