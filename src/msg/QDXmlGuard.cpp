#include "msg/QDXmlGuard.h"

#include <cstdint>
#include <cstring>

namespace qds::msg {
namespace {

// Only these four: the parser treats each of them as white space in every
// locale. Anything else inside a tag is refused.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Names are kept to ASCII. The parser's names also take any byte from 0x7F
// up, but never ':' first; as no byte allowed after a name is a name byte to
// the parser, both end a name at the same place.
constexpr bool IsNameStart(char c) {
    return IsLetter(c) || c == '_';
}

// Names take most of the scan, so their bytes are looked up in a table.
struct NameChars {
    bool table[256] = {};
    constexpr NameChars() {
        for (int c = 0; c < 256; ++c) {
            const char ch = static_cast<char>(c);
            table[c] = IsNameStart(ch) || IsDigit(ch) || ch == '-' || ch == '.' || ch == ':';
        }
    }
};
constexpr NameChars kNameChars;

bool IsNameChar(char c) {
    return kNameChars.table[static_cast<unsigned char>(c)];
}

// A printable ASCII character other than '<' at top level ends the parse of
// the document. Every other byte is read on, which can only make the check
// stricter than the parser.
bool EndsDocument(char c) {
    return c > ' ' && c < '\x7F' && c != '<';
}

// The parser splits the attributes of a declaration at white space and ends
// it at the first '>', quotes or not, so a declaration's values are kept to
// characters that mean nothing there.
bool IsDeclarationValueChar(char c) {
    return c > ' ' && c < '\x7F' && c != '"' && c != '\'' && c != '<' && c != '>' && c != '&';
}

bool IsValidUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, the usual body, eight bytes at a time.
        if (n - i >= 8) {
            uint64_t eight = 0;
            std::memcpy(&eight, s + i, 8);
            if ((eight & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;  // overlong
            if (lead == 0xED) high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;  // overlong
            if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
        } else {
            return false;
        }
        if (n - i - 1 < extra) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

struct NameSpan {
    std::size_t begin;
    std::size_t length;
};

enum class ValueRule { kElement, kDeclaration };

// Walks the body once, keeping the names of the open elements. Every Scan
// function starts at the construct's first byte and returns false to refuse.
class CQDBodyScanner {
public:
    CQDBodyScanner(const char* text, std::size_t end) : m_text(text), m_end(end) {}

    bool Run() {
        while (m_pos < m_end) {
            const bool scanned = m_depth == 0 ? ScanTopLevel() : ScanContent();
            if (!scanned) return false;
            if (m_stopped) return true;
        }
        return m_depth == 0; // the parser fails on open elements too
    }

private:
    bool At(const char* literal) const {
        const std::size_t n = std::strlen(literal);
        return m_end - m_pos >= n && std::memcmp(m_text + m_pos, literal, n) == 0;
    }

    // "<?xml" in any case, as the parser matches it.
    bool AtDeclaration() const {
        static constexpr char kLower[] = "<?xml";
        if (m_end - m_pos < 5) return false;
        for (std::size_t i = 0; i < 5; ++i) {
            char c = m_text[m_pos + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != kLower[i]) return false;
        }
        return true;
    }

    bool AtNameStart(std::size_t offset) const { return m_end - m_pos > offset && IsNameStart(m_text[m_pos + offset]); }

    // Returns whether any white space was skipped.
    bool SkipSpace() {
        const std::size_t start = m_pos;
        while (m_pos < m_end && IsSpace(m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    NameSpan ReadName() {
        const std::size_t start = m_pos;
        while (m_pos < m_end && IsNameChar(m_text[m_pos]))
            ++m_pos;
        return {start, m_pos - start};
    }

    // Skips the opening bytes, then everything up to and including the first
    // terminator, as the parser does for comments and CDATA.
    bool SkipPast(std::size_t opening, const char* terminator) {
        m_pos += opening;
        while (m_pos < m_end) {
            if (At(terminator)) {
                m_pos += std::strlen(terminator);
                return true;
            }
            ++m_pos;
        }
        return false;
    }

    // At '&'. The parser looks for the ';' of "&#" anywhere further on and
    // only checks the digits right before it, so a loose "&#" would let it
    // swallow markup. Only complete numeric references pass; any other '&'
    // stands for itself or a fixed entity name, which the parser reads the same.
    bool ScanReference() {
        ++m_pos;
        if (m_pos >= m_end || m_text[m_pos] != '#') return true;
        ++m_pos;
        const bool hex = m_pos < m_end && m_text[m_pos] == 'x';
        if (hex) ++m_pos;
        const std::size_t digits = m_pos;
        while (m_pos < m_end && (hex ? IsHexDigit(m_text[m_pos]) : IsDigit(m_text[m_pos])))
            ++m_pos;
        if (m_pos == digits || m_pos >= m_end || m_text[m_pos] != ';') return false;
        ++m_pos;
        return true;
    }

    // Character data up to the next '<'; only its references need a look.
    bool ScanText() {
        const void* markup = std::memchr(m_text + m_pos, '<', m_end - m_pos);
        const std::size_t stop =
            markup != nullptr ? static_cast<std::size_t>(static_cast<const char*>(markup) - m_text) : m_end;
        while (m_pos < stop) {
            const void* amp = std::memchr(m_text + m_pos, '&', stop - m_pos);
            if (amp == nullptr) break;
            m_pos = static_cast<std::size_t>(static_cast<const char*>(amp) - m_text);
            if (!ScanReference()) return false;
        }
        if (m_pos < stop) m_pos = stop;
        return true;
    }

    // name, optional white space, '=', optional white space, quoted value.
    bool ScanAttribute(ValueRule rule) {
        if (!AtNameStart(0)) return false;
        ReadName();
        SkipSpace();
        if (m_pos >= m_end || m_text[m_pos] != '=') return false;
        ++m_pos;
        SkipSpace();
        if (m_pos >= m_end || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) return false;
        const char quote = m_text[m_pos++];
        while (m_pos < m_end && m_text[m_pos] != quote) {
            const char c = m_text[m_pos];
            if (c == '<' || c == '>') return false;
            if (rule == ValueRule::kDeclaration && !IsDeclarationValueChar(c)) return false;
            if (c == '&') {
                if (!ScanReference()) return false;
            } else {
                ++m_pos;
            }
        }
        if (m_pos >= m_end) return false;
        ++m_pos;
        return true;
    }

    bool ScanDeclaration() {
        m_pos += 5;
        int attributes = 0;
        for (;;) {
            const bool spaced = SkipSpace();
            if (At("?>")) {
                m_pos += 2;
                return true;
            }
            if (!spaced || ++attributes > kMaxAttributes || !ScanAttribute(ValueRule::kDeclaration)) return false;
        }
    }

    bool ScanStartTag() {
        if (m_depth == kMaxDepth) return false; // the new element would be one level too deep
        ++m_pos;
        const NameSpan name = ReadName();
        int attributes = 0;
        for (;;) {
            const bool spaced = SkipSpace();
            if (At("/>")) {
                m_pos += 2;
                return true;
            }
            if (At(">")) {
                ++m_pos;
                m_open[m_depth++] = name;
                return true;
            }
            if (!spaced || ++attributes > kMaxAttributes || !ScanAttribute(ValueRule::kElement)) return false;
        }
    }

    // The parser wants "</" and the open element's name, then white space and '>'.
    bool ScanEndTag() {
        m_pos += 2;
        const NameSpan open = m_open[m_depth - 1];
        const NameSpan name = ReadName();
        if (name.length != open.length || std::memcmp(m_text + name.begin, m_text + open.begin, open.length) != 0) {
            return false;
        }
        SkipSpace();
        if (!At(">")) return false;
        ++m_pos;
        --m_depth;
        return true;
    }

    bool ScanTopLevel() {
        const char c = m_text[m_pos];
        if (c != '<') {
            if (EndsDocument(c)) m_stopped = true;
            ++m_pos;
            return true;
        }
        if (AtDeclaration()) return ScanDeclaration();
        if (At("<!--")) return SkipPast(4, "-->");
        if (AtNameStart(1)) return ScanStartTag();
        return false;
    }

    bool ScanContent() {
        if (m_text[m_pos] != '<') return ScanText();
        if (At("</")) return ScanEndTag();
        if (At("<!--")) return SkipPast(4, "-->");
        if (At("<![CDATA[")) return SkipPast(9, "]]>");
        if (AtNameStart(1)) return ScanStartTag();
        return false;
    }

    const char* m_text;
    std::size_t m_end;
    std::size_t m_pos = 0;
    bool m_stopped = false;
    NameSpan m_open[kMaxDepth] = {};
    int m_depth = 0;
};

} // namespace

BodyCheck CheckBody(const char* text, std::size_t length) {
    if (text == nullptr || length == 0) return {BodyVerdict::kEmpty, true};
    const void* nul = std::memchr(text, '\0', length);
    const std::size_t end = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
    if (end == 0) return {BodyVerdict::kEmpty, true};

    const bool validUtf8 = IsValidUtf8(reinterpret_cast<const unsigned char*>(text), end);
    CQDBodyScanner scanner(text, end);
    return {scanner.Run() ? BodyVerdict::kAccept : BodyVerdict::kRefuse, validUtf8};
}

} // namespace qds::msg
