/*
 * Table-driven checks of how each AuthError variant becomes text. format_auth_error gives an
 * English line, auth_error_text gives a core::CoreError of the matching kind, and oauth_error_text
 * gives the message shown after the browser step. For refusals, oauth_error_text chooses an
 * explanation from known fragments in the provider's reply and otherwise uses a generic refusal
 * line followed by the reply. missing_oauth_app_text either passes a registration through
 * unchanged or reports that none is set.
 */
#include "mail_auth/auth_error.hpp"
#include "mail_auth/sign_in_texts.hpp"

#include <gtest/gtest.h>

namespace ombrelin::auth {
namespace {

using core::CoreError;

// The kinds map as follows: no_credentials and rejected go to auth, credential_store goes to
// storage, network stays network, and oauth_config, cancelled and timed_out go to invalid_input.
// The detail passes through unchanged except for oauth_config, which gets a German prefix.
TEST(AuthErrorTest, EnglishAndGermanTextsOfEveryVariant) {
    struct Case {
        AuthError error;
        std::string english;
        CoreError core;
    };
    const std::vector<Case> cases{
        {AuthError::no_credentials(), "no stored credentials for this account",
         CoreError::auth("Keine gespeicherten Zugangsdaten")},
        {AuthError::credential_store("secret part missing"), "credential store: secret part missing",
         CoreError::storage("secret part missing")},
        {AuthError::oauth_config("x: bad"), "OAuth configuration: x: bad", CoreError::invalid_input("OAuth-Konfiguration: x: bad")},
        {AuthError::rejected("invalid_grant: gone"), "sign-in rejected: invalid_grant: gone",
         CoreError::auth("invalid_grant: gone")},
        {AuthError::cancelled(), "sign-in cancelled", CoreError::invalid_input("Anmeldung abgebrochen")},
        {AuthError::timed_out(), "sign-in timed out",
         CoreError::invalid_input("Anmeldung im Browser nicht rechtzeitig abgeschlossen")},
        {AuthError::network("connection refused"), "network: connection refused", CoreError::network("connection refused")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_auth_error(c.error), c.english);
        // Streaming the English text identifies the failing row.
        EXPECT_EQ(auth_error_text(c.error), c.core) << c.english;
    }
}

// Rows show that the checks are not ordered by position in the reply. "consent_required" wins over
// "invalid_client" even though it comes later. A bare "consent", as in the aadsts65001 row,
// matches nothing and gets the generic refusal line.
TEST(SignInTextsTest, RefusalsAreExplainedByTheFirstKnownFragment) {
    struct Case {
        OAuthProvider provider;
        std::string reply;
        std::string text;
    };
    // This explanation ends with an opening parenthesis, so the row appends the reply and a
    // closing one.
    const std::string redirect_prefix =
        "In der App-Registrierung fehlt die Umleitungs-URI \xE2\x80\x9Ehttp://localhost\xE2\x80\x9C (Plattform "
        "\xE2\x80\x9EMobile und Desktop\xE2\x80\x9C). (";
    const std::vector<Case> cases{
        {OAuthProvider::Microsoft, "invalid_client: AADSTS700016: app not found",
         "Microsoft kennt die eingetragene Client-ID nicht. Bitte Client-ID und Mandant pr\xC3\xBC" "fen. "
         "(invalid_client: AADSTS700016: app not found)"},
        {OAuthProvider::Google, "invalid_client consent_required",
         "Google: F\xC3\xBCr diese App fehlt die Zustimmung. In Microsoft 365 muss ggf. ein Administrator der App "
         "zustimmen. (invalid_client consent_required)"},
        {OAuthProvider::Google, "invalid_client redirect_uri",
         "Google kennt die eingetragene Client-ID nicht. Bitte Client-ID und Mandant pr\xC3\xBC" "fen. "
         "(invalid_client redirect_uri)"},
        {OAuthProvider::Google, "redirect_uri_mismatch", redirect_prefix + "redirect_uri_mismatch)"},
        {OAuthProvider::Microsoft, "aadsts65001: consent", "Microsoft hat die Anmeldung abgelehnt: aadsts65001: consent"},
        {OAuthProvider::Google, "invalid_grant: Token has been expired or revoked.",
         "Google hat die Anmeldung abgelehnt: invalid_grant: Token has been expired or revoked."},
    };
    // Each row wraps its reply in AuthError::rejected, the only variant that goes through fragment
    // matching here.
    for (const auto& c : cases) EXPECT_EQ(oauth_error_text(c.provider, AuthError::rejected(c.reply)), c.text);
}

// cancelled and timed_out get their own sentences, and the timeout text states 5 minutes. network
// and no_credentials fall back to the English text of format_auth_error.
TEST(SignInTextsTest, OtherFailuresOfTheBrowserStep) {
    EXPECT_EQ(oauth_error_text(OAuthProvider::Google, AuthError::cancelled()), "Anmeldung abgebrochen.");
    EXPECT_EQ(oauth_error_text(OAuthProvider::Google, AuthError::timed_out()),
              "Die Anmeldung im Browser wurde nicht innerhalb von 5 Minuten abgeschlossen.");
    EXPECT_EQ(oauth_error_text(OAuthProvider::Microsoft, AuthError::network("timeout")), "network: timeout");
    EXPECT_EQ(oauth_error_text(OAuthProvider::Microsoft, AuthError::no_credentials()),
              "no stored credentials for this account");
}

TEST(SignInTextsTest, MissingRegistration) {
    // The padded id and the empty secret are kept as given; the registration must come back equal,
    // untrimmed.
    const OAuthClient client{" id ", std::string(), std::string("t")};
    EXPECT_EQ(missing_oauth_app_text(client), client);
    // Without a registration the result is an auth CoreError telling the user to sign in again.
    EXPECT_EQ(missing_oauth_app_text(std::nullopt).error(),
              CoreError::auth("Keine OAuth-App eingetragen (oauth-clients.toml). Konto bitte neu anmelden."));
}

}  // namespace
}  // namespace ombrelin::auth
