/*
 * Checks the exact JSON text that core::write_json produces for the app's result types, comparing
 * whole strings so that key order, spacing and escaping all count. Keys come out in the order the
 * types declare their members, with no whitespace between tokens. Empty optionals are written as
 * null and empty vectors as [], strings are escaped, and bytes that are not valid UTF-8 are
 * replaced rather than rejected.
 */
#include "app_bridge/result_writers.hpp"

#include <gtest/gtest.h>

namespace ombrelin::app {
namespace {

using core::AuthKind;
using core::Provider;
using core::Security;

TEST(ResultWriters, KeysInDeclaredOrderAndAbsentValuesAsNull) {
    // The three trailing nullopts (imap, smtp, hint) each appear as null in the output rather than
    // being left out.
    const ProviderPreset custom{Provider::custom, "Anderer Anbieter", AuthKind::password, std::nullopt, std::nullopt,
                                std::nullopt};
    EXPECT_EQ(core::write_json(custom),
              R"({"provider":"custom","label":"Anderer Anbieter","auth":"password","imap":null,"smtp":null,)"
              R"("hint":null})");
    const ProviderPreset gmail{Provider::gmail,
                               "Gmail",
                               AuthKind::o_auth2,
                               core::ServerConfig{"imap.gmail.com", 993, Security::tls},
                               core::ServerConfig{"smtp.gmail.com", 587, Security::start_tls},
                               "Anmeldung \"im\" Browser"};
    EXPECT_EQ(core::write_json(gmail),
              R"({"provider":"gmail","label":"Gmail","auth":"o_auth2",)"
              R"("imap":{"host":"imap.gmail.com","port":993,"security":"tls"},)"
              R"("smtp":{"host":"smtp.gmail.com","port":587,"security":"start_tls"},)"
              R"("hint":"Anmeldung \"im\" Browser"})");
}

TEST(ResultWriters, OpenedMessageWithAndWithoutAttachments) {
    const OpenedMessage plain{"<html></html>", 0, false, {}};
    EXPECT_EQ(core::write_json(plain), R"({"document":"<html></html>","blocked_remote":0,"remote_allowed":false,)"
                                R"("attachments":[]})");
    // 18446744073709551615 is the largest 64-bit unsigned value and 4294967296 is one past the
    // 32-bit range, so the expected text shows that both are written as exact integers. The ä
    // stays raw UTF-8, while the newline and the tab become \n and \t escapes.
    const OpenedMessage rich{"<p>\u00e4</p>\n",
                             18446744073709551615ULL,
                             true,
                             {{0, "a.pdf", "application/pdf", 12}, {3, "b\tc.png", "image/png", 4294967296ULL}}};
    EXPECT_EQ(core::write_json(rich),
              R"({"document":"<p>ä</p>\n","blocked_remote":18446744073709551615,"remote_allowed":true,)"
              R"("attachments":[{"index":0,"filename":"a.pdf","mime_type":"application/pdf","size":12},)"
              R"({"index":3,"filename":"b\tc.png","mime_type":"image/png","size":4294967296}]})");
}

TEST(ResultWriters, ReplyContextOAuthStatusAndPimAccounts) {
    EXPECT_EQ(core::write_json(ReplyContext{{}, ""}), R"({"references":[],"text":""})");
    EXPECT_EQ(core::write_json(ReplyContext{{"<a@x>", "<b@x>"}, "Zitat\r\n"}),
              R"({"references":["<a@x>","<b@x>"],"text":"Zitat\r\n"})");
    EXPECT_EQ(core::write_json(OAuthStatus{"/home/u/.config/app/oauth-clients.toml", true, false}),
              R"({"path":"/home/u/.config/app/oauth-clients.toml","google":true,"microsoft":false})");
    const std::vector<PimAccountStatus> accounts{
        {core::parse_uuid("0b1c2d3e-4f50-4617-8899-aabbccddeeff").value(), true}};
    EXPECT_EQ(core::write_json(accounts), R"([{"account":"0b1c2d3e-4f50-4617-8899-aabbccddeeff","blocked":true}])");
    EXPECT_EQ(core::write_json(std::vector<PimAccountStatus>{}), "[]");
}

TEST(ResultWriters, InvalidUtf8BecomesReplacementCharacters) {
    // The two bytes inside the reference and the one byte after "caf" are not valid UTF-8. The
    // expected text has one replacement character for each of them, and the rest of each string is
    // kept as it was.
    EXPECT_EQ(core::write_json(ReplyContext{{"<\xc0\xaf@x>"}, "caf\xe9"}),
              "{\"references\":[\"<\xef\xbf\xbd\xef\xbf\xbd@x>\"],\"text\":\"caf\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace ombrelin::app
