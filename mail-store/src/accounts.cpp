/*
 * Maps account rows to Account values and back. account_from_row checks the row for read errors
 * and parses the provider, the auth kind and the two server configs. list_accounts reads every row
 * through it. upsert_account writes a whole account in one statement, and delete_account removes
 * an account and its messages' full-text rows in one transaction.
 */
#include "mail_store/accounts.hpp"

#include "account_id.hpp"

#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

namespace ombrelin::store {

namespace {

// A config that does not parse becomes a json error that carries the parser's error.
std::expected<core::ServerConfig, StoreError> server_config_from_text(const std::string& text) {
    auto config = core::parse_server_config_json(text);
    if (!config) return std::unexpected(StoreError::json(config.error()));
    return *config;
}

}  // namespace

// Columns are found by name, so the column order of SELECT * does not matter. Read errors are
// checked after each group of reads and before any parsing, so a failed read is reported ahead of
// any parse error it might cause.
std::expected<Account, StoreError> account_from_row(Row& row) {
    const auto fail = [&]() { return std::unexpected(*row.error()); };
    Account account;

    auto id = read_account_id(row, row.column("id"));
    if (!id) return std::unexpected(std::move(id.error()));
    account.id = *id;

    const std::string provider_text = row.text(row.column("provider"));
    if (row.error()) return fail();
    auto provider = core::provider_from_name(provider_text);
    if (!provider) return std::unexpected(StoreError::json(provider.error()));
    account.provider = *provider;

    const std::optional<std::string> name = row.optional_text(row.column("name"));
    const std::string email = row.text(row.column("email"));
    account.username = row.text(row.column("username"));
    if (row.error()) return fail();
    account.address = core::address_new(name, email);

    const std::string auth_text = row.text(row.column("auth"));
    if (row.error()) return fail();
    auto auth = core::parse_auth_kind(auth_text);
    if (!auth) return std::unexpected(StoreError::json(auth.error()));
    account.auth = *auth;

    // Both server configs go through the same steps; each pair names a column and the Account
    // field that its parsed config goes into.
    for (auto [column, config] : {std::pair{"imap_json", &account.imap}, std::pair{"smtp_json", &account.smtp}}) {
        const std::string text = row.text(row.column(column));
        if (row.error()) return fail();
        auto parsed = server_config_from_text(text);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        *config = std::move(*parsed);
    }

    account.color = row.optional_text(row.column("color"));
    account.signature = row.optional_text(row.column("signature"));
    account.sort_order = row.int32(row.column("sort_order"));
    if (row.error()) return fail();
    return account;
}

std::expected<std::vector<Account>, StoreError> list_accounts(Connection& connection) {
    // Rows come ordered by sort_order, with ties broken by email.
    auto statement = connection.prepare("SELECT * FROM accounts ORDER BY sort_order, email");
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_all<Account>(*statement, account_from_row);
}

std::expected<void, StoreError> upsert_account(Connection& connection, const Account& account) {
    const std::string id = core::to_string(account.id);
    const std::string imap = core::write_server_config_json(account.imap);
    const std::string smtp = core::write_server_config_json(account.smtp);
    // For an existing id, every other column is overwritten with the new values, so no field of
    // the old row survives the call.
    return execute(
        connection, Prepare::once,
        "INSERT INTO accounts (id, provider, name, email, username, auth, imap_json, smtp_json, color, signature, "
        "sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "ON CONFLICT(id) DO UPDATE SET provider=excluded.provider, name=excluded.name, email=excluded.email, "
        "username=excluded.username, auth=excluded.auth, imap_json=excluded.imap_json, "
        "smtp_json=excluded.smtp_json, color=excluded.color, signature=excluded.signature, "
        "sort_order=excluded.sort_order",
        id, core::to_string(account.provider), account.address.name, account.address.email, account.username,
        core::to_string(account.auth), imap, smtp, account.color, account.signature, account.sort_order);
}

std::expected<void, StoreError> delete_account(Connection& connection, const core::AccountId& id) {
    const std::string id_text = core::to_string(id);
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        // Runs first because its subquery finds the rowids through the account's rows in messages.
        if (auto done = execute(connection, Prepare::once,
                                "DELETE FROM messages_fts WHERE rowid IN (SELECT id FROM messages WHERE account_id = ?1)",
                                id_text);
            !done) {
            return done;
        }
        if (auto done = execute(connection, Prepare::once, "DELETE FROM accounts WHERE id = ?1", id_text); !done) {
            return done;
        }
        // changes() counts the accounts delete just run. Zero means there was no such account, and
        // the not_found error makes in_transaction roll back the full-text deletion as well.
        if (connection.changes() == 0) return std::unexpected(StoreError::not_found());
        return {};
    });
}

}  // namespace ombrelin::store
