/*
 * Sends the IMAP commands that change messages: flag stores, moves, deletions and appends. Each
 * one builds a Command and runs it on the session's Client with a handler that takes the FETCH or
 * EXPUNGE answers the command brings. An ImapError is wrapped as ProtoError::Imap, and
 * drain_unsolicited is called only after success. The UID functions return success for an empty
 * span without sending anything.
 */
#include <mail_proto/imap_changes.hpp>

#include "imap_client.hpp"

#include <mail_proto/imap_command.hpp>
#include <mail_proto/imap_fetch.hpp>

namespace ombrelin::proto {

namespace asio = boost::asio;

namespace {

using Outcome = std::expected<void, ProtoError>;

// Answers the command may bring that nobody reads (FETCH despite SILENT, EXPUNGE).
bool drop_fetch(imap::Response& response) { return std::holds_alternative<imap::FetchData>(response); }
// A handler returns true when it takes a response, which keeps these answers out of the
// unsolicited queue.
bool drop_expunge(imap::Response& response) { return std::holds_alternative<imap::Expunge>(response); }

asio::awaitable<Outcome> run(ImapSession& session, imap::Command command, const imap::Client::Untagged& untagged) {
    auto done = co_await session.session->run(std::move(command), untagged);
    if (!done) co_return std::unexpected(ProtoError::Imap{std::move(done.error())});
    co_return Outcome{};
}

asio::awaitable<Outcome> store(ImapSession& session, const std::string& set, std::string_view flag, bool add) {
    // The flag is checked before any bytes are written, so an invalid flag sends no command at
    // all.
    if (auto valid = imap::validate_flag(flag); !valid) co_return std::unexpected(ProtoError::Imap{valid.error()});
    imap::Command command("UID STORE ");
    // With .SILENT the server need not answer with the new flags; any FETCH it still sends is
    // taken by drop_fetch.
    command.text(set).text(add ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (").text(flag).text(")");
    co_return co_await run(session, std::move(command), drop_fetch);
}

// Marks the messages \Deleted and expunges just them.
asio::awaitable<Outcome> delete_and_expunge(ImapSession& session, const std::string& set) {
    auto marked = co_await store(session, set, "\\Deleted", true);
    // When marking fails, no EXPUNGE goes out.
    if (!marked) co_return marked;
    // UID EXPUNGE is limited to the set, so other messages already marked \Deleted in the mailbox
    // stay.
    imap::Command expunge("UID EXPUNGE ");
    expunge.text(set);
    co_return co_await run(session, std::move(expunge), drop_expunge);
}

}  // namespace

asio::awaitable<Outcome> store_flags(ImapSession& session, std::span<const std::uint32_t> uids, std::string_view flag,
                                     bool add) {
    if (uids.empty()) co_return Outcome{};
    auto stored = co_await store(session, uid_set(uids), flag, add);
    if (!stored) co_return stored;
    drain_unsolicited(session);
    co_return Outcome{};
}

asio::awaitable<Outcome> uid_move_messages(ImapSession& session, std::span<const std::uint32_t> uids,
                                           std::string_view target) {
    if (uids.empty()) co_return Outcome{};
    auto set = uid_set(uids);
    // Without MOVE, the messages are copied and then marked and expunged, both with the same set
    // text.
    imap::Command command(session.can_move ? "UID MOVE " : "UID COPY ");
    command.text(set).text(" ").astring(target);
    if (session.can_move) {
        auto moved = co_await run(session, std::move(command), drop_expunge);
        if (!moved) co_return moved;
    } else {
        // With no handler, every untagged answer to COPY lands in the unsolicited queue.
        auto copied = co_await run(session, std::move(command), nullptr);
        if (!copied) co_return copied;
        // If the copy succeeds but the deletion fails, the messages are in both mailboxes and the
        // deletion's error is returned.
        auto deleted = co_await delete_and_expunge(session, set);
        if (!deleted) co_return deleted;
    }
    drain_unsolicited(session);
    co_return Outcome{};
}

asio::awaitable<Outcome> uid_delete_messages(ImapSession& session, std::span<const std::uint32_t> uids) {
    if (uids.empty()) co_return Outcome{};
    auto set = uid_set(uids);
    auto deleted = co_await delete_and_expunge(session, set);
    if (!deleted) co_return deleted;
    drain_unsolicited(session);
    co_return Outcome{};
}

asio::awaitable<Outcome> append_message(ImapSession& session, std::string_view mailbox, std::string_view message,
                                        std::string_view flags) {
    // The flags must form a parenthesised list such as "(\Seen $Work)"; "()" is accepted.
    if (auto valid = imap::validate_flag_list(flags); !valid) co_return std::unexpected(ProtoError::Imap{valid.error()});
    imap::Command command("APPEND ");
    command.astring(mailbox).text(" ").text(flags).text(" ").literal(message);
    // One literal for the message, and a second one when the mailbox name cannot go out as a
    // quoted string.
    auto literals = command.literal_count();
    std::size_t asked_for = 0;
    // asked_for counts the continuation requests that the server sent for this command.
    auto done = co_await session.session->run(std::move(command), nullptr, &asked_for);
    if (!done) {
        // Refused before the server asked for the message: the append never started.
        auto error = asked_for == literals ? std::move(done.error()) : ImapError::append();
        co_return std::unexpected(ProtoError::Imap{std::move(error)});
    }
    drain_unsolicited(session);
    co_return Outcome{};
}

}  // namespace ombrelin::proto
