#include "base/QDDigest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Hex(const uint8_t digest[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

std::string Md5Hex(const void* data, std::size_t n) {
    uint8_t digest[16];
    qds::Md5(data, n, digest);
    return Hex(digest);
}

std::string Credential(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength) {
    char out[34];
    std::memset(out, '#', sizeof out);
    qds::MakeCredentialDigest(first, firstLength, second, secondLength, out);
    EXPECT_EQ(out[32], '\0');
    EXPECT_EQ(out[33], '#');
    return std::string(out, 32);
}

TEST(QDDigestTest, Md5RfcSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5Hex(c.text, std::strlen(c.text)), c.digest) << c.text;
}

TEST(QDDigestTest, Md5PaddingBoundaries) {
    // 56 bytes leave no room for the length in the last block; 64 fill it.
    const uint8_t zeros[64] = {};
    EXPECT_EQ(Md5Hex(zeros, 56), "e3c4dd21a9171fd39d208efa09bf7883");
    EXPECT_EQ(Md5Hex(zeros, 64), "3b5d3c7d207e37dceeedd301e35e2e58");
}

TEST(QDDigestTest, CredentialDigestOfBlock) {
    struct Case {
        const char* first;
        uint32_t firstLength;
        const char* second;
        uint32_t secondLength;
        const char* digest;
    };
    const Case cases[] = {
        // Both empty: the digest of 32 zero bytes.
        {"", 0, "", 0, "70BC8F4B72A86921468BF8E8441DCE51"},
        {"admin123", 8, "8f3a2b1c", 8, "83E42B51D2035DBF766BF0F0FD83F419"},
        // Bytes beyond a given length are zero in the block.
        {"admin123-not-part", 8, "8f3a2b1c-nor-this", 8, "83E42B51D2035DBF766BF0F0FD83F419"},
        // Only the first 16 bytes of each text count.
        {"abcdefghijklmnopqrst", 20, "", 0, "7FA291497DB58C1C664A79D78FC7215E"},
        {"abcdefghijklmnop", 16, "", 0, "7FA291497DB58C1C664A79D78FC7215E"},
        {"12345678901234567890", 20, "ABCDEFGHIJKLMNOPQRSTU", 21, "DA03CFC667B3A23D4136FAEFDD977CB6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Credential(c.first, c.firstLength, c.second, c.secondLength), c.digest) << c.first << "/" << c.second;
    }
}

TEST(QDDigestTest, NullArgumentLeavesOutUnchanged) {
    char out[33];
    std::memset(out, '#', sizeof out);
    qds::MakeCredentialDigest("admin123", 8, nullptr, 0, out);
    qds::MakeCredentialDigest(nullptr, 0, "8f3a2b1c", 8, out);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
    qds::MakeCredentialDigest("admin123", 8, "8f3a2b1c", 8, nullptr); // must not crash
}

} // namespace
