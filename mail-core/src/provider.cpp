/*
 * Finds the mail provider for an email address from its domain, and gives that provider's IMAP and
 * SMTP settings from one static table. detect_provider lowers the text after the last '@' (ASCII
 * only) and compares it exactly with each row's domains, falling back to Provider::custom.
 * provider_presets searches the same table by provider, so custom, which has no row, gets no
 * presets. provider_label gives the display names. calendar_capable allows calendars only for two
 * providers, and only when they sign in with OAuth2.
 */
#include "mail_core/provider.hpp"

#include "mail_core/unicode.hpp"

#include <array>

namespace ombrelin::core {

namespace {

// Everything known about one provider, from its own public documentation.
struct ProviderPreset {
    Provider provider;
    // The list has six slots so that every row has the same type. A shorter list leaves its
    // remaining slots as empty views, which detect_provider skips.
    std::array<std::string_view, 6> domains;  // unused slots are empty
    ServerConfig imap;
    ServerConfig smtp;
};

const std::array<ProviderPreset, 6>& preset_table() {
    // As a function-local static, the table is built once on the first call and shared by every
    // later lookup.
    static const std::array<ProviderPreset, 6> table{{
        {Provider::gmail,
         {"gmail.com", "googlemail.com"},
         {"imap.gmail.com", 993, Security::tls},
         {"smtp.gmail.com", 465, Security::tls}},
        {Provider::microsoft,
         {"outlook.com", "outlook.de", "hotmail.com", "hotmail.de", "live.com", "msn.com"},
         {"outlook.office365.com", 993, Security::tls},
         {"smtp.office365.com", 587, Security::start_tls}},
        {Provider::icloud,
         {"icloud.com", "me.com", "mac.com"},
         {"imap.mail.me.com", 993, Security::tls},
         {"smtp.mail.me.com", 587, Security::start_tls}},
        {Provider::fastmail,
         {"fastmail.com", "fastmail.fm"},
         {"imap.fastmail.com", 993, Security::tls},
         {"smtp.fastmail.com", 465, Security::tls}},
        {Provider::gmx,
         {"gmx.de", "gmx.at", "gmx.ch", "gmx.net"},
         {"imap.gmx.net", 993, Security::tls},
         {"mail.gmx.net", 587, Security::start_tls}},
        {Provider::web_de,
         {"web.de"},
         {"imap.web.de", 993, Security::tls},
         {"smtp.web.de", 587, Security::start_tls}},
    }};
    return table;
}

}  // namespace

Provider detect_provider(std::string_view email) {
    const auto at = email.rfind('@');
    if (at == std::string_view::npos || at + 1 == email.size()) return Provider::custom;
    const std::string domain = to_lower_ascii(email.substr(at + 1));
    for (const ProviderPreset& preset : preset_table()) {
        for (const std::string_view known : preset.domains) {
            if (!known.empty() && known == domain) return preset.provider;
        }
    }
    return Provider::custom;
}

std::optional<std::pair<ServerConfig, ServerConfig>> provider_presets(Provider provider) {
    for (const ProviderPreset& preset : preset_table()) {
        if (preset.provider == provider) return std::pair{preset.imap, preset.smtp};
    }
    // Provider::custom has no row in the table, so it ends up here.
    return std::nullopt;
}

std::string_view provider_label(Provider provider) {
    switch (provider) {
        case Provider::gmail: return "Gmail";
        case Provider::microsoft: return "Outlook / Microsoft 365";
        case Provider::icloud: return "iCloud";
        case Provider::fastmail: return "Fastmail";
        case Provider::gmx: return "GMX";
        case Provider::web_de: return "WEB.DE";
        case Provider::custom: return "Other (IMAP/SMTP)";
    }
    // Reached only for a value that is none of the listed enumerators.
    return "";
}

bool calendar_capable(Provider provider, AuthKind auth) {
    // Both conditions must hold. For example, gmail with password sign-in gives false, and so does
    // any other provider with OAuth2.
    return (provider == Provider::gmail || provider == Provider::microsoft) && auth == AuthKind::o_auth2;
}

}  // namespace ombrelin::core
