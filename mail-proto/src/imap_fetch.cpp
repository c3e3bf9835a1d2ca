#include <mail_proto/imap_fetch.hpp>

#include "imap_client.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ombrelin::proto {

namespace asio = boost::asio;

namespace {

constexpr std::size_t header_chunk = 200;
constexpr std::size_t flag_chunk = 1000;

// The flags the protocol defines; any other text starting with a backslash is neither a
// system flag nor a keyword. Bytes compared: "\SEEN" is none of them.
bool is_system_flag(std::string_view flag) {
    return flag == "\\Seen" || flag == "\\Answered" || flag == "\\Flagged" || flag == "\\Deleted" ||
           flag == "\\Draft" || flag == "\\Recent" || flag == "\\*";
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search(ImapSession& session,
                                                                                 const std::string& criteria) {
    std::vector<std::uint32_t> uids;
    auto searched = co_await session.session->run("UID SEARCH " + criteria, [&](imap::Response& response) {
        auto* data = std::get_if<imap::SearchData>(&response);
        if (!data) return false;
        uids.insert(uids.end(), data->numbers.begin(), data->numbers.end());
        return true;
    });
    if (!searched) co_return std::unexpected(ProtoError::Imap{std::move(searched.error())});
    drain_unsolicited(session);
    std::ranges::sort(uids);
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    co_return uids;
}

// One UID FETCH; every FETCH response of the answer goes to `take`.
template <typename Take>
asio::awaitable<std::expected<void, ImapError>> uid_fetch(ImapSession& session, std::span<const std::uint32_t> uids,
                                                          std::string_view items, Take take) {
    std::string command = "UID FETCH ";
    command.append(uid_set(uids)).append(" ").append(items);
    co_return co_await session.session->run(command, [&](imap::Response& response) {
        auto* fetch = std::get_if<imap::FetchData>(&response);
        if (!fetch) return false;
        take(*fetch);
        return true;
    });
}

core::FetchedHeader fetched_header(imap::FetchData& fetch) {
    core::FetchedHeader header;
    header.uid = *fetch.uid;
    header.flags = flags_from_fetch(fetch);
    header.keywords = keywords_from_fetch(fetch);
    header.size = fetch.size.value_or(0);
    header.internal_date = fetch.internal_date;
    header.modseq = fetch.modseq;
    if (fetch.header) header.summary = core::parse_summary(*fetch.header);
    return header;
}

}  // namespace

std::string uid_set(std::span<const std::uint32_t> uids) {
    std::vector<std::uint32_t> sorted(uids.begin(), uids.end());
    std::ranges::sort(sorted);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
        auto run_end = i;
        while (run_end + 1 < sorted.size() && sorted[run_end + 1] == sorted[run_end] + 1) ++run_end;
        if (!text.empty()) text += ',';
        text += std::to_string(sorted[i]);
        if (run_end > i) text.append(":").append(std::to_string(sorted[run_end]));
        i = run_end + 1;
    }
    return text;
}

std::string imap_search_date(std::chrono::sys_seconds since) {
    static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(since)};
    char text[16];
    std::snprintf(text, sizeof text, "%02u-%s-%04d", static_cast<unsigned>(day.day()),
                  months[static_cast<unsigned>(day.month()) - 1], static_cast<int>(day.year()));
    return text;
}

core::MessageFlags flags_from_fetch(const imap::FetchData& fetch) {
    core::MessageFlags flags;
    for (const auto& flag : fetch.flags) {
        if (flag == "\\Seen") flags.seen = true;
        else if (flag == "\\Flagged") flags.flagged = true;
        else if (flag == "\\Answered") flags.answered = true;
        else if (flag == "\\Draft") flags.draft = true;
        else if (flag == "\\Deleted") flags.deleted = true;
    }
    return flags;
}

std::vector<std::string> keywords_from_fetch(const imap::FetchData& fetch) {
    std::vector<std::string> keywords;
    for (const auto& flag : fetch.flags) {
        if (!is_system_flag(flag) && !flag.starts_with('\\')) keywords.push_back(flag);
    }
    return keywords;
}

void collect_flag_updates(std::span<const imap::FetchData> fetches, std::vector<FlagUpdate>& out) {
    for (const auto& fetch : fetches) {
        if (fetch.uid) out.push_back({*fetch.uid, flags_from_fetch(fetch), keywords_from_fetch(fetch)});
    }
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_all(ImapSession& session) {
    co_return co_await uid_search(session, "ALL");
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_since(ImapSession& session,
                                                                                       std::chrono::sys_seconds since) {
    co_return co_await uid_search(session, "SINCE " + imap_search_date(since));
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_unseen(ImapSession& session) {
    co_return co_await uid_search(session, "UNSEEN");
}

asio::awaitable<std::expected<std::vector<core::FetchedHeader>, ProtoError>> uid_fetch_headers(
    ImapSession& session, std::span<const std::uint32_t> uids) {
    std::vector<core::FetchedHeader> headers;
    headers.reserve(uids.size());
    for (std::size_t start = 0; start < uids.size(); start += header_chunk) {
        auto chunk = uids.subspan(start, std::min(header_chunk, uids.size() - start));
        auto fetched = co_await uid_fetch(session, chunk, "(UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])",
                                          [&](imap::FetchData& fetch) {
                                              if (fetch.uid) headers.push_back(fetched_header(fetch));
                                          });
        if (!fetched) co_return std::unexpected(ProtoError::Imap{std::move(fetched.error())});
    }
    if (!uids.empty()) drain_unsolicited(session);
    co_return headers;
}

asio::awaitable<std::expected<std::vector<FlagUpdate>, ProtoError>> uid_fetch_flags(ImapSession& session,
                                                                                   std::span<const std::uint32_t> uids) {
    std::vector<FlagUpdate> updates;
    updates.reserve(uids.size());
    for (std::size_t start = 0; start < uids.size(); start += flag_chunk) {
        auto chunk = uids.subspan(start, std::min(flag_chunk, uids.size() - start));
        auto fetched = co_await uid_fetch(session, chunk, "(UID FLAGS)", [&](imap::FetchData& fetch) {
            collect_flag_updates(std::span<const imap::FetchData>(&fetch, 1), updates);
        });
        if (!fetched) co_return std::unexpected(ProtoError::Imap{std::move(fetched.error())});
    }
    if (!uids.empty()) drain_unsolicited(session);
    co_return updates;
}

asio::awaitable<std::expected<std::optional<std::string>, ProtoError>> uid_fetch_body(ImapSession& session,
                                                                                    std::uint32_t uid) {
    std::optional<std::string> body;
    bool matched = false;
    std::string command = "UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])";
    auto fetched = co_await session.session->run(command, [&](imap::Response& response) {
        auto* fetch = std::get_if<imap::FetchData>(&response);
        if (!fetch) return false;
        if (!matched && fetch->uid == uid) {
            matched = true;
            body = std::move(fetch->body);
        }
        return true;
    });
    if (!fetched) co_return std::unexpected(ProtoError::Imap{std::move(fetched.error())});
    drain_unsolicited(session);
    co_return body;
}

}  // namespace ombrelin::proto
