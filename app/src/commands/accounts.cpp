// Password accounts: the presets of the account form, adding an account after a test login, and
// removing an account with everything the engine holds for it.

#include "command_support.hpp"
#include "registration.hpp"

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

// Only providers that need an app password or a mailer setting get a hint. Every other provider
// gets none, so the form shows nothing for them.
std::optional<std::string> preset_hint(core::Provider provider) {
    switch (provider) {
        case core::Provider::icloud:
            return "iCloud requires an app-specific password (https://appleid.apple.com).";
        case core::Provider::fastmail: return "Fastmail requires an app password (Settings > Privacy & Security).";
        case core::Provider::gmx:
        case core::Provider::web_de: return "Enable IMAP/POP3 access in the web mailer settings first.";
        case core::Provider::gmail:
        case core::Provider::microsoft:
        case core::Provider::custom: break;
    }
    return std::nullopt;
}

// A provider passed in wins over the one detected from the address. The two browser providers get
// OAuth2 and every other provider gets password auth. When provider_presets returns nothing, imap
// and smtp keep their default values.
Answer<ProviderPreset> provider_preset(std::string email, std::optional<core::Provider> given) {
    ProviderPreset preset;
    preset.provider = given.value_or(core::detect_provider(email));
    preset.label = std::string(core::provider_label(preset.provider));
    const bool browser = preset.provider == core::Provider::gmail || preset.provider == core::Provider::microsoft;
    preset.auth = browser ? core::AuthKind::o_auth2 : core::AuthKind::password;
    if (auto servers = core::provider_presets(preset.provider)) {
        preset.imap = std::move(servers->first);
        preset.smtp = std::move(servers->second);
    }
    preset.hint = preset_hint(preset.provider);
    return preset;
}

// Same length in bytes and equal with ASCII letters folded: "Anna@x.org " is not "anna@x.org".
bool same_address(std::string_view left, std::string_view right) {
    return left.size() == right.size() && core::to_lower_ascii(left) == core::to_lower_ascii(right);
}

// The username falls back to the trimmed address when none is typed or it is only white space.
// Colour and sort order both come from the count of existing accounts: with three stored accounts
// the new one gets sort order 3 and account_color(3).
store::Account new_password_account(const NewAccount& input, std::size_t existing) {
    const std::string_view email = core::trim_white_space(input.email);
    store::Account account;
    account.id = core::new_id();
    account.provider = input.provider;
    std::optional<std::string_view> name;
    if (input.name) name = *input.name;
    account.address = core::address_new(name, input.email);
    const bool has_username = input.username && !core::trim_white_space(*input.username).empty();
    account.username = has_username ? *input.username : std::string(email);
    account.auth = core::AuthKind::password;
    account.imap = input.imap;
    account.smtp = input.smtp;
    account.color = input.color ? *input.color : std::string(core::account_color(existing));
    account.sort_order = static_cast<std::int32_t>(existing);
    return account;
}

// An Auth error gets a text asking the user to check the username and the password or app
// password. Any other error kind becomes its own text form.
std::string add_failure_text(const core::CoreError& error) {
    if (error.kind == core::CoreErrorKind::Auth) {
        return "Anmeldung abgelehnt. Bitte Benutzername und Passwort (bzw. App-Passwort) pr\u00FCfen.";
    }
    return core::fmt_core_error(error);
}

// The address check, the id and the stored row all happen under account_registration. The first
// sync pass is only started after the lock is released and the add has succeeded.
asio::awaitable<Answer<core::AccountId>> add_account(std::shared_ptr<AppState> state, NewAccount input) {
    const auto engine = state->engine;
    // From the check for the address to the written row: a second add of the same address waits
    // here and then finds the first.
    auto registering = co_await state->account_registration.lock();
    // The list is read after taking the lock, so it already contains any account that an earlier
    // add wrote.
    auto accounts = store::with_cache_list_accounts(engine->store());
    if (!accounts) co_return failure(accounts.error());
    const std::string_view email = core::trim_white_space(input.email);
    if (std::any_of(accounts->begin(), accounts->end(),
                    [&](const store::Account& a) { return same_address(a.address.email, email); })) {
        co_return failure(std::string("Dieses Konto ist bereits eingerichtet."));
    }
    // The size is taken before adding, so it is the new account's zero-based position.
    store::Account account = new_password_account(input, accounts->size());
    const core::AccountId id = account.id;
    // The lock is still held across this await. Releasing it earlier would let a second add of the
    // same address pass the duplicate check.
    auto added = co_await sync::add_password_account(engine, std::move(account), std::move(input.password));
    // Unlocking comes before the failure check, so a refused add releases the lock too.
    registering.unlock();
    if (!added) co_return failure(add_failure_text(added.error()));
    // The pass is spawned and not awaited. The command answers with the id at once.
    sync::spawn(engine->options().executor, sync::new_account_sync_task(engine, id));
    co_return id;
}

// A failure from forget_account becomes the page's text. Success answers with an empty value.
asio::awaitable<Answer<void>> remove_account(std::shared_ptr<AppState> state, core::AccountId account) {
    if (auto removed = co_await sync::forget_account(state->engine, account); !removed) co_return failure(removed.error());
    co_return Answer<void>();
}

}  // namespace

void register_account_commands(CommandHandlers& handlers) {
    handlers.set<command::ProviderPreset>(provider_preset);
    handlers.set<command::AddAccount>(add_account);
    handlers.set<command::RemoveAccount>(remove_account);
}

}  // namespace ombrelin::app
