#include "base/QDBase64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
constexpr Vector kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

std::string Encode(const std::vector<uint8_t>& bytes, uint32_t length) {
    std::vector<char> out(qds::Base64EncodedSize(length), '#');
    qds::Base64Encode(bytes.data(), length, out.data());
    EXPECT_EQ(out.back(), '\0');
    return out.data();
}

// Decodes into a buffer prefilled with 0xAA, checks the zero byte after the
// output and returns the output.
std::string Decode(const char* text) {
    std::vector<uint8_t> out(80, 0xAA);
    uint32_t length = 12345;
    qds::Base64Decode(text, out.data(), &length);
    EXPECT_LT(length, out.size());
    EXPECT_EQ(out[length], 0) << text;
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

TEST(QDBase64Test, RfcVectorsBothWays) {
    for (const auto& v : kRfcVectors) {
        const std::vector<uint8_t> bytes(v.bytes, v.bytes + std::strlen(v.bytes));
        EXPECT_EQ(Encode(bytes, static_cast<uint32_t>(bytes.size())), v.text) << v.bytes;
        EXPECT_EQ(Decode(v.text), v.bytes) << v.text;
    }
}

TEST(QDBase64Test, EveryCharacterMapsToItsValue) {
    // Each character of the alphabet once, in an order that separates letter
    // cases, digits and the two symbols.
    const char* text = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
    const std::vector<uint8_t> bytes = {0x69, 0xB7, 0x1D, 0x79, 0xF8, 0x21, 0x8A, 0x39, 0x25, 0x9A, 0x7A, 0x29,
                                        0xAA, 0xBB, 0x2D, 0xBA, 0xFC, 0x31, 0xCB, 0x30, 0x01, 0x08, 0x31, 0x05,
                                        0x18, 0x72, 0x09, 0x28, 0xB3, 0x0D, 0x38, 0xF4, 0x11, 0x49, 0x35, 0x15,
                                        0x59, 0x76, 0x19, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF};
    EXPECT_EQ(Encode(bytes, 48), text);
    EXPECT_EQ(Decode(text), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Encode({0xFB, 0xFF, 0xBF}, 3), "+/+/");
}

TEST(QDBase64Test, ShortInputIgnoresFollowingMemory) {
    for (uint8_t garbage : {0x00, 0x41, 0xFF}) {
        const std::vector<uint8_t> bytes = {'f', 'o', garbage, garbage, garbage};
        EXPECT_EQ(Encode(bytes, 1), "Zg==") << int{garbage};
        EXPECT_EQ(Encode(bytes, 2), "Zm8=") << int{garbage};
    }
}

TEST(QDBase64Test, DecodeStopsAtFirstByteOutsideAlphabet) {
    EXPECT_EQ(Decode("Zm9v Zm9v"), "foo");
    EXPECT_EQ(Decode("Zm9v=Zm9v"), "foo");
    EXPECT_EQ(Decode("Zm9v\x80Zm9v"), "foo");
    EXPECT_EQ(Decode("Zm9v\xFFZm9v"), "foo");
    EXPECT_EQ(Decode("Zm9v\nZm9v"), "foo");
    EXPECT_EQ(Decode("Zm9v\r\nZm9v"), "foo");
    EXPECT_EQ(Decode("Zm9vYmFy-_"), "foobar");
    EXPECT_EQ(Decode("Zg==Zg=="), "f");
    EXPECT_EQ(Decode("=Zm9v"), "");
}

TEST(QDBase64Test, DecodeUnpaddedTail) {
    EXPECT_EQ(Decode("Zg"), "f");
    EXPECT_EQ(Decode("Zm8"), "fo");
    // A single character left over carries no whole byte.
    EXPECT_EQ(Decode("Zm9vZ"), "foo");
    EXPECT_EQ(Decode("Z"), "");
}

TEST(QDBase64Test, EmptyTextGivesZeroLengthAndZeroByte) {
    uint8_t out[2] = {0xAA, 0xAA};
    uint32_t length = 99;
    qds::Base64Decode("", out, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xAA);
}

TEST(QDBase64Test, NullLengthStillDecodes) {
    uint8_t out[8] = {};
    std::memset(out, 0xAA, sizeof out);
    qds::Base64Decode("Zm9vYg==", out, nullptr);
    EXPECT_EQ(std::memcmp(out, "foob", 5), 0);
    EXPECT_EQ(out[5], 0xAA);
}

TEST(QDBase64Test, BufferSizes) {
    EXPECT_EQ(qds::Base64EncodedSize(0), 1u);
    EXPECT_EQ(qds::Base64EncodedSize(1), 5u);
    EXPECT_EQ(qds::Base64EncodedSize(3), 5u);
    EXPECT_EQ(qds::Base64EncodedSize(4), 9u);
    EXPECT_EQ(qds::Base64EncodedSize(48), 65u);
    EXPECT_EQ(qds::Base64DecodedCapacity(""), 1u);
    EXPECT_EQ(qds::Base64DecodedCapacity("Z"), 4u);
    EXPECT_EQ(qds::Base64DecodedCapacity("Zm9v"), 4u);
    EXPECT_EQ(qds::Base64DecodedCapacity("Zm9vYg=="), 7u);
    EXPECT_EQ(qds::Base64DecodedCapacity("Zm9vYmFy Zm9v"), 7u);
}

} // namespace
