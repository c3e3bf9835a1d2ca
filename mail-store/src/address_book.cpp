/*
 * Keeps a table of addresses that have been used and suggests from it: record_contact_use counts
 * each use, and suggest_addresses finds addresses by prefix, most used first.
 */
#include "mail_store/address_book.hpp"

#include "time_text.hpp"

#include "mail_store/sql.hpp"

namespace ombrelin::store {

std::expected<void, StoreError> record_contact_use(Connection& connection, std::string_view email,
                                                   std::optional<std::string_view> name, bool sent) {
    // A send counts toward times_sent and anything else toward times_seen, so sent=true binds 1
    // and 0. A null name leaves any stored name in place.
    return execute(connection, Prepare::cached,
                   "INSERT INTO contacts (email, name, times_sent, times_seen, last_used_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(email) DO UPDATE SET name=COALESCE(excluded.name, contacts.name), "
                   "times_sent=contacts.times_sent+excluded.times_sent, "
                   "times_seen=contacts.times_seen+excluded.times_seen, last_used_at=excluded.last_used_at",
                   email, name, sent ? 1 : 0, sent ? 0 : 1, utc_text(connection.now()));
}

// Drops every % and _ so the text carries no LIKE wildcards of its own; "a_b%" becomes "ab".
std::string strip_like_wildcards(std::string_view text) {
    std::string stripped;
    stripped.reserve(text.size());
    for (const char c : text) {
        if (c != '%' && c != '_') stripped += c;
    }
    return stripped;
}

std::expected<std::vector<core::Address>, StoreError> suggest_addresses(Connection& connection,
                                                                        std::string_view text,
                                                                        std::uint32_t limit) {
    // The pattern is the text plus %, a prefix match on email or name. The third test also matches
    // a word after a space in the name, so "jo" finds "Ann Jones". Empty text makes the pattern a
    // lone %, which matches any email.
    auto statement = bound_statement(connection, Prepare::cached,
                                     "SELECT name, email FROM contacts "
                                     "WHERE email LIKE ?1 OR name LIKE ?1 OR name LIKE '% ' || ?1 "
                                     "ORDER BY times_sent DESC, times_seen DESC, last_used_at DESC LIMIT ?2",
                                     strip_like_wildcards(text) + "%", limit);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<core::Address> addresses;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        // The name may be NULL; the email is read as text.
        core::Address address{.name = row.optional_text(0), .email = row.text(1)};
        if (row.error()) return std::unexpected(*row.error());
        addresses.push_back(std::move(address));
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return addresses;
}

}  // namespace ombrelin::store
