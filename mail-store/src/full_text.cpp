#include "full_text.hpp"

#include "mail_store/sql.hpp"

#include <string>

namespace ombrelin::store {

namespace {

std::string recipients_text(std::span<const core::Address> to, std::span<const core::Address> cc) {
    std::string text;
    bool first = true;
    for (const auto list : {to, cc}) {
        for (const core::Address& address : list) {
            if (!first) text += ' ';
            text += core::fmt_address(address);
            first = false;
        }
    }
    return text;
}

}  // namespace

std::expected<void, StoreError> insert_full_text_row(Connection& connection, std::int64_t message_id,
                                                     std::string_view subject,
                                                     const std::optional<core::Address>& from,
                                                     std::span<const core::Address> to,
                                                     std::span<const core::Address> cc, std::string_view body) {
    std::optional<std::string> sender;
    if (from) sender = core::fmt_address(*from);
    return execute(connection, Prepare::cached,
                   "INSERT INTO messages_fts (rowid, subject, sender, recipients, body) VALUES (?1, ?2, ?3, ?4, ?5)",
                   message_id, subject, sender, recipients_text(to, cc), body);
}

std::expected<void, StoreError> delete_full_text_row(Connection& connection, std::int64_t message_id) {
    return execute(connection, Prepare::cached, "DELETE FROM messages_fts WHERE rowid=?1", message_id);
}

}  // namespace ombrelin::store
