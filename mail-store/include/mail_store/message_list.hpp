#pragma once
// The read side of the message store: pages of a scope, the sidebar counts, threads, one
// message's summary and the full-text search.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/statement.hpp"

#include "mail_core/account.hpp"
#include "mail_core/scope.hpp"
#include "mail_core/uuid.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

struct MessageSummary {
    std::int64_t id = 0;
    core::AccountId account_id;
    std::int64_t folder_id = 0;
    std::optional<std::int64_t> thread_id;
    std::uint32_t uid = 0;
    std::optional<std::string> message_id;
    std::string subject;
    std::optional<core::Address> from;
    std::vector<core::Address> to;
    std::vector<core::Address> cc;
    std::chrono::sys_seconds date{};
    std::string snippet;
    MessageFlags flags;
    bool has_attachments = false;
    std::uint32_t size = 0;
    std::vector<std::int64_t> tags;
    friend bool operator==(const MessageSummary&, const MessageSummary&) = default;
};

// A page of the scope narrowed by the filter, newest first, without hidden (deleted) messages.
// `before` continues after the previous page: only messages strictly older than it. A full page
// also carries every further message that shares its last message's date, so that continuing
// from that date loses none of them.
std::expected<std::vector<MessageSummary>, StoreError> list_messages(Connection& connection, const core::Scope& scope,
                                                                     core::MessageFilter filter,
                                                                     std::optional<std::chrono::sys_seconds> before,
                                                                     std::uint32_t limit);

// Unified: unread messages of the inbox-role folders; flagged: flagged messages of every folder.
// Hidden messages count. A folder scope counts the folder's unread messages, a tag scope the
// tag's unread messages that are not hidden.
std::expected<std::uint32_t, StoreError> scope_count(Connection& connection, const core::Scope& scope);

// The visible messages of the thread, oldest first.
std::expected<std::vector<MessageSummary>, StoreError> thread_messages(Connection& connection, std::int64_t thread_id);

// Hidden messages included; none when there is no such message.
std::expected<std::optional<MessageSummary>, StoreError> message_summary_by_id(Connection& connection,
                                                                               std::int64_t message_id);

// Best match first. Text without a usable word gives no result; so does a text the full-text
// engine refuses as a query: what a person types never makes the search fail.
std::expected<std::vector<MessageSummary>, StoreError> search_messages(Connection& connection, std::string_view query,
                                                                       const std::optional<core::AccountId>& account,
                                                                       std::uint32_t limit);

// Every word of the text as a quoted prefix ("word"*), joined with blanks: all must occur. Double
// quotes are removed; words without a letter or digit, or with nothing the tokenizer keeps, are
// dropped. Empty when no word is left.
std::string fts_query(std::string_view text);

// Reads a row of the summary column list (summary_columns).
std::expected<MessageSummary, StoreError> summary_from_row(Row& row);

// The pieces of a comma-separated list that are decimal integers, in order; the others are skipped.
std::vector<std::int64_t> parse_tag_ids(std::string_view text);

// The columns summary_from_row reads, over `messages m`.
inline constexpr std::string_view summary_columns =
    "m.id, m.account_id, m.folder_id, m.thread_id, m.uid, m.message_id, m.subject, m.from_name, m.from_email, "
    "m.to_json, m.cc_json, m.date, m.snippet, m.flags, m.has_attachments, m.size, "
    "(SELECT group_concat(tag_id) FROM message_tags WHERE message_id = m.id)";

}  // namespace ombrelin::store
