/*
 * Tests that new_id gives version-4 ids in canonical lowercase, that parse_uuid accepts the usual
 * text forms and normalises them, and that its error text names the offending character and its
 * position.
 */
#include "mail_core/uuid.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

TEST(NewId, IsVersion4WithRfc4122VariantInLowerCase) {
    const std::string text = to_string(new_id());
    // The canonical form is 8-4-4-4-12 hex digits with hyphens, 36 characters. Index 14 holds the
    // version digit and index 19 the variant digit, which must be 8, 9, a or b.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    for (const char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
    // Two ids in a row must differ.
    EXPECT_NE(new_id(), new_id());
}

TEST(ParseUuid, AcceptsEveryTextFormInEitherCase) {
    const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    // Uppercase, unhyphenated, braced and urn:uuid: forms all come back as the canonical lowercase
    // text.
    for (const std::string& text : {canonical, std::string("67E55044-10B1-426F-9247-BB680E5FE0C8"),
                                   std::string("67e5504410b1426f9247bb680e5fe0c8"),
                                   std::string("{67e55044-10b1-426f-9247-bb680e5fe0c8}"),
                                   std::string("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8")}) {
        auto parsed = parse_uuid(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        EXPECT_EQ(to_string(*parsed), canonical);
    }
}

TEST(ParseUuid, RefusesMalformedText) {
    // Refused: empty, one digit short, a non-hex digit, a hyphen in the wrong place, mismatched
    // brackets, and a separator other than a hyphen.
    for (const std::string_view text : {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044-10b1-426f-9247-bb680e5fe0cz",
                                   "67e5504410b1-426f-9247-bb680e5fe0c8-", "{67e55044-10b1-426f-9247-bb680e5fe0c8]",
                                   "67e55044x10b1x426fx9247xbb680e5fe0c8"}) {
        EXPECT_FALSE(parse_uuid(text)) << text;
    }
}

TEST(ParseUuid, NamesTheWholeCharacterItRefuses) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"67e55044-10b1-426f-9247-bb680e5fe\xD5\x9C" "8",
         "invalid character: expected a hexadecimal digit or `-`, found `\xD5\x9C` at 34"},
        {"67e55044-10b1-426f-9247-bb680e5fe\xFF" "c8",
         "invalid character: expected a hexadecimal digit or `-`, found `\xEF\xBF\xBD` at 34"},
        {"67e5504410b1426f9247bb680e5fe0cz", "invalid character: expected a hexadecimal digit or `-`, found `z` at 32"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_uuid(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.message);
    }
}

}  // namespace
}  // namespace ombrelin::core
