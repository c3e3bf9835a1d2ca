/*
 * Checks the pure OAuth helpers by comparing exact strings: fixed scope strings, provider endpoint
 * URLs with Microsoft's tenant segment and host overrides, PKCE verifier and challenge generation,
 * percent and query encoding, and the full authorization URL. Any change in parameter order,
 * trimming or encoding shows up as a mismatch here before it reaches a provider.
 */
#include "mail_auth/oauth_endpoints.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ombrelin::auth {
namespace {

// The sizes are character lengths of space-separated scope strings. For Google, 24 for the mail
// URL, 40 for each of the calendar and contacts URLs, and 6, 5 and 7 for openid, email and
// profile, plus five spaces, give 127.
TEST(OAuthEndpointsTest, ScopeListsHaveTheirFixedLengths) {
    EXPECT_EQ(GOOGLE_SCOPES.size(), 127u);
    EXPECT_EQ(MICROSOFT_SCOPES.size(), 121u);
    EXPECT_EQ(GRAPH_SCOPES.size(), 109u);
}

TEST(OAuthEndpointsTest, MicrosoftTenantSegmentFallsBackToCommon) {
    // An absent, empty or all-blank tenant each yield the common segment; any other tenant text
    // goes into the path as given.
    for (const auto& tenant : {std::optional<std::string>(), std::optional<std::string>(""),
                               std::optional<std::string>("   ")}) {
        const OAuthClient client{"id", std::nullopt, tenant};
        EXPECT_EQ(authorize_url(OAuthProvider::Microsoft, client),
                  "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
        EXPECT_EQ(token_url(OAuthProvider::Microsoft, client), "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    }
    const OAuthClient contoso{"id", std::nullopt, std::string("contoso.onmicrosoft.com")};
    EXPECT_EQ(token_url(OAuthProvider::Microsoft, contoso),
              "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token");
    // Google endpoints ignore the tenant completely.
    EXPECT_EQ(authorize_url(OAuthProvider::Google, contoso), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(token_url(OAuthProvider::Google, contoso), "https://oauth2.googleapis.com/token");
    // Passing hosts replaces the default bases; Google's token URL is built on the second of the
    // three hosts plus /token.
    const OAuthHosts loopback{"https://127.0.0.1:1", "https://127.0.0.1:2", "https://127.0.0.1:3"};
    EXPECT_EQ(token_url(OAuthProvider::Google, contoso, loopback), "https://127.0.0.1:2/token");
}

// A fixed verifier must always give the same challenge, tying derive_code_challenge to the S256
// method that authorization URLs announce.
TEST(OAuthEndpointsTest, ChallengeOfTheRfc7636Example) {
    EXPECT_EQ(derive_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Each verifier is two 32-digit UUIDs without dashes. Index 12 is the version digit and 16 the
// variant digit of the first; 44 and 48 (32 plus 12 and 16) are those of the second. A
// 43-character challenge with no '=', '+' or '/' fits unpadded base64url of a 32-byte digest,
// since 256 bits at 6 per character round up to 43.
TEST(OAuthEndpointsTest, VerifiersAreTwoRandomVersion4Uuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string verifier = generate_verifier();
        ASSERT_EQ(verifier.size(), 64u);
        EXPECT_EQ(verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(verifier[12], '4');
        EXPECT_EQ(verifier[44], '4');
        EXPECT_NE(std::string_view("89ab").find(verifier[16]), std::string_view::npos);
        EXPECT_NE(std::string_view("89ab").find(verifier[48]), std::string_view::npos);
        const std::string challenge = derive_code_challenge(verifier);
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(OAuthEndpointsTest, PercentEncoding) {
    // Only letters, digits and - . _ ~ pass through. Every other byte, including each byte of a
    // multi-byte UTF-8 character, becomes % and two upper-case hex digits, and a space becomes %20
    // rather than +.
    EXPECT_EQ(percent_encode_value("http://localhost:53121/"), "http%3A%2F%2Flocalhost%3A53121%2F");
    EXPECT_EQ(percent_encode_value("consent select_account"), "consent%20select_account");
    EXPECT_EQ(percent_encode_value("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encode_value("\xC3\xA4+@&="), "%C3%A4%2B%40%26%3D");
    // Empty values keep their '=', and an empty pair list gives an empty string.
    EXPECT_EQ(build_query({{"a", ""}, {"b", "x y"}}), "a=&b=x%20y");
    EXPECT_EQ(build_query({}), "");
}

TEST(OAuthEndpointsTest, AuthorizationUrlsCarryTheirParametersInOrder) {
    // Client id and login hint are trimmed before use. Google's URL carries neither the client
    // secret nor the tenant, and it ends with access_type=offline and a two-value prompt.
    const OAuthClient google{"  gid.apps  ", std::string("secret"), std::string("ignored")};
    EXPECT_EQ(build_authorization_url(OAuthProvider::Google, google, "http://localhost:53121/", "st", "ch",
                                      std::string_view("  a@b.example ")),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=gid.apps&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A53121%2F"
              "&scope=https%3A%2F%2Fmail.google.com%2F%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar"
              "%20https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcontacts%20openid%20email%20profile"
              "&state=st&code_challenge=ch&code_challenge_method=S256"
              "&access_type=offline&prompt=consent%20select_account&login_hint=a%40b.example");

    // A blank login hint is dropped. Microsoft's authorize path carries the tenant, and its prompt
    // is login with no access_type.
    const OAuthClient microsoft{"mid", std::nullopt, std::string("org")};
    EXPECT_EQ(build_authorization_url(OAuthProvider::Microsoft, microsoft, "http://localhost:1/", "st", "ch",
                                      std::string_view("   ")),
              "https://login.microsoftonline.com/org/oauth2/v2.0/authorize?client_id=mid&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A1%2F"
              "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2Foutlook.office.com"
              "%2FSMTP.Send%20offline_access%20openid%20email%20profile"
              "&state=st&code_challenge=ch&code_challenge_method=S256&prompt=login");
    // With no hint at all, the login_hint parameter is left out entirely.
    EXPECT_EQ(build_authorization_url(OAuthProvider::Microsoft, microsoft, "r", "s", "c", std::nullopt)
                  .find("login_hint"),
              std::string::npos);
}

}  // namespace
}  // namespace ombrelin::auth
