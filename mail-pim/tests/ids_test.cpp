/*
 * Checks how ids are escaped for request paths and queries, which path segments and people
 * resource names are refused before any request, and which provider and sign-in pairs may reach
 * calendars and contacts.
 */
#include "mail_pim/client.hpp"
#include "mail_pim/ids.hpp"

#include <gtest/gtest.h>

namespace ombrelin::pim {
namespace {

using core::AuthKind;
using core::CoreError;
using core::Provider;

TEST(Ids, EveryByteOutsideTheUnreservedSetIsEncoded) {
    struct Row {
        std::string_view text;
        std::string_view encoded;
    };
    // Only letters, digits and -_.~ pass through. Every other byte becomes % and two uppercase hex
    // digits, including each byte of a multibyte sequence and % itself, so "%2B" is escaped again
    // as "%252B". Path and query escaping agree on every row.
    for (const Row& row : {Row{"a+b/c=%", "a%2Bb%2Fc%3D%25"}, Row{"%2B", "%252B"}, Row{"AAMk-_.~x", "AAMk-_.~x"},
                           Row{"primary", "primary"}, Row{"a b", "a%20b"}, Row{"\xC3\xBC", "%C3%BC"}, Row{"?", "%3F"},
                           Row{"#", "%23"}, Row{"/", "%2F"}, Row{"user@example.com", "user%40example.com"},
                           Row{"2026-01-05T08:00:00+00:00", "2026-01-05T08%3A00%3A00%2B00%3A00"}}) {
        EXPECT_EQ(encode_path_id(row.text), row.encoded) << row.text;
        EXPECT_EQ(encode_query_value(row.text), row.encoded) << row.text;
    }
}

TEST(Ids, PathSegmentsAndPeopleNamesAreCheckedBeforeAnyRequest) {
    // The empty id and the dot segments are refused, since a URL path would resolve them away.
    // "..." is an ordinary name, and the slash in "a/.." is escaped, so it stays one segment.
    for (const std::string_view id : {"", ".", ".."}) {
        EXPECT_EQ(id_path_segment(id), std::unexpected(CoreError::invalid_input("ungültige Kennung „" + std::string(id) + "“")));
    }
    EXPECT_EQ(id_path_segment("..."), "...");
    EXPECT_EQ(id_path_segment("a/.."), "a%2F..");

    for (const std::string_view name : {"people/c123", "people/c-1_x", "people/C9"}) {
        EXPECT_EQ(people_resource_path(name), std::string(name));
    }
    // These rows refuse a query mark, dot segments, non-ASCII bytes, other prefixes, leading or
    // trailing spaces, a capitalised prefix, an extra slash and empty names.
    for (const std::string_view name : {"people/c1?x", "people/../me", "contactGroups/x", "people/", "people/c1/x",
                                        "people/c\xC3\xBC", " people/c1", "people/c1 ", "People/c1", ""}) {
        EXPECT_EQ(people_resource_path(name),
                  std::unexpected(CoreError::invalid_input("ungültige Kennung „" + std::string(name) + "“")));
    }
    // A long one is quoted by its first 200 bytes.
    const std::string long_name = "people/" + std::string(1 << 20, 'c') + "?";
    // EXPECT_TRUE on == keeps a failure from printing the megabyte-long name; the quoted part ends
    // with an ellipsis after the cut.
    EXPECT_TRUE(people_resource_path(long_name) ==
                std::unexpected(CoreError::invalid_input("ungültige Kennung „" + long_name.substr(0, 200) + "\u2026“")));
}

TEST(Ids, OnlyGmailAndMicrosoftAccountsSignedInThroughOAuthHaveCalendars) {
    struct Row {
        Provider provider;
        std::string_view label;
    };
    for (const Row& row : {Row{Provider::gmail, "Gmail"}, Row{Provider::microsoft, "Outlook / Microsoft 365"},
                           Row{Provider::icloud, "iCloud"}, Row{Provider::fastmail, "Fastmail"}, Row{Provider::gmx, "GMX"},
                           Row{Provider::web_de, "WEB.DE"}, Row{Provider::custom, "Other (IMAP/SMTP)"}}) {
        const CoreError refusal =
            CoreError::invalid_input("Kalender und Kontakte gibt es für " + std::string(row.label) + " noch nicht");
        // A password sign-in is refused for every provider, with the provider's label in the
        // message. With OAuth2, only Gmail and Microsoft get nullopt.
        EXPECT_EQ(pim_access_refusal(row.provider, AuthKind::password), refusal) << row.label;
        const bool capable = row.provider == Provider::gmail || row.provider == Provider::microsoft;
        EXPECT_EQ(pim_access_refusal(row.provider, AuthKind::o_auth2), capable ? std::nullopt : std::optional(refusal))
            << row.label;
    }
}

}  // namespace
}  // namespace ombrelin::pim
