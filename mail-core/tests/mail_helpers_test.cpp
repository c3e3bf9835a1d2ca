/*
 * Checks small mail helpers. They cover subject normalisation, provider detection from an address
 * and the provider's server presets, the mapping between tag names and IMAP keywords, and folder
 * roles from LIST attributes or stored names.
 */
#include "mail_core/folder_role.hpp"
#include "mail_core/keywords.hpp"
#include "mail_core/provider.hpp"
#include "mail_core/subject.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ombrelin::core {
namespace {

// Leading whitespace, including the no-break space, is dropped, and then reply and forward
// prefixes in any letter case, each ending in a colon, optionally with a bracketed part. A prefix
// without its colon, with a space before the colon, or inside a longer word stays, as do non-ASCII
// lookalikes and trailing whitespace.
TEST(NormalizeSubject, StripsPrefixesRepeatedly) {
    const std::pair<std::string, std::string> cases[] = {
        {"Re: AW: Fwd: Hallo", "Hallo"},
        {"RE:re:Hallo", "Hallo"},
        {"Re[2]: Hallo", "Hallo"},
        {"AW[3]: Hallo", "Hallo"},
        {"Re: [Liste] Thema", "[Liste] Thema"},
        {"Re[2] Hallo", "Re[2] Hallo"},
        {"Re[x] y]: z", "z"},
        {"Reply: x", "Reply: x"},
        {"Re : x", "Re : x"},
        {"Rebuild[1]: x", "Rebuild[1]: x"},
        {"Fwd:", ""},
        {"  \u00a0Antw: SV: Tr: WG: FW: x  ", "x  "},
        {"R\u00c9: x", "R\u00c9: x"},
        {"\u00c4W: x", "\u00c4W: x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_subject(in), out) << in;
}

// Only the text after the last '@' counts, and it must equal a known domain in any letter case.
// Subdomains, trailing spaces and a missing domain give custom.
TEST(DetectProvider, ExactDomainAfterLastAtSign) {
    const std::pair<std::string, Provider> cases[] = {
        {"a@gmail.com", Provider::gmail},          {"a@GoogleMail.COM", Provider::gmail},
        {"x@y@outlook.de", Provider::microsoft},   {"a@hotmail.com", Provider::microsoft},
        {"a@me.com", Provider::icloud},            {"a@fastmail.fm", Provider::fastmail},
        {"a@gmx.ch", Provider::gmx},               {"a@web.de", Provider::web_de},
        {"a@gmail.com ", Provider::custom},        {"a@mail.gmail.com", Provider::custom},
        {"gmail.com", Provider::custom},           {"a@", Provider::custom},
    };
    for (const auto& [email, provider] : cases) EXPECT_EQ(detect_provider(email), provider) << email;
}

// The first preset is IMAP and the second SMTP, and custom has none.
TEST(ProviderPresets, EveryKnownProviderHasImapOn993WithTls) {
    EXPECT_EQ(provider_presets(Provider::custom), std::nullopt);
    for (const Provider p : {Provider::gmail, Provider::microsoft, Provider::icloud, Provider::fastmail,
                             Provider::gmx, Provider::web_de}) {
        const auto presets = provider_presets(p);
        ASSERT_TRUE(presets);
        EXPECT_EQ(presets->first.port, 993);
        EXPECT_EQ(presets->first.security, Security::tls);
        EXPECT_FALSE(presets->second.host.empty());
    }
    EXPECT_EQ(provider_presets(Provider::microsoft)->second,
              (ServerConfig{"smtp.office365.com", 587, Security::start_tls}));
}

// Trimmed names made only of ASCII letters, digits, '-' and '_' stay as they are, except Junk and
// NotJunk in any case. Those and all other names get the $ob_ prefix and lowercase hex digits, and
// a blank name gives the bare prefix.
TEST(TagKeywords, EncodingTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"Privat", "Privat"},
        {" Privat ", "Privat"},
        {"Privat-2_x", "Privat-2_x"},
        {"Junk", "$ob_4a756e6b"},
        {"notjunk", "$ob_6e6f746a756e6b"},
        {"NotJunk", "$ob_4e6f744a756e6b"},
        {"B\u00fcro", "$ob_42c3bc726f"},
        {"Rechnung 2024", "$ob_526563686e756e672032303234"},
        {"a.b", "$ob_612e62"},
        {"$x", "$ob_2478"},
        {"  ", "$ob_"},
    };
    for (const auto& [name, keyword] : cases) EXPECT_EQ(tag_to_keyword(name), keyword) << name;
}

// Either hex case decodes. An odd, empty or non-hex digit run, another prefix case, system flags,
// $-names, reserved names and some decoded results give nothing. Plain names come back unchanged,
// and decoded names are not trimmed.
TEST(TagKeywords, DecodingTable) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"$ob_4a756e6b", "Junk"},  {"$ob_4A756E6B", "Junk"},   {"$ob_4a7", std::nullopt},
        {"$ob_zz", std::nullopt},  {"$ob_", std::nullopt},     {"$ob_20", std::nullopt},
        {"$ob_ff", std::nullopt},  {"$Ob_4a756e6b", std::nullopt}, {"\\Seen", std::nullopt},
        {"$Forwarded", std::nullopt}, {"forwarded", std::nullopt}, {"Junk", std::nullopt},
        {"Projekt", "Projekt"},    {"$ob_20582020", " X  "},
    };
    for (const auto& [keyword, tag] : cases) EXPECT_EQ(keyword_to_tag(keyword), tag) << keyword;
}

TEST(TagKeywords, RoundTripGivesTrimmedName) {
    for (const std::string& name : std::vector<std::string>{"Privat", " B\u00fcro ", "Junk", "a b", "$$", "\u65e5\u672c", "notphishing"}) {
        EXPECT_EQ(keyword_to_tag(tag_to_keyword(name)), std::string(name == " B\u00fcro " ? "B\u00fcro" : name));
    }
    EXPECT_FALSE(is_reserved_keyword(""));
}

// The name Inbox outweighs the attributes, and attributes match in any case. A name alone gives no
// role in a LIST reply, and folder_role_from_name reads only the lowercase names that to_string
// writes.
TEST(FolderRoles, FromListReplyAndFromStoredName) {
    using Attrs = std::vector<std::string>;
    EXPECT_EQ(folder_role_for("Inbox", Attrs{"\\Sent"}), FolderRole::inbox);
    EXPECT_EQ(folder_role_for("Gesendet", Attrs{"\\HasNoChildren", "\\Sent"}), FolderRole::sent);
    EXPECT_EQ(folder_role_for("X", Attrs{"\\Junk", "\\Trash"}), FolderRole::junk);
    EXPECT_EQ(folder_role_for("X", Attrs{"\\ALL"}), FolderRole::all);
    EXPECT_EQ(folder_role_for("X", Attrs{"\\Important"}), FolderRole::other);
    EXPECT_EQ(folder_role_for("INBOX.Sent", Attrs{}), FolderRole::other);
    EXPECT_EQ(folder_role_from_name("trash"), FolderRole::trash);
    EXPECT_EQ(folder_role_from_name("Inbox"), FolderRole::other);
    EXPECT_EQ(folder_role_from_name(""), FolderRole::other);
    EXPECT_EQ(to_string(FolderRole::flagged), "flagged");
}

}  // namespace
}  // namespace ombrelin::core
