// The browser sign-in of a Google or Microsoft account, from the provider check to the stored
// account and its first pass: loopback listeners, the authorization page in the user's browser,
// the code exchange raced against the user's cancel, then the account found or made and proved
// with one IMAP login. No secret, code, verifier or state ever reaches a log line or a text.

#include "command_support.hpp"

#include "app/mail_commands.hpp"

#include <mail_auth/auth_error.hpp>
#include <mail_auth/id_token.hpp>
#include <mail_auth/loopback_receiver.hpp>
#include <mail_auth/oauth_endpoints.hpp>
#include <mail_auth/sign_in_cancel.hpp>
#include <mail_auth/sign_in_texts.hpp>
#include <mail_core/provider.hpp>
#include <mail_core/unicode.hpp>
#include <mail_store/access.hpp>
#include <mail_sync/accounts.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/join_handle.hpp>
#include <mail_sync/tasks.hpp>

#include <algorithm>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;

// Same length in bytes and equal with only ASCII letters folded: "Ä" is not "ä".
bool same_address(std::string_view left, std::string_view right) {
    return left.size() == right.size() && core::to_lower_ascii(left) == core::to_lower_ascii(right);
}

std::string mismatch_text(std::string_view signed_in, std::string_view entered) {
    const std::string entered_text(entered);
    return "Im Browser wurde " + std::string(signed_in) + " angemeldet, nicht " + entered_text +
           ". Es wurde nichts \u00FCbernommen. Falls Microsoft eine Administrator-Zustimmung verlangt hat: Diese muss "
           "einmalig f\u00FCr die ganze Organisation erteilt werden (Entra Admin Center \u2192 App-Registrierungen "
           "\u2192 Ombrelin \u2192 API-Berechtigungen \u2192 \u201EAdministratorzustimmung erteilen\u201C, siehe "
           "docs/oauth-einrichtung.md). Danach erneut mit " +
           entered_text + " anmelden.";
}

// A refused registration, in the words of the provider the user just signed in with.
std::string registration_failure_text(core::Provider provider, const store::Account& account,
                                      const core::CoreError& error) {
    if (error.kind != core::CoreErrorKind::Auth) return core::fmt_core_error(error);
    if (provider == core::Provider::microsoft) {
        return "Microsoft hat die Anmeldung best\u00E4tigt, aber der IMAP-Server lehnt sie f\u00FCr " + account.username +
               " ab. Meist ist IMAP f\u00FCr das Postfach deaktiviert (Microsoft 365 Admin Center \u2192 Benutzer "
               "\u2192 E-Mail \u2192 E-Mail-Apps verwalten).";
    }
    return "Google hat die Anmeldung best\u00E4tigt, aber IMAP lehnt sie ab: " + error.detail;
}

// The display name of a new account: the one typed, else the one the ID token names.
std::optional<std::string_view> display_name(const std::optional<std::string>& typed,
                                             const std::optional<std::string>& from_token) {
    if (typed && !core::trim_white_space(*typed).empty()) return *typed;
    if (from_token) return *from_token;
    return std::nullopt;
}

struct Candidate {
    store::Account account;
    sync::Registration registration = sync::Registration::new_account;
};

// The stored OAuth account of the address and provider (only its username follows the typing),
// else a new one with the provider's servers and the next colour. The text when another kind of
// account has the address, or the provider has no servers.
std::expected<Candidate, std::string> account_for(const std::vector<store::Account>& accounts,
                                                  const AppState& state, core::Provider provider,
                                                  const std::string& entered, const std::optional<std::string>& name,
                                                  const auth::IdTokenIdentity& identity) {
    const auto presets = state.sign_in_presets(provider);
    if (!presets) return std::unexpected(std::string("Keine Servervorgaben f\u00FCr diesen Anbieter."));
    const auto existing = std::find_if(accounts.begin(), accounts.end(),
                                       [&](const store::Account& a) { return same_address(a.address.email, entered); });
    if (existing != accounts.end()) {
        if (existing->auth == core::AuthKind::password || existing->provider != provider) {
            return std::unexpected(
                std::string("Dieses Konto ist bereits mit Passwort eingerichtet. Bitte zuerst entfernen."));
        }
        Candidate reused{*existing, sync::Registration::existing_account};
        reused.account.username = entered;
        return reused;
    }
    Candidate fresh;
    store::Account& account = fresh.account;
    account.id = core::new_id();
    account.provider = provider;
    account.address = core::address_new(display_name(name, identity.name), entered);
    account.username = entered;
    account.auth = core::AuthKind::o_auth2;
    account.imap = presets->first;
    account.smtp = presets->second;
    account.color = std::string(core::account_color(accounts.size()));
    account.sort_order = static_cast<std::int32_t>(accounts.size());
    return fresh;
}

