/*
 * Turns sign-in errors into German messages for the user. A rejection's detail is searched for
 * known provider error codes, which pick an explanation that still quotes the full reply.
 * Cancellation and timeout get fixed texts, and every other kind uses format_auth_error.
 */
#include "mail_auth/sign_in_texts.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace ombrelin::auth {

namespace {

enum class Explanation { Consent, ClientId, Redirect };

// Checked in this order; the first fragment found decides.
constexpr std::array<std::pair<std::string_view, Explanation>, 7> known_faults{{
    {"AADSTS65001", Explanation::Consent},
    {"consent_required", Explanation::Consent},
    {"AADSTS700016", Explanation::ClientId},
    {"unauthorized_client", Explanation::ClientId},
    {"invalid_client", Explanation::ClientId},
    {"AADSTS50011", Explanation::Redirect},
    {"redirect_uri", Explanation::Redirect},
}};

std::string provider_name(OAuthProvider provider) {
    return provider == OAuthProvider::Google ? "Google" : "Microsoft";
}

// Table order decides, not position in the reply: a reply holding both "redirect_uri" and
// "invalid_client" is explained as a client id fault. When no fragment is found, the provider's
// generic rejection text is used.
std::string rejection_text(OAuthProvider provider, const std::string& reply) {
    for (const auto& [fragment, explanation] : known_faults) {
        if (reply.find(fragment) == std::string::npos) continue;
        switch (explanation) {
            case Explanation::Consent:
                return provider_name(provider) +
                       ": Für diese App fehlt die Zustimmung. In Microsoft 365 muss ggf. ein Administrator der App "
                       "zustimmen. (" + reply + ")";
            case Explanation::ClientId:
                return provider_name(provider) +
                       " kennt die eingetragene Client-ID nicht. Bitte Client-ID und Mandant prüfen. (" + reply + ")";
            case Explanation::Redirect:
                // The redirect explanation names no provider and is the same for both.
                return "In der App-Registrierung fehlt die Umleitungs-URI \u201Ehttp://localhost\u201C (Plattform "
                       "\u201EMobile und Desktop\u201C). (" + reply + ")";
        }
    }
    return provider_name(provider) + " hat die Anmeldung abgelehnt: " + reply;
}

}  // namespace

std::string oauth_error_text(OAuthProvider provider, AuthError error) {
    switch (error.kind) {
        case AuthErrorKind::Rejected: return rejection_text(provider, error.detail);
        case AuthErrorKind::Cancelled: return "Anmeldung abgebrochen.";
        // The five minutes in this text are a literal here, not read from any timing setting.
        case AuthErrorKind::TimedOut: return "Die Anmeldung im Browser wurde nicht innerhalb von 5 Minuten abgeschlossen.";
        default: return format_auth_error(error);
    }
}

// A registered client is passed through; an absent one becomes an auth error asking the user to
// sign in again.
std::expected<OAuthClient, core::CoreError> missing_oauth_app_text(std::optional<OAuthClient> client) {
    if (client) return std::move(*client);
    return std::unexpected(
        core::CoreError::auth("Keine OAuth-App eingetragen (oauth-clients.toml). Konto bitte neu anmelden."));
}

}  // namespace ombrelin::auth
