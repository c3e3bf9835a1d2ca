#pragma once
// Changes to messages on the server: flags, moves, deletions, appends.

#include <mail_proto/imap_session.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace ombrelin::proto {

// UID STORE <set> +FLAGS.SILENT (<flag>) or -FLAGS.SILENT; `flag` must be one valid flag or
// keyword. No UIDs: nothing is sent.
boost::asio::awaitable<std::expected<void, ProtoError>> store_flags(ImapSession& session,
                                                                   std::span<const std::uint32_t> uids,
                                                                   std::string_view flag, bool add);

// UID MOVE when the server has MOVE; else UID COPY, UID STORE +FLAGS.SILENT (\Deleted) and
// UID EXPUNGE of the same set.
boost::asio::awaitable<std::expected<void, ProtoError>> uid_move_messages(ImapSession& session,
                                                                         std::span<const std::uint32_t> uids,
                                                                         std::string_view target);

// UID STORE +FLAGS.SILENT (\Deleted), then UID EXPUNGE of exactly these UIDs.
boost::asio::awaitable<std::expected<void, ProtoError>> uid_delete_messages(ImapSession& session,
                                                                           std::span<const std::uint32_t> uids);

// APPEND "<mailbox>" <flags> {n} with the message as a synchronizing literal; `flags` is a
// whole parenthesised list such as "(\Seen)" or "()".
boost::asio::awaitable<std::expected<void, ProtoError>> append_message(ImapSession& session, std::string_view mailbox,
                                                                      std::string_view message, std::string_view flags);

}  // namespace ombrelin::proto
