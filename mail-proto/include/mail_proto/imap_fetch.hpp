#pragma once
// Searches and fetches by UID in the selected mailbox.

#include <mail_core/fetched_header.hpp>
#include <mail_core/message_flags.hpp>
#include <mail_proto/imap_response.hpp>
#include <mail_proto/imap_session.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ombrelin::proto {

struct FlagUpdate {
    std::uint32_t uid = 0;
    core::MessageFlags flags;
    std::vector<std::string> keywords;
    friend bool operator==(const FlagUpdate&, const FlagUpdate&) = default;
};

// The searches give each UID once, ascending.
boost::asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_all(ImapSession& session);
// SINCE with the UTC calendar date of `since`.
boost::asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_since(
    ImapSession& session, std::chrono::sys_seconds since);
boost::asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_unseen(ImapSession& session);
// HEADER: the messages whose header field contains the value (the server compares without case).
boost::asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_header(
    ImapSession& session, std::string_view field, std::string_view value);

// The fetches give one entry per requested message that the server answered with the data asked
// for, in the order of the server's answers; FETCH responses for other UIDs (updates the server
// may send at any time) never become entries, and a message's data spread over several
// responses is merged.

// In chunks of 200 UIDs, in the caller's order; an entry needs the header section.
boost::asio::awaitable<std::expected<std::vector<core::FetchedHeader>, ProtoError>> uid_fetch_headers(
    ImapSession& session, std::span<const std::uint32_t> uids);
// In chunks of 1000 UIDs; an entry needs FLAGS.
boost::asio::awaitable<std::expected<std::vector<FlagUpdate>, ProtoError>> uid_fetch_flags(
    ImapSession& session, std::span<const std::uint32_t> uids);
// The raw message (empty for an empty literal), or none when the server returned no body for
// that UID; a body of NIL counts as none: it is how a server answers for a message that another
// session has expunged meanwhile.
boost::asio::awaitable<std::expected<std::optional<std::string>, ProtoError>> uid_fetch_body(ImapSession& session,
                                                                                           std::uint32_t uid);

// Sorted, without duplicates, runs written "first:last", joined by ","; empty for no UIDs.
std::string uid_set(std::span<const std::uint32_t> uids);
// "SINCE" date of a search: the UTC day as "%d-%b-%Y" with English month names.
std::string imap_search_date(std::chrono::sys_seconds since);

core::MessageFlags flags_from_fetch(const imap::FetchData& fetch);
std::vector<std::string> keywords_from_fetch(const imap::FetchData& fetch);
// One update per response with a UID and FLAGS.
void collect_flag_updates(std::span<const imap::FetchData> fetches, std::vector<FlagUpdate>& out);

}  // namespace ombrelin::proto
