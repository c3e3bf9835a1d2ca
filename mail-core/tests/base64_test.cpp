/*
 * Tests base64 encoding and decoding in the standard and URL alphabets, with and without '='
 * padding, and splitting output into CRLF lines. Every row is checked in both directions, so the
 * encoder and the decoder must agree. Decoding is strict: the second test expects refusal of
 * anything that an encoder with the same alphabet and padding would not write, including white
 * space and the other alphabet's characters.
 */
#include "mail_core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrelin::core {
namespace {

constexpr auto standard = Base64Alphabet::standard;
constexpr auto url = Base64Alphabet::url;
constexpr auto padded = Base64Padding::padded;
constexpr auto unpadded = Base64Padding::unpadded;

// RFC 4648's test vectors, and bytes that tell the two alphabets apart.
TEST(Base64, EncodesInBothAlphabetsWithAndWithoutPadding) {
    struct Row {
        std::string bytes;
        std::string standard_padded;
        std::string url_unpadded;
    };
    const Row rows[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
        {std::string("\0\0", 2), "AAA=", "AAA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.standard_padded);
        EXPECT_EQ(base64_encode(row.bytes), row.standard_padded);
        EXPECT_EQ(base64_encode(row.bytes, url, unpadded), row.url_unpadded);
        EXPECT_EQ(base64_decode(row.standard_padded), row.bytes);
        EXPECT_EQ(base64_decode(row.url_unpadded, url, unpadded), row.bytes);
    }
    // 0xFB 0xFF gives 62, 63 and 60 (the last two bits padded with zeros), which is "-_8" plus one
    // '='.
    EXPECT_EQ(base64_encode("\xfb\xff", url, padded), "-_8=");
    EXPECT_EQ(base64_encode("\xfb\xff", standard, unpadded), "+/8");
}

TEST(Base64, RefusesWhatNoEncoderOfThatFormWrites) {
    struct Row {
        std::string text;
        Base64Alphabet alphabet;
        Base64Padding padding;
    };
    const Row refused[] = {
        {"Zg=", standard, padded},        // not a whole group
        {"Zg", standard, padded},         // padding missing
        {"Zg==", standard, unpadded},     // padding where none belongs
        {"Z===", standard, padded},       // three "="
        {"Z=g=", standard, padded},       // "=" inside
        {"====", standard, padded},
        {"Zm9vY", url, unpadded},         // one character left over
        {"-_-_", standard, padded},       // the other alphabet
        {"+/+/", url, unpadded},
        {"Zm 9v", standard, padded},      // white space
        {"Zm9v\r\n", standard, padded},
    };
    for (const Row& row : refused) EXPECT_EQ(base64_decode(row.text, row.alphabet, row.padding), std::nullopt) << row.text;
}

TEST(Base64, SplitsLongTextIntoLines) {
    const std::string bytes(60, 'a');
    const std::string flat = base64_encode(bytes);
    // 60 bytes encode to 80 characters, which gives one CRLF after the first 76 and no break at
    // the end.
    EXPECT_EQ(base64_encode_lines(bytes, 76), flat.substr(0, 76) + "\r\n" + flat.substr(76));
    EXPECT_EQ(base64_encode_lines("", 76), "");
}

}  // namespace
}  // namespace ombrelin::core
