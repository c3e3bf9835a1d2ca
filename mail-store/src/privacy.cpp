#include "mail_store/privacy.hpp"

#include "mail_store/sql.hpp"

#include "mail_core/unicode.hpp"

#include <string>

namespace ombrelin::store {

// Values are saved lower-cased with the same full Unicode rules as the check applies to the
// sender, so that an address with non-ASCII capitals matches its own permission.
std::expected<void, StoreError> allow_remote_content(Connection& connection, AllowScope scope, std::string_view value) {
    return execute(connection, Prepare::once,
                   "INSERT OR IGNORE INTO remote_content_allow (scope, value) VALUES (?1, ?2)",
                   scope == AllowScope::domain ? "domain" : "sender", core::to_lower_full(value));
}

std::expected<bool, StoreError> remote_content_allowed(Connection& connection, std::string_view sender) {
    const std::string address = core::to_lower_full(sender);
    const auto at = address.rfind('@');
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    auto statement = bound_statement(connection, Prepare::once,
                                     "SELECT EXISTS(SELECT 1 FROM remote_content_allow "
                                     "WHERE (scope='sender' AND value=?1) OR (scope='domain' AND value=?2))",
                                     address, domain);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto allowed = statement->single_int64();
    if (!allowed) return std::unexpected(std::move(allowed.error()));
    return *allowed != 0;
}

}  // namespace ombrelin::store
