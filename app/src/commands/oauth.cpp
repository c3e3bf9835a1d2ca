// The OAuth app registrations (status and save) and the commands around a browser sign-in (start
// and cancel). The sign-in itself is in browser_sign_in.cpp.

#include "command_support.hpp"
#include "registration.hpp"

#include "app/mail_commands.hpp"

#include <mail_auth/auth_error.hpp>
#include <mail_core/unicode.hpp>
#include <mail_sync/engine.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;

// Each call reloads the registrations from disk through reload_oauth_clients, so the engine also
// receives the current set. The path is reported as valid UTF-8 for the page.
Answer<OAuthStatus> oauth_status(AppState& state) {
    auto clients = reload_oauth_clients(state);
    if (!clients) return failure(std::move(clients.error()));
    OAuthStatus status;
    status.path = core::to_valid_utf8(state.oauth_clients_path.native());
    status.google = auth::oauth_client_for(*clients, auth::OAuthProvider::Google) != nullptr;
    status.microsoft = auth::oauth_client_for(*clients, auth::OAuthProvider::Microsoft) != nullptr;
    return status;
}

Answer<void> oauth_cancel(AppState& state) {
    // take() empties the slot. A second cancel, or a cancel while no sign-in is waiting, therefore
    // sends nothing.
    if (auto sender = state.sign_in_cancel.take()) sender->send();
    return {};
}

Answer<void> save_oauth_client(AppState& state, core::Provider provider, std::string client_id,
                               std::optional<std::string> client_secret, std::optional<std::string> tenant) {
    auto saved = auth::save_oauth_client(state.oauth_clients_path, state.oauth_defaults_path, provider, client_id,
                                         client_secret, tenant);
    // On a failed save the engine keeps the registrations it had.
    if (!saved) return failure(std::move(saved.error()));
    state.engine->set_oauth_clients(std::move(*saved));
    return {};
}

// The sign-in's loopback listeners, timers and cancel race run on a strand of their own.
asio::awaitable<Answer<core::AccountId>> oauth_sign_in(std::shared_ptr<AppHandle> handle,
                                                       std::shared_ptr<AppState> state, core::Provider provider,
                                                       std::string email, std::optional<std::string> name) {
    // Each sign-in gets a new strand on the engine's executor. The command's own coroutine awaits
    // the result through use_awaitable.
    auto strand = asio::make_strand(state->engine->options().executor);
    co_return co_await asio::co_spawn(
        strand, run_browser_sign_in(std::move(handle), std::move(state), provider, std::move(email), std::move(name)),
        asio::use_awaitable);
}

}  // namespace

// The clients are loaded from the user's file together with the defaults file. The engine gets a
// copy before the set is returned, so status, sign-in and save all leave it current.
std::expected<auth::OAuthClients, std::string> reload_oauth_clients(AppState& state) {
    auto clients = auth::load_oauth_clients(state.oauth_clients_path, state.oauth_defaults_path);
    if (!clients) return std::unexpected(auth::format_auth_error(clients.error()));
    state.engine->set_oauth_clients(*clients);
    return std::move(*clients);
}

void register_oauth_commands(CommandHandlers& handlers) {
    handlers.set<command::OAuthStatus>(oauth_status);
    handlers.set<command::OAuthCancel>(oauth_cancel);
    handlers.set<command::SaveOAuthClient>(save_oauth_client);
    handlers.set<command::OAuthSignIn>(oauth_sign_in);
}

}  // namespace ombrelin::app
