// Message bodies described as data. A field list names each element and
// the record member it carries; the same list builds the element tree and
// reads it back, so the two directions cannot drift apart.
//
//   constexpr auto XmlMgsSceneControlReq = MgsBody(
//       Text("destUserId", &QD_MgsSceneControlReq::destUserId),
//       Text("sceneId", &QD_MgsSceneControlReq::sceneId));
//
// A body that does not fit these few shapes gets a plain function instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>

#include "msg/QDXml.h"

namespace qds::msg::xml {

// When an element is written: only when its text is not empty or its
// number not zero, or always.
enum class Write { kIfSet, kAlways };
constexpr Write kAlways = Write::kAlways;
constexpr Write kIfSet = Write::kIfSet;

namespace detail {

inline int AddNumberText(TiXmlElement* parent, const char* name, long long value) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", value);
    return XmlAddTextChild(parent, name, digits, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Element trees are built off to the side and attached when complete.
inline int Attach(TiXmlElement* parent, std::unique_ptr<TiXmlElement> element) {
    if (parent->LinkEndChild(element.get()) == nullptr) return -1;
    (void)element.release(); // the parent owns it now
    return 0;
}

} // namespace detail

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
};

template <class Rec, std::size_t N>
constexpr TextField<Rec, N> Text(const char* name, char (Rec::*member)[N], Write write = kIfSet) {
    return {name, member, write};
}

// An integer member, written in decimal: signed members as "%d", unsigned
// 32-bit members as "%u" (and read back as written). Narrow members keep
// the low bits of what is read.
template <class Rec, class T>
struct NumberField {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    using Record = Rec;
    const char* name;
    T Rec::*member;
    Write write;

    int Build(TiXmlElement* parent, const Rec& rec) const {
        T value = rec.*member;
        if (value == 0 && write == kIfSet) return 0;
        return detail::AddNumberText(parent, name, static_cast<long long>(value));
    }
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        const char* text = XmlText(XmlChild(parent, name));
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == 4) {
            uint32_t value = 0;
            if (XmlReadUnsigned(text, &value)) rec.*member = value;
        } else {
            int32_t value = 0;
            if (XmlReadSigned(text, &value)) rec.*member = static_cast<T>(value);
        }
        return true;
    }
};

template <class Rec, class T>
constexpr NumberField<Rec, T> Number(const char* name, T Rec::*member, Write write = kIfSet) {
    return {name, member, write};
}

// A list of fields applied in order to one parent element.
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
};

template <class... F>
constexpr FieldList<F...> Fields(F... f) {
    return {{f...}};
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
        return detail::Attach(parent, std::move(element));
    }
    template <class Rec>
    bool Parse(TiXmlElement* parent, Rec& rec) const {
        TiXmlElement* element = XmlChild(parent, name);
        return element == nullptr || children.Parse(element, rec);
    }
};

template <class... F>
constexpr GroupField<F...> Group(const char* name, Write write, F... children) {
    return {name, write, Fields(children...)};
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

    int Build(TiXmlElement* parent, const Rec& rec) const {
        int32_t n = rec.*count;
        std::size_t used = n <= 0 ? 0 : (static_cast<std::size_t>(n) < Cap ? static_cast<std::size_t>(n) : Cap);
        for (std::size_t i = 0; i < used; ++i) {
            auto element = std::make_unique<TiXmlElement>(entryName);
            if (fields.Build(element.get(), (rec.*entries)[i]) != 0) return -1;
            if (detail::Attach(parent, std::move(element)) != 0) return -1;
        }
        return 0;
    }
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
};

template <class Rec, class Entry, std::size_t Cap, class... F>
constexpr ArrayListField<Rec, Entry, Cap, F...> ArrayList(const char* entryName, int32_t Rec::*count,
                                                          Entry (Rec::*entries)[Cap], Strangers strangers,
                                                          F... fields) {
    return {entryName, count, entries, strangers, Fields(fields...)};
}

// ---- Whole bodies ----------------------------------------------------------------

// The body of a management-server message: declaration, "qd_msg", the
// short header and "content" holding the fields. Read back from a root of
// any name, which must have "header" and "content".
template <class Rec, class... F>
struct MgsBodyOf {
    FieldList<F...> content;

    int ToDoc(const MsgHeaderRecord& header, const Rec& rec, TiXmlDocument& doc) const {
        TiXmlElement* root = XmlStartDocument(doc);
        if (root == nullptr || XmlBuildHeader(&header, root) != 0) return -1;
        auto element = std::make_unique<TiXmlElement>("content");
        if (content.Build(element.get(), rec) != 0) return -1;
        return detail::Attach(root, std::move(element));
    }
    ParseResult FromText(const char* text, std::size_t length, Rec& rec) const {
        TiXmlDocument doc;
        ParseResult parsed = XmlParseBody(text, length, doc);
        if (parsed != ParseResult::kOk) return parsed;
        TiXmlElement* root = XmlRoot(doc, nullptr);
        if (root == nullptr || XmlChild(root, "header") == nullptr) return ParseResult::kFailed;
        TiXmlElement* element = XmlChild(root, "content");
        if (element == nullptr) return ParseResult::kFailed;
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class F0, class... F>
constexpr MgsBodyOf<typename F0::Record, F0, F...> MgsBody(F0 first, F... rest) {
    return {Fields(first, rest...)};
}

// The body of the device messages: "qd_msg" with the short header, then
// "content" holding the fields, written even when it stays empty. Read back
// only from a root named "qd_msg"; a missing "header" or "content" leaves
// the fields as they were.
template <class Rec, class... F>
struct QdBodyOf {
    FieldList<F...> content;

    int ToDoc(const MsgHeaderRecord& header, const Rec& rec, TiXmlDocument& doc) const {
        TiXmlElement* root = XmlStartDocument(doc);
        if (root == nullptr || XmlBuildHeader(&header, root) != 0) return -1;
        auto element = std::make_unique<TiXmlElement>("content");
        if (content.Build(element.get(), rec) != 0) return -1;
        return detail::Attach(root, std::move(element));
    }
    ParseResult FromText(const char* text, std::size_t length, Rec& rec) const {
        TiXmlDocument doc;
        ParseResult parsed = XmlParseBody(text, length, doc);
        if (parsed != ParseResult::kOk) return parsed;
        TiXmlElement* root = XmlRoot(doc);
        if (root == nullptr) return ParseResult::kFailed;
        TiXmlElement* element = XmlChild(root, "content");
        if (element == nullptr) return ParseResult::kOk;
        return content.Parse(element, rec) ? ParseResult::kOk : ParseResult::kDamaged;
    }
};

template <class F0, class... F>
constexpr QdBodyOf<typename F0::Record, F0, F...> QdBody(F0 first, F... rest) {
    return {Fields(first, rest...)};
}

// What the flat form of a class writes in its header: its method, and as
// action the name of the message code in one of the name tables (none when
// null or when the table has no name for the code).
struct FlatTexts {
    const char* method;
    int (*name)(uint32_t code, char* out, std::size_t size);
};

} // namespace qds::msg::xml
