#include <mail_proto/imap_fetch.hpp>

#include "flag_fetch_line.hpp"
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
                                                                                 imap::Command command) {
    std::vector<std::uint32_t> uids;
    auto searched = co_await session.session->run(std::move(command), [&](imap::Response& response) {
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

// The UIDs an operation asked for, and the entry each has been given, in the order of the
// server's answers. A response counts only when its UID is one the running command asked for;
// any other is an update the server sent unasked, left to the unsolicited queue.
class RequestedUids {
public:
    explicit RequestedUids(std::span<const std::uint32_t> uids) : requested_(uids.begin(), uids.end()) {
        if (!std::ranges::is_sorted(requested_)) std::ranges::sort(requested_);
        requested_.erase(std::unique(requested_.begin(), requested_.end()), requested_.end());
        state_.resize(requested_.size());
    }

    std::size_t size() const { return requested_.size(); }

    // Starts the next command, for `uids`, all of them among the operation's.
    void asking_for(std::span<const std::uint32_t> uids) {
        ++command_;
        for (auto uid : uids) state_[position(uid)].command = command_;
    }

    struct Entry {
        std::size_t index;  // from 0, in the order of the first answer for each UID
        bool added;         // this answer is the UID's first
    };
    // None when the running command did not ask for the UID.
    std::optional<Entry> entry_for(std::uint32_t uid) {
        const auto at = position(uid);
        if (at == requested_.size() || requested_[at] != uid || state_[at].command != command_) return std::nullopt;
        auto& entry = state_[at].entry;
        if (entry != none) return Entry{entry, false};
        entry = entries_++;
        return Entry{entry, true};
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    struct State {
        std::size_t command = 0;  // the last command that asked for the UID
        std::size_t entry = none;
    };

    // UIDs are asked for, and mostly answered, in ascending order: the place after the last one
    // found is tried before the search.
    std::size_t position(std::uint32_t uid) {
        if (next_ >= requested_.size() || requested_[next_] != uid) {
            next_ = static_cast<std::size_t>(std::ranges::lower_bound(requested_, uid) - requested_.begin());
        }
        return next_ < requested_.size() && requested_[next_] == uid ? next_++ : next_;
    }

    std::vector<std::uint32_t> requested_;  // sorted, each once
    std::vector<State> state_;              // by position in requested_
    std::size_t command_ = 0;
    std::size_t entries_ = 0;
    std::size_t next_ = 0;
};

// The FETCH responses of one operation, merged by UID, so that a message whose data comes in
// several responses gives one entry. Within a message, each item comes from the last response
// that carried it.
class FetchedByUid {
public:
    explicit FetchedByUid(std::span<const std::uint32_t> uids) : requested_(uids) { merged_.reserve(requested_.size()); }

    void asking_for(std::span<const std::uint32_t> uids) { requested_.asking_for(uids); }

    bool take(imap::FetchData& fetch) {
        if (!fetch.uid) return false;
        const auto entry = requested_.entry_for(*fetch.uid);
        if (!entry) return false;
        if (entry->added) {
            merged_.push_back(std::move(fetch));
        } else {
            merge(merged_[entry->index], std::move(fetch));
        }
        return true;
    }

    std::vector<imap::FetchData>& merged() { return merged_; }

private:
    static void merge(imap::FetchData& into, imap::FetchData&& from) {
        into.sequence = from.sequence;
        if (from.flags) into.flags = std::move(from.flags);
        if (from.size) into.size = from.size;
        if (from.internal_date) into.internal_date = from.internal_date;
        if (from.header) into.header = std::move(from.header);
        if (from.body) into.body = std::move(from.body);
        if (from.modseq) into.modseq = from.modseq;
    }

    RequestedUids requested_;
    std::vector<imap::FetchData> merged_;
};

// The same for a flag fetch, which keeps of each response only what its entry needs: its UID
// and, when it has FLAGS, the flags and keywords (the last response with FLAGS counts). The
// common response is read by read_flag_fetch_line, any other by the general parser.
class FlagsByUid {
public:
    explicit FlagsByUid(std::span<const std::uint32_t> uids) : requested_(uids) { entries_.reserve(requested_.size()); }

    void asking_for(std::span<const std::uint32_t> uids) { requested_.asking_for(uids); }

    bool take(std::string_view response) {
        auto line = read_flag_fetch_line(response);
        return line && take(std::move(*line));
    }

    bool take(imap::FetchData& fetch) {
        if (!fetch.uid) return false;
        FlagFetchLine line{*fetch.uid, fetch.flags.has_value(), flags_from_fetch(fetch), keywords_from_fetch(fetch)};
        return take(std::move(line));
    }

    // One update per entry that got FLAGS.
    std::vector<FlagUpdate> updates() && {
        std::vector<FlagUpdate> updates;
        updates.reserve(entries_.size());
        for (auto& entry : entries_) {
            if (entry.has_flags) updates.push_back({entry.uid, entry.flags, std::move(entry.keywords)});
        }
        return updates;
    }

private:
    bool take(FlagFetchLine line) {
        const auto entry = requested_.entry_for(line.uid);
        if (!entry) return false;
        if (entry->added) {
            entries_.push_back(std::move(line));
        } else if (line.has_flags) {
            entries_[entry->index] = std::move(line);
        }
        return true;
    }

    RequestedUids requested_;
    std::vector<FlagFetchLine> entries_;
};

// One UID FETCH of `uids`; its answers go to `fetched`.
asio::awaitable<std::expected<void, ImapError>> uid_fetch(ImapSession& session, std::span<const std::uint32_t> uids,
                                                          std::string_view items, FetchedByUid& fetched) {
    fetched.asking_for(uids);
    std::string command = "UID FETCH ";
    command.append(uid_set(uids)).append(" ").append(items);
    co_return co_await session.session->run(command, [&fetched](imap::Response& response) {
        auto* fetch = std::get_if<imap::FetchData>(&response);
        return fetch && fetched.take(*fetch);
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
    header.summary = core::parse_summary(*fetch.header);
    return header;
}

}  // namespace

std::string uid_set(std::span<const std::uint32_t> uids) {
    std::vector<std::uint32_t> sorted(uids.begin(), uids.end());
    if (!std::ranges::is_sorted(sorted)) std::ranges::sort(sorted);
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
    if (!fetch.flags) return flags;
    for (const auto& flag : *fetch.flags) {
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
    if (!fetch.flags) return keywords;
    for (const auto& flag : *fetch.flags) {
        if (!is_system_flag(flag) && !flag.starts_with('\\')) keywords.push_back(flag);
    }
    return keywords;
}

void collect_flag_updates(std::span<const imap::FetchData> fetches, std::vector<FlagUpdate>& out) {
    for (const auto& fetch : fetches) {
        if (fetch.uid && fetch.flags) out.push_back({*fetch.uid, flags_from_fetch(fetch), keywords_from_fetch(fetch)});
    }
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_all(ImapSession& session) {
    co_return co_await uid_search(session, imap::Command("UID SEARCH ALL"));
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_since(ImapSession& session,
                                                                                       std::chrono::sys_seconds since) {
    co_return co_await uid_search(session, imap::Command("UID SEARCH SINCE " + imap_search_date(since)));
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_unseen(ImapSession& session) {
    co_return co_await uid_search(session, imap::Command("UID SEARCH UNSEEN"));
}

asio::awaitable<std::expected<std::vector<std::uint32_t>, ProtoError>> uid_search_header(ImapSession& session,
                                                                                        std::string_view field,
                                                                                        std::string_view value) {
    imap::Command command("UID SEARCH HEADER ");
    command.astring(field).text(" ").astring(value);
    co_return co_await uid_search(session, std::move(command));
}

asio::awaitable<std::expected<std::vector<core::FetchedHeader>, ProtoError>> uid_fetch_headers(
    ImapSession& session, std::span<const std::uint32_t> uids) {
    FetchedByUid fetched(uids);
    for (std::size_t start = 0; start < uids.size(); start += header_chunk) {
        auto chunk = uids.subspan(start, std::min(header_chunk, uids.size() - start));
        auto done = co_await uid_fetch(session, chunk, "(UID FLAGS RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER])", fetched);
        if (!done) co_return std::unexpected(ProtoError::Imap{std::move(done.error())});
    }
    if (!uids.empty()) drain_unsolicited(session);
    std::vector<core::FetchedHeader> headers;
    headers.reserve(fetched.merged().size());
    for (auto& fetch : fetched.merged()) {
        if (fetch.header) headers.push_back(fetched_header(fetch));
    }
    co_return headers;
}

asio::awaitable<std::expected<std::vector<FlagUpdate>, ProtoError>> uid_fetch_flags(ImapSession& session,
                                                                                   std::span<const std::uint32_t> uids) {
    FlagsByUid fetched(uids);
    const imap::Client::RawUntagged raw = [&fetched](std::string_view response) { return fetched.take(response); };
    const imap::Client::Untagged parsed = [&fetched](imap::Response& response) {
        auto* fetch = std::get_if<imap::FetchData>(&response);
        return fetch && fetched.take(*fetch);
    };
    for (std::size_t start = 0; start < uids.size(); start += flag_chunk) {
        auto chunk = uids.subspan(start, std::min(flag_chunk, uids.size() - start));
        fetched.asking_for(chunk);
        std::string command = "UID FETCH ";
        command.append(uid_set(chunk)).append(" (UID FLAGS)");
        auto done = co_await session.session->run(command, parsed, &raw);
        if (!done) co_return std::unexpected(ProtoError::Imap{std::move(done.error())});
    }
    if (!uids.empty()) drain_unsolicited(session);
    co_return std::move(fetched).updates();
}

asio::awaitable<std::expected<std::optional<std::string>, ProtoError>> uid_fetch_body(ImapSession& session,
                                                                                    std::uint32_t uid) {
    std::span<const std::uint32_t> one(&uid, 1);
    FetchedByUid fetched(one);
    auto done = co_await uid_fetch(session, one, "(UID BODY.PEEK[])", fetched);
    if (!done) co_return std::unexpected(ProtoError::Imap{std::move(done.error())});
    drain_unsolicited(session);
    if (fetched.merged().empty()) co_return std::nullopt;
    co_return std::move(fetched.merged().front().body);
}

}  // namespace ombrelin::proto
