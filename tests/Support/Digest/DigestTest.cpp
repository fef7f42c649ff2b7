/*
 * Pins the SHA-256 digests and the hex formatting to fixed results, including input with a zero
 * byte inside.
 */
#include <gtest/gtest.h>

#include <array>

#include "Support/Digest/Digest.hpp"

namespace quillbox {
namespace {

TEST(Digest, Sha256OfKnownInputs) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(std::string_view("a\0b", 3)).size(), 64u);  // bytes, not a C string
    EXPECT_NE(sha256Hex(std::string_view("a\0b", 3)), sha256Hex("a"));
}

TEST(Digest, HexStringWritesTwoLowerCaseDigitsAByte) {
    // 0x00 and 0x0F need their leading zero kept, and 0xA5 and 0xFF would show a byte treated as
    // signed.
    const std::array<unsigned char, 4> bytes{0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(hexString(bytes), "000fa5ff");
    EXPECT_EQ(hexString({}), "");
}

}  // namespace
}  // namespace quillbox
