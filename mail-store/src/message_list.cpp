#include "mail_store/message_list.hpp"

#include "account_id.hpp"
#include "full_text_search.hpp"
#include "time_text.hpp"

#include "mail_store/sql.hpp"

#include "mail_core/unicode.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace ombrelin::store {

namespace {

// The condition that picks the scope's messages, and the value it binds to ?3.
struct ScopeCondition {
    std::string_view sql;
    std::int64_t value = 0;
};

ScopeCondition scope_condition(const core::Scope& scope) {
    switch (scope.kind) {
        case core::Scope::Kind::unified: return {"f.role = 'inbox'", 0};
        case core::Scope::Kind::flagged: return {"m.flags & 2 = 2", 0};
        case core::Scope::Kind::folder: return {"m.folder_id = ?3", scope.id};
        case core::Scope::Kind::tag: break;
    }
    return {"m.id IN (SELECT message_id FROM message_tags WHERE tag_id = ?3)", scope.id};
}

// The same set of messages as the tag condition above, tested per message while the list walks
// all messages in date order: cheaper than fetching and sorting every tagged message when the tag
// is on many of them. The test looks the message up by its id, in the pages that the tag column
// of the summary reads anyway; the + keeps the planner from taking the tag index instead.
constexpr std::string_view frequent_tag_condition =
    "EXISTS (SELECT 1 FROM message_tags WHERE message_id = m.id AND +tag_id = ?3)";

// A tag on at least one message in this many is walked in date order: a page then passes over at
// most about 100 times this many narrow index entries, which costs less than reading the row of
// every tagged message to learn its date. A rarer tag's messages are fetched and sorted.
constexpr std::int64_t frequent_tag_ratio = 200;

std::expected<bool, StoreError> is_frequent_tag(Connection& connection, std::int64_t tag) {
    auto highest = query_int64(connection, Prepare::cached, "SELECT COALESCE(MAX(id), 0) FROM messages");
    if (!highest) return std::unexpected(std::move(highest.error()));
    // Counting stops at the number that decides, so a common tag costs no more than a rare one.
    const std::int64_t enough = std::max<std::int64_t>(1, (*highest + frequent_tag_ratio - 1) / frequent_tag_ratio);
    auto tagged = query_int64(connection, Prepare::cached,
                              "SELECT COUNT(*) FROM (SELECT 1 FROM message_tags WHERE tag_id = ?1 LIMIT ?2)", tag, enough);
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    return *tagged >= enough;
}

std::string_view filter_condition(core::MessageFilter filter) {
    switch (filter) {
        case core::MessageFilter::all: return "1";
        case core::MessageFilter::unread: return "m.flags & 1 = 0";
        case core::MessageFilter::flagged: return "m.flags & 2 = 2";
        case core::MessageFilter::attachments: return "m.has_attachments = 1";
    }
    return "1";
}

// The visible messages of the scope and filter, narrowed by `tail` (which uses ?1 and ?2), in
// `order`. The messages are chosen over narrow rows (id and date, from an index where one
// serves) and only the chosen ones are then read whole, so that the rows a page passes over
// and the rows a sort discards are never read.
std::string scoped_select(const ScopeCondition& scope, core::MessageFilter filter, std::string_view tail,
                          std::string_view order) {
    std::string sql = "SELECT ";
    sql += summary_columns;
    // Inside, messages drive the join, so that a list walks an index in date order and stops
    // after one page instead of sorting every message of the scope.
    sql += " FROM (SELECT m.id AS id, m.date AS date FROM messages m CROSS JOIN folders f ON f.id = m.folder_id WHERE ";
    sql += scope.sql;
    sql += " AND ";
    sql += filter_condition(filter);
    sql += tail;
    sql += ") page CROSS JOIN messages m ON m.id = page.id ORDER BY ";
    sql += order;
    return sql;
}

std::expected<std::vector<MessageSummary>, StoreError> cached_summaries(Connection& connection, const std::string& sql,
                                                                        const auto&... values) {
    auto statement = bound_statement(connection, Prepare::cached, sql, values...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_all<MessageSummary>(*statement, summary_from_row);
}

// The rest of the messages that share the date of the page's last message, which the next page
// (strictly older than that date) would never show.
std::expected<void, StoreError> extend_with_equal_dates(Connection& connection, const ScopeCondition& scope,
                                                        core::MessageFilter filter,
                                                        std::vector<MessageSummary>& page) {
    const std::string sql = scoped_select(
        scope, filter,
        " AND m.date = (SELECT date FROM messages WHERE id = ?1) AND m.id < ?1 AND m.flags & 16 = 0 "
        "AND (?3 = ?3) ORDER BY m.id DESC LIMIT ?2",
        "page.id DESC");
    auto rest = cached_summaries(connection, sql, page.back().id, std::int64_t{-1}, scope.value);
    if (!rest) return std::unexpected(std::move(rest.error()));
    for (MessageSummary& summary : *rest) page.push_back(std::move(summary));
    return {};
}

// Letters, digits and private-use characters: what the full-text tokenizer keeps as a word.
bool is_token_character(char32_t code_point) {
    switch (u_charType(static_cast<UChar32>(code_point))) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
        case U_PRIVATE_USE_CHAR: return true;
        default: return false;
    }
}

// A word is searchable when it is a word to the user (a letter or digit) and leaves at least one
// character to the tokenizer; a word of combining marks alone would make an empty phrase.
bool is_searchable(std::string_view word) {
    bool alphanumeric = false;
    bool tokenized = false;
    for (std::size_t pos = 0; pos < word.size();) {
        const char32_t code_point = core::next_code_point(word, pos);
        alphanumeric = alphanumeric || core::is_alphanumeric(code_point);
        tokenized = tokenized || is_token_character(code_point);
    }
    return alphanumeric && tokenized;
}

// An error of the full-text engine about the query text itself (as opposed to the database).
bool is_query_error(const StoreError& error) {
    return error.kind == StoreErrorKind::Sqlite &&
           (error.text.starts_with("fts5:") || error.text.starts_with("unterminated string") ||
            error.text.starts_with("unknown special query"));
}

}  // namespace

