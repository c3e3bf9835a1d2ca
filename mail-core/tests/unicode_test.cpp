/*
 * Tests the UTF-8 repair and the Unicode helpers: ill-formed input turned into replacement
 * characters, trimming of Unicode white space only, full versus ASCII-only lowercasing, counting
 * code points, and the alphanumeric test.
 */
#include "mail_core/unicode.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xc3\xa4", "\xc3\xa4"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"\xe2\x82", "\xef\xbf\xbd"},                                 // truncated: one maximal subpart
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},   // surrogate
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                   // overlong
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(to_valid_utf8(in), out);
        // Whatever the repair gives must itself pass the validity check.
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(in)));
    }
}

TEST(Unicode, TrimLowerAndCount) {
    // White space beyond ASCII, such as NEL, no-break, em and narrow no-break spaces, is trimmed
    // at both ends, while the blank between x and y stays.
    EXPECT_EQ(trim_white_space("\u0085\u00a0 x y\u2003\u202f"), "x y");
    EXPECT_EQ(trim_white_space(" \t"), "");
    for (const auto& [text, trimmed] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"x\u3000 \r\n", "x"},
             {"\u00e4 \u00a0\t", "\u00e4"},
             {"x \xff", "x \xff"},
             {"x\xe2\x80", "x\xe2\x80"},
             {"x\x1f", "x\x1f"},
             {"\x0b\x0cx\x0b\x0c", "x"},
         }) {
        EXPECT_EQ(trim_white_space(text), trimmed);
    }
    EXPECT_EQ(to_lower_full("\u0130STANBUL \u00c4RGER"), "i\u0307stanbul \u00e4rger");
    EXPECT_EQ(to_lower_ascii("\u00c4BC"), "\u00c4bc");
    // Counts code points, not bytes: B, ü, r, o, the blank and the emoji make 6.
    EXPECT_EQ(char_count("B\u00fcro \U0001F600"), 6u);
    EXPECT_TRUE(is_alphanumeric(U'\u00e4'));
    EXPECT_TRUE(is_alphanumeric(U'7'));
    // A combining mark on its own is not alphanumeric.
    EXPECT_FALSE(is_alphanumeric(U'\u0301'));
}

}  // namespace
}  // namespace ombrelin::core