struct Listening {
    auth::LoopbackListeners listeners;
    std::string redirect_uri;
    std::string verifier;
    std::string state;
    std::string url;
};

// Listeners bound, PKCE verifier and state drawn, authorization URL built.
std::expected<Listening, std::string> listen_for_redirect(const asio::any_io_executor& executor,
                                                          auth::OAuthProvider provider, const auth::OAuthClient& client,
                                                          std::string_view entered, const auth::OAuthHosts& hosts) {
    auto listeners = auth::bind_loopback(executor);
    if (!listeners) return std::unexpected(auth::format_auth_error(listeners.error()));
    std::string redirect_uri = listeners->redirect_uri();
    std::string verifier = auth::generate_verifier();
    std::string state = auth::generate_verifier();
    std::string url = auth::build_authorization_url(provider, client, redirect_uri, state,
                                                    auth::derive_code_challenge(verifier), entered, hosts);
    return Listening{std::move(*listeners), std::move(redirect_uri), std::move(verifier), std::move(state),
                     std::move(url)};
}

}  // namespace

asio::awaitable<Answer<core::AccountId>> complete_sign_in(std::shared_ptr<AppState> state, core::Provider provider,
                                                          std::string entered, std::optional<std::string> name,
                                                          auth::Tokens tokens) {
    const auto engine = state->engine;
    const auth::IdTokenIdentity identity = auth::decode_id_token(tokens);
    if (identity.email && !same_address(*identity.email, entered)) {
        co_return failure(mismatch_text(*identity.email, entered));
    }
    // From the account list to the written row: a second sign-in (or add) of the address waits.
    auto registering = co_await state->account_registration.lock();
    auto accounts = store::with_cache_list_accounts(engine->store());
    if (!accounts) co_return failure(accounts.error());
    auto candidate = account_for(*accounts, *state, provider, entered, name, identity);
    if (!candidate) co_return failure(std::move(candidate.error()));
    const store::Account account = candidate->account;
    auto registered = co_await sync::register_oauth_account(engine, account, std::move(tokens), candidate->registration);
    if (!registered) co_return failure(registration_failure_text(provider, account, registered.error()));
    co_return account.id;
}

asio::awaitable<Answer<core::AccountId>> run_browser_sign_in(std::shared_ptr<AppHandle> handle,
                                                             std::shared_ptr<AppState> state, core::Provider provider,
                                                             std::string email, std::optional<std::string> name) {
    const auto oauth_provider = auth::oauth_provider_for(provider);
    if (!oauth_provider) {
        co_return failure(std::string(core::provider_label(provider)) + " unterst\u00FCtzt keine Browser-Anmeldung.");
    }
    auto clients = reload_oauth_clients(*state);
    if (!clients) co_return failure(std::move(clients.error()));
    const auth::OAuthClient* registered = auth::oauth_client_for(*clients, *oauth_provider);
    if (registered == nullptr) {
        co_return failure(std::string("F\u00FCr diesen Anbieter ist noch keine App-Registrierung eingetragen."));
    }
    const auth::OAuthClient client = *registered;
    const std::string entered(core::trim_white_space(email));

    const auto engine = state->engine;
    const auto executor = co_await asio::this_coro::executor;
    auto listening = listen_for_redirect(executor, *oauth_provider, client, entered, engine->options().token_endpoint.hosts);
    if (!listening) co_return failure(std::move(listening.error()));
    if (auto opened = handle->open_url(listening->url); !opened) {
        co_return failure("Browser konnte nicht ge\u00F6ffnet werden: " + opened.error());
    }

    auto cancel = auth::make_sign_in_cancel(executor);
    state->sign_in_cancel.put(std::move(cancel.first));
    auto exchanged = co_await auth::race_with_cancel(
        auth::exchange_code(listening->listeners, std::move(listening->state), std::move(listening->redirect_uri),
                            std::move(listening->verifier), *oauth_provider, client, engine->options().token_endpoint,
                            state->sign_in_timings),
        std::move(cancel.second));
    state->sign_in_cancel.take();
    handle->show_main_window();
    if (!exchanged) co_return failure(auth::oauth_error_text(*oauth_provider, std::move(exchanged.error())));

    auto signed_in = co_await complete_sign_in(state, provider, entered, std::move(name), std::move(*exchanged));
    if (!signed_in) co_return signed_in;
    sync::spawn(engine->options().executor, sync::new_account_sync_task(engine, *signed_in));
    co_return signed_in;
}

}  // namespace ombrelin::app