std::expected<std::vector<MessageSummary>, StoreError> list_messages(Connection& connection, const core::Scope& scope,
                                                                     core::MessageFilter filter,
                                                                     std::optional<std::chrono::sys_seconds> before,
                                                                     std::uint32_t limit) {
    ScopeCondition condition = scope_condition(scope);
    if (scope.kind == core::Scope::Kind::tag) {
        auto frequent = is_frequent_tag(connection, condition.value);
        if (!frequent) return std::unexpected(std::move(frequent.error()));
        if (*frequent) condition.sql = frequent_tag_condition;
    }
    const std::string sql = scoped_select(condition, filter,
                                          " AND m.date < ?1 AND m.flags & 16 = 0 AND (?3 = ?3) "
                                          "ORDER BY m.date DESC, m.id DESC LIMIT ?2",
                                          "page.date DESC, page.id DESC");
    const std::string cursor = before ? utc_text(*before) : std::string("9999");
    auto page = cached_summaries(connection, sql, cursor, limit, condition.value);
    if (!page) return page;
    if (limit > 0 && page->size() == limit) {
        if (auto done = extend_with_equal_dates(connection, condition, filter, *page); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return page;
}

std::expected<std::uint32_t, StoreError> scope_count(Connection& connection, const core::Scope& scope) {
    std::string_view sql;
    std::int64_t value = 0;
    switch (scope.kind) {
        case core::Scope::Kind::unified:
            sql = "SELECT COUNT(*) FROM messages m JOIN folders f ON f.id=m.folder_id WHERE f.role='inbox' "
                  "AND m.flags & 1 = 0 AND ?1=?1";
            break;
        case core::Scope::Kind::flagged: sql = "SELECT COUNT(*) FROM messages m WHERE m.flags & 2 = 2 AND ?1=?1"; break;
        case core::Scope::Kind::folder:
            sql = "SELECT COUNT(*) FROM messages m WHERE m.folder_id = ?1 AND m.flags & 1 = 0";
            value = scope.id;
            break;
        case core::Scope::Kind::tag:
            sql = "SELECT COUNT(*) FROM message_tags mt JOIN messages m ON m.id = mt.message_id "
                  "WHERE mt.tag_id = ?1 AND m.flags & 17 = 0";
            value = scope.id;
            break;
    }
    auto statement = bound_statement(connection, Prepare::once, sql, value);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(std::move(stepped.error()));
    if (!*stepped) return std::unexpected(StoreError::sqlite("query returned no rows"));
    Row row(*statement);
    const std::uint32_t count = row.uint32(0);
    if (row.error()) return std::unexpected(*row.error());
    return count;
}

std::expected<std::vector<MessageSummary>, StoreError> thread_messages(Connection& connection, std::int64_t thread_id) {
    std::string sql = "SELECT ";
    sql += summary_columns;
    sql += " FROM messages m WHERE m.thread_id=?1 AND m.flags & 16 = 0 ORDER BY m.date ASC";
    return cached_summaries(connection, sql, thread_id);
}

std::expected<std::optional<MessageSummary>, StoreError> message_summary_by_id(Connection& connection,
                                                                               std::int64_t message_id) {
    std::string sql = "SELECT ";
    sql += summary_columns;
    sql += " FROM messages m WHERE m.id=?1";
    auto summaries = cached_summaries(connection, sql, message_id);
    if (!summaries) return std::unexpected(std::move(summaries.error()));
    if (summaries->empty()) return std::optional<MessageSummary>{};
    return std::move(summaries->front());
}

std::expected<std::vector<MessageSummary>, StoreError> search_messages(Connection& connection, std::string_view query,
                                                                       const std::optional<core::AccountId>& account,
                                                                       std::uint32_t limit) {
    const std::string text = fts_query(query);
    if (text.empty()) return std::vector<MessageSummary>{};
    auto ids = best_matches(connection, text, account, limit);
    if (!ids) {
        if (is_query_error(ids.error())) return std::vector<MessageSummary>{};
        return std::unexpected(std::move(ids.error()));
    }
    std::vector<MessageSummary> found;
    found.reserve(ids->size());
    for (const std::int64_t id : *ids) {
        auto summary = message_summary_by_id(connection, id);
        if (!summary) return std::unexpected(std::move(summary.error()));
        if (*summary) found.push_back(std::move(**summary));
    }
    return found;
}

std::string fts_query(std::string_view text) {
    std::string query;
    std::string word;
    const auto finish_word = [&] {
        if (!word.empty() && is_searchable(word)) {
            if (!query.empty()) query += ' ';
            query += '"';
            query += word;
            query += "\"*";
        }
        word.clear();
    };
    // A NUL would end the query text early for the full-text parser; it goes like a quote.
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code_point = core::next_code_point(text, pos);
        if (core::is_white_space(code_point)) {
            finish_word();
        } else if (code_point != U'"' && code_point != U'\0') {
            core::append_utf8(word, code_point);
        }
    }
    finish_word();
    return query;
}

std::expected<MessageSummary, StoreError> summary_from_row(Row& row) {
    MessageSummary summary;
    summary.id = row.int64(0);
    auto account_id = read_account_id(row, 1);
    if (!account_id) return std::unexpected(std::move(account_id.error()));
    summary.account_id = *account_id;
    summary.folder_id = row.int64(2);
    summary.thread_id = row.optional_int64(3);
    summary.uid = row.uint32(4);
    summary.message_id = row.optional_text(5);
    summary.subject = row.text(6);
    const std::optional<std::string> from_name = row.optional_text(7);
    const std::optional<std::string> from_email = row.optional_text(8);
    const std::string to_json = row.text(9);
    const std::string cc_json = row.text(10);
    if (row.error()) return std::unexpected(*row.error());
    if (from_email) summary.from = core::address_new(from_name, *from_email);
    auto to = core::parse_address_list_json(to_json);
    if (!to) return std::unexpected(StoreError::json(to.error()));
    summary.to = std::move(*to);
    auto cc = core::parse_address_list_json(cc_json);
    if (!cc) return std::unexpected(StoreError::json(cc.error()));
    summary.cc = std::move(*cc);
    const std::string date = row.text(11);
    if (row.error()) return std::unexpected(*row.error());
    const auto parsed_date = parse_utc_text(date);
    if (!parsed_date) return std::unexpected(StoreError::corrupt("date " + date));
    summary.date = *parsed_date;
    summary.snippet = row.text(12);
    summary.flags = MessageFlags::from_bits(row.int64(13));
    summary.has_attachments = row.boolean(14);
    summary.size = row.uint32(15);
    const std::optional<std::string> tags = row.optional_text(16);
    if (row.error()) return std::unexpected(*row.error());
    if (tags) summary.tags = parse_tag_ids(*tags);
    return summary;
}

std::vector<std::int64_t> parse_tag_ids(std::string_view text) {
    std::vector<std::int64_t> ids;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                     : comma - start);
        // An optional sign, then digits only.
        const bool plus = piece.starts_with('+');
        if (plus) piece.remove_prefix(1);
        std::int64_t id = 0;
        const char* end = piece.data() + piece.size();
        if (!piece.empty() && !(plus && piece.starts_with('-'))) {
            const auto [stop, error] = std::from_chars(piece.data(), end, id);
            if (error == std::errc{} && stop == end) ids.push_back(id);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ids;
}

}  // namespace ombrelin::store
