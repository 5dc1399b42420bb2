// The gate every message body passes before the XML parser sees it. The parser
// recurses once per nesting level and checks duplicate attributes in quadratic
// time, so a hostile body could exhaust the stack or the processor; in UTF-8
// mode it also reads past the end of a body cut inside a character. The gate
// is a small strict tokenizer: it accepts only a plain subset of XML on which
// the parser provably builds the same tree, and refuses everything else.
#pragma once

#include <cstddef>

namespace qds::msg {

// The deepest nesting of elements a body may have (an element at top level is
// at depth 1), and the most attributes one element or declaration may carry.
constexpr int kMaxDepth = 32;
constexpr int kMaxAttributes = 16;

enum class BodyVerdict {
    kEmpty,  // no bytes before the first NUL
    kAccept, // safe to parse
    kRefuse, // too deep, too many attributes, or a structure the gate cannot vouch for
};

struct BodyCheck {
    BodyVerdict verdict;
    bool validUtf8; // parse with the UTF-8 encoding when true, the legacy one when false
};

// Checks the body at text. Only the bytes before the first NUL count (the
// parser stops there), or all length bytes when there is none; text[length]
// and beyond are never read, and text may be null when length is 0. Accepted
// are, at top level, white space, "<?xml ...?>" declarations, comments and
// elements, up to the end or to the first other character outside markup
// (where the parser stops as well); inside elements text with well-formed
// character references, CDATA sections, comments, child elements and matching
// end tags; attributes are name="value" or name='value' without '<' or '>'.
// validUtf8 tells whether all counted bytes are strict UTF-8 (no overlong
// forms, no surrogates, nothing cut at the end). Linear time, no allocation.
BodyCheck CheckBody(const char* text, std::size_t length);

} // namespace qds::msg
