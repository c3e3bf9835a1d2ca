#pragma once
// The write side of the message store: headers with their threads and full-text rows, flags,
// bodies, deletions, and the small questions about one message.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include "mail_core/account.hpp"
#include "mail_core/message_flags.hpp"
#include "mail_core/uuid.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrelin::store {

using core::MessageFlags;

// One fetched message header of one folder.
struct HeaderRecord {
    core::AccountId account_id;
    std::int64_t folder_id = 0;
    std::uint32_t uid = 0;
    std::optional<std::int64_t> modseq;
    std::optional<std::string> message_id;   // without angle brackets
    std::optional<std::string> in_reply_to;  // the first id of In-Reply-To
    std::vector<std::string> references;     // in header order
    std::string subject;
    std::optional<core::Address> from;
    std::vector<core::Address> to;
    std::vector<core::Address> cc;
    std::chrono::sys_seconds date{};
    std::string snippet;
    MessageFlags flags;
    std::uint32_t size = 0;
    bool has_attachments = false;
};

struct StoredBody {
    std::optional<std::string> text_plain;
    std::optional<std::string> text_html;  // as received; sanitised only when rendered
    friend bool operator==(const StoredBody&, const StoredBody&) = default;
};

struct MessageLocation {
    core::AccountId account_id;
    std::int64_t folder_id = 0;
    std::string path;
    std::uint32_t uid = 0;
    friend bool operator==(const MessageLocation&, const MessageLocation&) = default;
};

struct UidFlags {
    std::uint32_t uid = 0;
    MessageFlags flags;
};

struct MessageUid {
    std::int64_t id = 0;
    std::uint32_t uid = 0;
    friend bool operator==(const MessageUid&, const MessageUid&) = default;
};

// Stores one header in a transaction of its own. A message already stored at the folder and UID
// only takes the new flags and modseq. A new one joins the thread of a stored message it answers
// or references (In-Reply-To first, then References from the last), else of a stored reply to it
// or another copy of it, else a new thread; its stored direct replies move into its thread; it
// gets its full-text row. Returns the message id.
std::expected<std::int64_t, StoreError> upsert_headers(Connection& connection, const HeaderRecord& record);

// upsert_headers in two steps, for a caller that stores many headers in one transaction of its
// own: the message row with its thread (a message already stored only takes the new flags and
// modseq), and for a new message its full-text row. Each full-text write into an open
// transaction is cheap, but the index writes its pending terms out at every commit and every
// savepoint once it has been written to, so the caller writes the full-text rows last.
struct StoredHeader {
    std::int64_t id = 0;
    bool is_new = false;  // the full-text row is still to be written
};
std::expected<StoredHeader, StoreError> upsert_header_rows(Connection& connection, const HeaderRecord& record);
std::expected<void, StoreError> insert_header_full_text(Connection& connection, std::int64_t message_id,
                                                        const HeaderRecord& record);

// Stores (or replaces) the bodies, marks the body cached and rebuilds the full-text row with the
// plain text, all in one transaction.
std::expected<void, StoreError> store_body(Connection& connection, std::int64_t message_id, const StoredBody& body);

std::expected<void, StoreError> set_snippet(Connection& connection, std::int64_t message_id, std::string_view snippet,
                                            bool has_attachments);

// The server's flags for known UIDs of a folder, in one transaction; unchanged rows are not
// written, unknown UIDs are passed over. Gives how many messages' flags changed.
std::expected<std::size_t, StoreError> update_flags_by_uid(Connection& connection, std::int64_t folder_id,
                                                           std::span<const UidFlags> updates);

// The statements of update_flags_by_uid and delete_message_by_uid without their transaction, for a
// caller that splits a long list over transactions of its own.
std::expected<std::size_t, StoreError> update_flag_rows(Connection& connection, std::int64_t folder_id,
                                                        std::span<const UidFlags> updates);
std::expected<void, StoreError> delete_message_rows_by_uid(Connection& connection, std::int64_t folder_id,
                                                           std::span<const std::uint32_t> uids);

// NotFound when there is no such message.
std::expected<void, StoreError> set_message_flags(Connection& connection, std::int64_t message_id, MessageFlags flags);

// Sets the seen bit on every message of the account.
std::expected<void, StoreError> mark_account_read(Connection& connection, const core::AccountId& account);

std::expected<void, StoreError> delete_message(Connection& connection, std::int64_t message_id);
std::expected<void, StoreError> delete_message_by_uid(Connection& connection, std::int64_t folder_id,
                                                      std::span<const std::uint32_t> uids);

// NotFound when there is no such message.
std::expected<MessageFlags, StoreError> load_message_flags(Connection& connection, std::int64_t message_id);

// False also when there is no such message.
std::expected<bool, StoreError> body_cached(Connection& connection, std::int64_t message_id);

// Where a stored message sits and its size as its header fetch gave it (0 when the server sent
// none).
struct MessageSizeAt {
    std::int64_t size = 0;
    std::int64_t folder_id = 0;
    std::uint32_t uid = 0;
};

// None when there is no such message.
std::expected<std::optional<MessageSizeAt>, StoreError> load_message_size(Connection& connection,
                                                                          std::int64_t message_id);

// NotFound when there is no such message.
std::expected<MessageLocation, StoreError> load_message_location(Connection& connection, std::int64_t message_id);

// Messages of the folder without a cached body, newest first, at most `limit`.
std::expected<std::vector<MessageUid>, StoreError> messages_without_body(Connection& connection,
                                                                         std::int64_t folder_id,
                                                                         std::uint32_t limit);

// None when the message has no stored body.
std::expected<std::optional<StoredBody>, StoreError> load_body(Connection& connection, std::int64_t message_id);

}  // namespace ombrelin::store
