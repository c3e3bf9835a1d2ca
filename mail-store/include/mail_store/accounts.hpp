#pragma once
// The account rows of the store.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include "mail_core/account.hpp"
#include "mail_core/uuid.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::store {

struct Account {
    core::AccountId id;
    core::Provider provider = core::Provider::custom;
    core::Address address;
    std::string username;
    core::AuthKind auth = core::AuthKind::password;
    core::ServerConfig imap;
    core::ServerConfig smtp;
    std::optional<std::string> color;
    std::optional<std::string> signature;
    std::int32_t sort_order = 0;
    friend bool operator==(const Account&, const Account&) = default;
};

// Every account, by sort_order and then by the byte order of the e-mail address.
std::expected<std::vector<Account>, StoreError> list_accounts(Connection& connection);

// Inserts the account, or replaces every setting of the account with the same id in place
// (its folders, messages and queues stay).
std::expected<void, StoreError> upsert_account(Connection& connection, const Account& account);

// Removes the account with everything that belongs to it, its full-text rows included; the allow
// list, the address book and the tags stay. NotFound when there is no such account.
std::expected<void, StoreError> delete_account(Connection& connection, const core::AccountId& id);

// Builds an Account from a row of `accounts`, reading its columns by name.
std::expected<Account, StoreError> account_from_row(Row& row);

}  // namespace ombrelin::store
