/*
 * Tests how addresses are built and formatted, how the domain is taken from an email, and how
 * provider, auth kind and security names are matched exactly. Names are trimmed of Unicode white
 * space, and a name that is blank after trimming becomes absent. Unknown names return an error
 * that lists every accepted spelling.
 */
#include "mail_core/account.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

TEST(AddressNew, TrimsUnicodeWhiteSpaceAndDropsBlankNames) {
    EXPECT_EQ(address_new("  Anna Berg \t", " anna@example.org\n"), (Address{"Anna Berg", "anna@example.org"}));
    EXPECT_EQ(address_new("   ", "a@b").name, std::nullopt);
    // U+00A0 counts as white space, so a name made only of it is dropped.
    EXPECT_EQ(address_new("\u00a0", "a@b").name, std::nullopt);
    // U+3000 at the start and U+2029 at the end are both trimmed.
    EXPECT_EQ(address_new("\u3000X\u2029", "a@b").name, "X");
    EXPECT_EQ(address_new(std::nullopt, "").email, "");
}

TEST(FmtAddress, QuotesNameAndEscapesOnlyDoubleQuotes) {
    EXPECT_EQ(fmt_address({std::nullopt, "a@b.de"}), "a@b.de");
    // Only double quotes get a backslash. The name's trailing backslash is copied as it is,
    // directly before the closing quote.
    EXPECT_EQ(fmt_address({"Max \"M\" Muster\\", "m@x.de"}), "\"Max \\\"M\\\" Muster\\\" <m@x.de>");
    // An empty name is kept and written as an empty quoted name. Only the trimming in address_new
    // turns blank names into none.
    EXPECT_EQ(fmt_address({"", "m@x.de"}), "\"\" <m@x.de>");
}

TEST(EmailDomain, TextAfterLastAtSign) {
    EXPECT_EQ(email_domain("a@b@c.de"), "c.de");
    EXPECT_EQ(email_domain("nobody"), std::nullopt);
    // A trailing '@' gives an empty domain, not none.
    EXPECT_EQ(email_domain("a@"), "");
}

TEST(EnumerationNames, ExactMatchesOnly) {
    EXPECT_EQ(provider_from_name("web_de"), Provider::web_de);
    EXPECT_EQ(provider_from_name("custom"), Provider::custom);
    EXPECT_EQ(provider_from_name("webde").error().message,
              "unknown variant `webde`, expected one of `gmail`, `microsoft`, `icloud`, `fastmail`, `gmx`, "
              "`web_de`, `custom`");
    // Matching is case-sensitive, so "Gmail" is refused.
    EXPECT_FALSE(provider_from_name("Gmail"));
    EXPECT_EQ(parse_auth_kind("o_auth2"), AuthKind::o_auth2);
    EXPECT_EQ(parse_auth_kind("oauth2").error().message, "unknown variant `oauth2`, expected `password` or `o_auth2`");
    EXPECT_FALSE(parse_auth_kind("Password"));
    EXPECT_EQ(to_string(Security::start_tls), "start_tls");
}

}  // namespace
}  // namespace ombrelin::core
