#include "msg/QDXmlGuard.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using qds::msg::BodyCheck;
using qds::msg::BodyVerdict;

// Checks an exact-size copy, so that a read past the end shows in sanitizer builds.
BodyCheck Check(const std::string& body) {
    const std::vector<char> bytes(body.begin(), body.end());
    return qds::msg::CheckBody(bytes.data(), bytes.size());
}

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

std::string Nest(int depth) {
    return Repeat("<a>", depth) + Repeat("</a>", depth);
}

// open, then count distinct attributes, then close.
std::string WithAttributes(const char* open, int count, const char* close) {
    std::string out = open;
    for (int i = 0; i < count; ++i)
        out += " x" + std::to_string(i) + "='v'";
    return out + close;
}

struct Case {
    const char* what;
    std::string body;
    BodyVerdict verdict;
};

const std::vector<Case>& Cases() {
    constexpr auto kAccept = BodyVerdict::kAccept;
    constexpr auto kRefuse = BodyVerdict::kRefuse;
    static const std::vector<Case> cases = {
        {"typical message",
         R"(<?xml version="1.0" ?><qd_msg><header><method>Register</method></header><content/></qd_msg>)", kAccept},
        {"declarations in any case after a byte order mark",
         "\xEF\xBB\xBF<?XML version='1.0' encoding=\"UTF-8\"?>\n<?xml?><a/>", kAccept},
        {"depth 32", Nest(32), kAccept},
        {"empty element at depth 32", Repeat("<a>", 31) + "<b/>" + Repeat("</a>", 31), kAccept},
        {"markup inside comments and CDATA at depth 32",
         "<!--<a>-->" + Repeat("<a>", 32) + "<!--<a><a>--><![CDATA[<a><a>]]>" + Repeat("</a>", 32), kAccept},
        {"16 attributes", WithAttributes("<a", 16, "/>"), kAccept},
        {"16 declaration attributes", WithAttributes("<?xml", 16, "?><a/>"), kAccept},
        {"values with the other quote and references", R"(<a x='say "hi"' y="&amp;&#65;&#x4a;" z = "1"/>)", kAccept},
        {"text with references, '>' and a bare '&'", "<a>1 &lt; 2 &#38; 3 > 2 ]]> &amp x</a>", kAccept},
        {"white space inside tags", "<a>\n\t<b x=\"1\"\n/></a \r\n>", kAccept},
        {"several roots", "<a/> <!-- c --> <b></b>", kAccept},
        {"parser stops at top-level text", "<a/>stop<!DOCTYPE x>" + Repeat("<a>", 40), kAccept},
        {"bytes after a NUL", std::string("<a/>\0", 5) + Repeat("<a>", 40), kAccept},
        {"Latin-1 text", "<a>caf\xE9</a>", kAccept},
        {"lone lead byte after the root", "<a>x</a>\xC3", kAccept},

        {"depth 33", Nest(33), kRefuse},
        {"nesting behind a byte order mark", "\xEF\xBB\xBF" + Nest(33), kRefuse},
        {"empty element at depth 33", Repeat("<a>", 32) + "<b/>" + Repeat("</a>", 32), kRefuse},
        {"17 attributes", WithAttributes("<a", 17, "/>"), kRefuse},
        {"17 declaration attributes", WithAttributes("<?xml", 17, "?><a/>"), kRefuse},
        {"quoted '>' in a value", R"(<a x="><b>"></a>)", kRefuse},
        {"quoted '<' in a value", "<a x='<b>'/>", kRefuse},
        {"quoted '>' in a declaration", R"(<?xml x="><a><a>"?><a/>)", kRefuse},
        // The parser splits declarations at white space, so "version='" would
        // start a value that runs into the comment and out of it.
        {"white space in a declaration value", R"(<?xml v="a version='b"?><!-- ' ?><a> --><a/>)", kRefuse},
        {"loose '&#' in text", "<a>&#</a>#1;<a/>", kRefuse},
        {"loose '&#' in a value", R"(<a x="&#" y="#1;"/>)", kRefuse},
        {"'&#X' is no reference to the parser", "<a>&#X41;</a>", kRefuse},
        {"reference without digits", "<a>&#;</a>", kRefuse},
        {"DOCTYPE with internal subset", R"(<!DOCTYPE a [<!ENTITY e "<a>">]><a/>)", kRefuse},
        {"other processing instruction", "<?foo bar?><a/>", kRefuse},
        {"declaration-like name", R"(<?xml-stylesheet href="x"?><a/>)", kRefuse},
        {"declaration inside an element", R"(<a><?xml version="1.0"?></a>)", kRefuse},
        {"CDATA at top level", "<![CDATA[x]]><a/>", kRefuse},
        {"unterminated comment", "<a/><!-- <a>", kRefuse},
        {"unterminated CDATA", "<a><![CDATA[ </a>", kRefuse},
        {"mismatched end tag", "<a></b>", kRefuse},
        {"end tag name a prefix", "<ab></a>", kRefuse},
        {"end tag name longer", "<a></ab>", kRefuse},
        {"space before the end tag name", "<a></ a>", kRefuse},
        {"stray end tag", "</a>", kRefuse},
        {"unclosed element", "<a><b></b>", kRefuse},
        {"unclosed start tag", "<a x=\"1\"", kRefuse},
        {"unclosed value", "<a x=\"1/>", kRefuse},
        {"attribute without value", "<a x/>", kRefuse},
        {"space after '<'", "< a/>", kRefuse},
        {"name starting with ':'", "<:a/>", kRefuse},
        {"non-ASCII name", "<a\xC3\xA9/>", kRefuse},
        {"space inside '/>'", "<a/ >", kRefuse},
        {"NUL inside an element", std::string("<a>\0</a>", 8), kRefuse},

        {"no bytes", "", BodyVerdict::kEmpty},
        {"NUL first", std::string("\0<a/>", 5), BodyVerdict::kEmpty},
    };
    return cases;
}

TEST(QDXmlGuardTest, Verdicts) {
    for (const Case& c : Cases())
        EXPECT_EQ(Check(c.body).verdict, c.verdict) << c.what;
    EXPECT_EQ(qds::msg::CheckBody(nullptr, 0).verdict, BodyVerdict::kEmpty);
}

TEST(QDXmlGuardTest, Utf8Flag) {
    const struct {
        std::string body;
        bool valid;
    } cases[] = {
        {"<a>abc</a>", true},
        {"<a>\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF</a>", true},
        {"\xEF\xBB\xBF<a/>", true},
        {std::string("<a/>\0\xC3", 6), true}, // only bytes before the NUL count
        {"<a>x</a>\xC3", false},              // lone lead byte at the end
        {"<a>\xE2\x82</a>", false},           // cut sequence
        {"<a>\xC0\xAF</a>", false},           // overlong
        {"<a>\xE0\x80\xAF</a>", false},       // overlong
        {"<a>\xED\xA0\x80</a>", false},       // surrogate
        {"<a>\xF4\x90\x80\x80</a>", false},   // beyond U+10FFFF
        {"<a>\x80</a>", false},               // continuation without lead
        {"<a>caf\xE9</a>", false},            // Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.body).validUtf8, c.valid) << c.body;
}

struct Parsed {
    bool error = false;
    int depth = 0;
    int attributes = 0;
};

void Measure(const TiXmlNode& node, int depth, Parsed& parsed) {
    for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (element == nullptr) continue;
        int attributes = 0;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
            ++attributes;
        parsed.depth = std::max(parsed.depth, depth + 1);
        parsed.attributes = std::max(parsed.attributes, attributes);
        Measure(*child, depth + 1, parsed);
    }
}

// Parses as the receive path does: legacy encoding unless the body is UTF-8.
Parsed ParseChecked(const std::string& body, const BodyCheck& check) {
    TiXmlDocument document;
    document.Parse(body.c_str(), nullptr, check.validUtf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    Parsed parsed;
    parsed.error = document.Error();
    Measure(document, 0, parsed);
    return parsed;
}

TEST(QDXmlGuardTest, AcceptedBodiesParseWithinTheLimits) {
    for (const Case& c : Cases()) {
        if (c.verdict != BodyVerdict::kAccept) continue;
        const Parsed parsed = ParseChecked(c.body, Check(c.body));
        EXPECT_FALSE(parsed.error) << c.what;
        EXPECT_LE(parsed.depth, qds::msg::kMaxDepth) << c.what;
        EXPECT_LE(parsed.attributes, qds::msg::kMaxAttributes) << c.what;
    }
    // The guard counts as the parser does, right at the limits.
    const std::string deepest = Nest(32);
    EXPECT_EQ(ParseChecked(deepest, Check(deepest)).depth, 32);
    const std::string widest = WithAttributes("<a", 16, "/>");
    EXPECT_EQ(ParseChecked(widest, Check(widest)).attributes, 16);
}

TEST(QDXmlGuardTest, RandomTokensNeverHideNesting) {
    // Whatever the tokens in front do, once the guard accepts the body the
    // parser must not meet the nest of 32 behind them inside an open element.
    const char* const tokens[] = {"<a>",       "</a>", "<a/>",  "<a", "<b>",          "</b>", ">",
                                  "/>",        " ",    " x=",   "'",  "\"",           "<!--", "-->",
                                  "<![CDATA[", "]]>",  "<?xml", "?>", " version=",    "&#",   "#1;",
                                  "&amp;",     "<!",   "<?",    "t",  "\xEF\xBB\xBF", "=",    "\n"};
    constexpr unsigned kTokenCount = sizeof(tokens) / sizeof(tokens[0]);
    std::mt19937 random(1368);
    const std::string nest = Nest(32);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string body;
        for (unsigned n = random() % 10; n > 0; --n)
            body += tokens[random() % kTokenCount];
        body += nest;
        const BodyCheck check = Check(body);
        if (check.verdict != BodyVerdict::kAccept) continue;
        ++accepted;
        ASSERT_LE(ParseChecked(body, check).depth, qds::msg::kMaxDepth) << body;
    }
    EXPECT_GT(accepted, 1000); // the tokens do reach accepted bodies
}

TEST(QDXmlGuardTest, RefusesBodiesThatWouldOverwhelmTheParser) {
    constexpr std::size_t kLargestBody = 255 * 1368;
    std::string nest;
    while (nest.size() + 3 <= kLargestBody)
        nest += "<a>";
    std::string attributes = "<a";
    for (int i = 0; attributes.size() + 12 <= kLargestBody; ++i)
        attributes += " x" + std::to_string(i) + "=''";
    attributes += "/>";
    std::string declaration = WithAttributes("<?xml", 30000, "?><a/>");
    for (const std::string* body : {&nest, &attributes, &declaration}) {
        EXPECT_EQ(Check(*body).verdict, BodyVerdict::kRefuse) << body->substr(0, 20);
    }
    EXPECT_EQ(Check(Nest(10000)).verdict, BodyVerdict::kRefuse);
    EXPECT_EQ(Check(Nest(40000)).verdict, BodyVerdict::kRefuse);
}

} // namespace
