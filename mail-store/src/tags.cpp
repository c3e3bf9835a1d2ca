/*
 * Keeps the user's tags and their links to messages in the SQL store, and maps server keywords
 * onto those tags. A name and colour are checked before any lookup or write, and a new tag gets a
 * keyword made unique by a number suffix plus, when no colour is given, a palette colour picked
 * from the current tag count. Tags are read back through one shared query that joins their message
 * links to give a total and an unread count per tag. apply_server_keywords runs inside a
 * transaction and, for each UID, finds or creates a tag for every keyword that maps to a name,
 * then adds and removes message_tags rows until the message carries exactly those tags.
 */
#include "mail_store/tags.hpp"

#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/json_messages.hpp"
#include "mail_core/keywords.hpp"
#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>

namespace ombrelin::store {

namespace {

// Cycled by next_tag_color, which picks the tag count modulo 8, so the ninth tag reuses the first
// colour.
constexpr std::array<std::string_view, 8> palette{"#d9622b", "#2f7fd8", "#2e9b5f", "#a855c7",
                                                  "#c7962a", "#d0457a", "#1f9aa8", "#7a7f8c"};

// The LEFT JOINs keep tags with no messages, whose COUNT(m.id) is 0 and whose SUM is NULL, hence
// the COALESCE to 0. The bit test on 16 sits in the ON clause rather than a WHERE, so messages
// with that bit set drop out of both counts without dropping the tag. The sixth column counts
// linked messages whose bit 1 is clear and fills `unread`. Callers append their own WHERE, GROUP
// BY and ORDER BY.
constexpr std::string_view tag_query =
    "SELECT t.id, t.name, t.color, t.keyword, COUNT(m.id), COALESCE(SUM(m.flags & 1 = 0), 0) FROM tags t "
    "LEFT JOIN message_tags mt ON mt.tag_id = t.id LEFT JOIN messages m ON m.id = mt.message_id "
    "AND m.flags & 16 = 0";

const std::string blank_name = "Der Tag braucht einen Namen.";

std::string name_taken(std::string_view name) {
    return "Den Tag \u201E" + std::string(name) + "\u201C gibt es schon.";
}

// Every list of tags carries every name and colour: one name of megabytes slowed each list to
// seconds. A label needs no more than this.
constexpr std::size_t max_name_chars = 100;
// Built at static initialisation from max_name_chars, so the message always states the same limit
// the check enforces.
const std::string long_name = "Der Name des Tags ist zu lang (h\u00F6chstens " + std::to_string(max_name_chars) + " Zeichen).";

// "#" with 3, 4, 6 or 8 hexadecimal digits: the forms the page draws; anything else would reach
// its styles as text.
bool is_hex_colour(std::string_view colour) {
    // An empty string fails here, before substr is reached.
    if (colour.empty() || colour.front() != '#') return false;
    const std::string_view digits = colour.substr(1);
    // Counts only the characters after '#': "#abc" (3) and "#d9622b" (6) pass, while "#abcde" (5)
    // fails.
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return false;
    // Checks the ranges by hand, so upper and lower case digits are both accepted.
    return std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::string not_a_colour(std::string_view colour) {
    return "\u201E" + core::quoted_excerpt(colour, 40) + "\u201C ist keine Farbe wie #d9622b.";
}

// The checks of a name and colour before anything is looked up or stored.
std::expected<void, StoreError> check_name_and_colour(std::string_view trimmed, const std::string_view* colour) {
    // The checks run in order and the first failure is the one reported. A null colour means that
    // no colour was given and skips the colour check: insert_tag passes null when its colour is
    // absent, and edit_tag always passes one.
    if (trimmed.empty()) return std::unexpected(StoreError::invalid(blank_name));
    // The limit is counted with core::char_count rather than in string bytes.
    if (core::char_count(trimmed) > max_name_chars) return std::unexpected(StoreError::invalid(long_name));
    if (colour != nullptr && !is_hex_colour(*colour)) return std::unexpected(StoreError::invalid(not_a_colour(*colour)));
    return {};
}

// Runs a single-value query and reports any nonzero integer as true. Callers pass SELECT
// EXISTS(...), which yields 0 or 1. The values are bound in order to ?1, ?2 and so on.
std::expected<bool, StoreError> exists(Connection& connection, std::string_view sql, const auto&... values) {
    auto found = query_int64(connection, Prepare::cached, sql, values...);
    if (!found) return std::unexpected(std::move(found.error()));
    return *found != 0;
}

// Collects the first column of every row as an integer. Each value is read first and the row's
// error is checked afterwards, so a failed read stops the iteration and returns that error instead
// of pushing a bad value.
std::expected<std::vector<std::int64_t>, StoreError> int64_column(Connection& connection, std::string_view sql,
                                                                  const auto&... values) {
    auto statement = bound_statement(connection, Prepare::cached, sql, values...);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<std::int64_t> ids;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        const std::int64_t id = row.int64(0);
        if (row.error()) return std::unexpected(*row.error());
        ids.push_back(id);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return ids;
}

// Gives an empty optional when no tag holds the keyword; if several rows match, the first one is
// taken.
std::expected<std::optional<std::int64_t>, StoreError> tag_id_by_keyword(Connection& connection,
                                                                         std::string_view keyword) {
    auto ids = int64_column(connection, "SELECT id FROM tags WHERE keyword = ?1", keyword);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (ids->empty()) return std::optional<std::int64_t>{};
    return ids->front();
}

// The first free keyword of base, base2, base3, ...
std::expected<std::string, StoreError> free_keyword(Connection& connection, const std::string& base) {
    // Tries the base first, then base2, base3 and so on. If "urlaub" and "urlaub2" are taken, the
    // loop returns "urlaub3". The loop has no upper bound and ends only at the first unused
    // keyword or at a query error.
    std::string candidate = base;
    for (std::uint64_t number = 2;; ++number) {
        auto taken = exists(connection, "SELECT EXISTS(SELECT 1 FROM tags WHERE keyword = ?1)", candidate);
        if (!taken) return std::unexpected(std::move(taken.error()));
        if (!*taken) return candidate;
        // The number is appended to base, not to the previous candidate, so the sequence is base3
        // rather than base23.
        candidate = base + std::to_string(number);
    }
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Brings one message's tags to `wanted`; true when something changed.
std::expected<bool, StoreError> reconcile_message_tags(Connection& connection, std::int64_t message_id,
                                                       const std::vector<std::int64_t>& wanted) {
    // Works in two passes against the current links. First it deletes every current link that is
    // not wanted, then it inserts every wanted link that is not current. With current {1,2} and
    // wanted {2,3}, it deletes 1, inserts 3 and returns true. When current already equals wanted,
    // nothing is written and it returns false.
    auto current = int64_column(connection, "SELECT tag_id FROM message_tags WHERE message_id = ?1", message_id);
    if (!current) return std::unexpected(std::move(current.error()));
    bool changed = false;
    for (const std::int64_t tag : *current) {
        if (contains(wanted, tag)) continue;
        if (auto done = execute(connection, Prepare::cached,
                                "DELETE FROM message_tags WHERE message_id = ?1 AND tag_id = ?2", message_id, tag);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
        changed = true;
    }
    for (const std::int64_t tag : wanted) {
        if (contains(*current, tag)) continue;
        // OR IGNORE makes a repeated id in `wanted` harmless: the second insert of the same link
        // does nothing.
        if (auto done = execute(connection, Prepare::cached,
                                "INSERT OR IGNORE INTO message_tags (message_id, tag_id) VALUES (?1, ?2)", message_id,
                                tag);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
        changed = true;
    }
    return changed;
}

// A UID with no stored message in the folder is skipped and reports no change. Keywords that
// tag_for_keyword maps to no tag are dropped from `wanted`, so an entry whose keywords all map to
// nothing removes every tag from the message.
std::expected<bool, StoreError> apply_entry(Connection& connection, std::int64_t folder_id, const UidKeywords& entry) {
    auto message = int64_column(connection, "SELECT id FROM messages WHERE folder_id = ?1 AND uid = ?2", folder_id,
                                entry.uid);
    if (!message) return std::unexpected(std::move(message.error()));
    if (message->empty()) return false;
    std::vector<std::int64_t> wanted;
    for (const std::string& keyword : entry.keywords) {
        // This lookup can insert a new tag row, so a tag can be created even when the message's
        // links end up unchanged and the function returns false.
        auto tag = tag_for_keyword(connection, keyword);
        if (!tag) return std::unexpected(std::move(tag.error()));
        if (*tag) wanted.push_back(**tag);
    }
    return reconcile_message_tags(connection, message->front(), wanted);
}

}  // namespace

// The column order must match tag_query's SELECT list: id, name, colour, keyword, total, unread.
// The row's error is checked once, after all six reads.
std::expected<Tag, StoreError> tag_from_row(Row& row) {
    Tag tag{.id = row.int64(0),
            .name = row.text(1),
            .color = row.text(2),
            .keyword = row.text(3),
            .total = row.uint32(4),
            .unread = row.uint32(5)};
    if (row.error()) return std::unexpected(*row.error());
    return tag;
}

std::expected<Tag, StoreError> insert_tag(Connection& connection, std::string_view name,
                                          const std::optional<std::string>& color) {
    // The trimmed name is what gets checked, compared for clashes and stored.
    const std::string trimmed(core::trim_white_space(name));
    // given_colour lives in this scope so the pointer handed to the check stays valid; null stands
    // for "no colour given".
    const std::string_view given_colour = color ? std::string_view(*color) : std::string_view();
    if (auto checked = check_name_and_colour(trimmed, color ? &given_colour : nullptr); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // A clash with an existing name is reported as invalid input, with the name_taken message,
    // before anything is written.
    auto taken = exists(connection, "SELECT EXISTS(SELECT 1 FROM tags WHERE name = ?1)", trimmed);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (*taken) return std::unexpected(StoreError::invalid(name_taken(trimmed)));
    std::string chosen_color;
    if (color) {
        chosen_color = *color;
    } else {
        // The palette pick depends on how many tags exist before this insert.
        auto next = next_tag_color(connection);
        if (!next) return std::unexpected(std::move(next.error()));
        chosen_color = std::move(*next);
    }
    // The keyword is derived from the trimmed name, then made unique against every existing tag's
    // keyword.
    auto keyword = free_keyword(connection, core::tag_to_keyword(trimmed));
    if (!keyword) return std::unexpected(std::move(keyword.error()));
    auto id = query_int64(connection, Prepare::cached,
                          "INSERT INTO tags (name, keyword, color) VALUES (?1, ?2, ?3) RETURNING id", trimmed,
                          *keyword, chosen_color);
    if (!id) return std::unexpected(std::move(id.error()));
    // The tag is read back with its counts, both zero for a new tag, so the caller gets the same
    // shape as a listed tag.
    return tag_with_counts(connection, *id);
}

// Changes only the name and colour, never the keyword, so the tag's link to a server keyword
// survives a rename. The name check skips the tag's own row (id <> ?2), so saving a tag under its
// unchanged name passes.
std::expected<Tag, StoreError> edit_tag(Connection& connection, std::int64_t id, std::string_view name,
                                        std::string_view color) {
    const std::string trimmed(core::trim_white_space(name));
    if (auto checked = check_name_and_colour(trimmed, &color); !checked) return std::unexpected(std::move(checked.error()));
    auto taken = exists(connection, "SELECT EXISTS(SELECT 1 FROM tags WHERE name = ?1 AND id <> ?2)", trimmed, id);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (*taken) return std::unexpected(StoreError::invalid(name_taken(trimmed)));
    if (auto done = execute(connection, Prepare::cached, "UPDATE tags SET name = ?2, color = ?3 WHERE id = ?1", id,
                            trimmed, color);
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    return tag_with_counts(connection, id);
}

std::expected<void, StoreError> delete_tag_row(Connection& connection, std::int64_t id) {
    return execute(connection, Prepare::cached, "DELETE FROM tags WHERE id = ?1", id);
}

std::expected<Tag, StoreError> tag_with_counts(Connection& connection, std::int64_t id) {
    // GROUP BY is needed for the COUNT and SUM. The WHERE follows the joins, so the conditions in
    // the ON clauses still apply.
    const std::string sql = std::string(tag_query) + " WHERE t.id = ?1 GROUP BY t.id";
    auto statement = bound_statement(connection, Prepare::cached, sql, id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_one<Tag>(*statement, tag_from_row);
}

std::expected<std::vector<Tag>, StoreError> tags_with_counts(Connection& connection) {
    // NOCASE folds ASCII letters, so "apfel" sorts before "Birne". With no parameters to bind, the
    // statement comes straight from connection.cached.
    const std::string sql = std::string(tag_query) + " GROUP BY t.id ORDER BY t.name COLLATE NOCASE";
    auto statement = connection.cached(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_all<Tag>(*statement, tag_from_row);
}

std::expected<std::vector<std::int64_t>, StoreError> tag_message_ids(Connection& connection, std::int64_t tag_id) {
    return int64_column(connection, "SELECT message_id FROM message_tags WHERE tag_id = ?1", tag_id);
}

// Works the same whether or not the link already exists: adding an existing link is ignored, and
// removing a missing one deletes nothing.
std::expected<void, StoreError> set_message_tag(Connection& connection, std::int64_t message_id, std::int64_t tag_id,
                                                bool on) {
    if (on) {
        return execute(connection, Prepare::cached,
                       "INSERT OR IGNORE INTO message_tags (message_id, tag_id) VALUES (?1, ?2)", message_id, tag_id);
    }
    return execute(connection, Prepare::cached, "DELETE FROM message_tags WHERE message_id = ?1 AND tag_id = ?2",
                   message_id, tag_id);
}

std::expected<bool, StoreError> apply_server_keywords(Connection& connection, std::int64_t folder_id,
                                                      std::span<const UidKeywords> entries) {
    // All entries share one transaction. The first failing entry returns its error from the lambda
    // at once, and the remaining entries are not applied.
    return in_transaction(connection, [&]() -> std::expected<bool, StoreError> {
        bool changed = false;
        for (const UidKeywords& entry : entries) {
            auto entry_changed = apply_entry(connection, folder_id, entry);
            if (!entry_changed) return entry_changed;
            // apply_entry has already run on the line above, so the short-circuit here skips no
            // work. The result is true if any entry changed a message's tags.
            changed = changed || *entry_changed;
        }
        return changed;
    });
}

std::expected<std::optional<std::int64_t>, StoreError> tag_for_keyword(Connection& connection,
                                                                       std::string_view keyword) {
    auto existing = tag_id_by_keyword(connection, keyword);
    // Errors and ids that were found are passed through unchanged; only the case with no error and
    // no tag goes on.
    if (!existing || *existing) return existing;
    // A keyword that core::keyword_to_tag turns into no name gets no tag and yields an empty
    // optional.
    std::optional<std::string> name = core::keyword_to_tag(keyword);
    if (!name) return std::optional<std::int64_t>{};
    auto taken = exists(connection, "SELECT EXISTS(SELECT 1 FROM tags WHERE name = ?1)", *name);
    if (!taken) return std::unexpected(std::move(taken.error()));
    // When a tag already has the derived name, the keyword is appended in parentheses: a taken
    // "Wichtig" from keyword "$label1" becomes "Wichtig ($label1)". The longer name is not checked
    // again.
    if (*taken) *name += " (" + std::string(keyword) + ")";
    auto color = next_tag_color(connection);
    if (!color) return std::unexpected(std::move(color.error()));
    if (auto done = execute(connection, Prepare::cached,
                            "INSERT OR IGNORE INTO tags (name, keyword, color) VALUES (?1, ?2, ?3)", *name, keyword,
                            *color);
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    // Reading back by keyword covers the ignored insert as well: the result is the id of whichever
    // row holds the keyword, or an empty optional.
    return tag_id_by_keyword(connection, keyword);
}

// The colour index is the tag count modulo the palette size: with 10 tags, 10 % 8 = 2 gives the
// third entry. Deleting tags lowers the count, so colours can repeat among the tags that remain.
std::expected<std::string, StoreError> next_tag_color(Connection& connection) {
    auto count = query_int64(connection, Prepare::cached, "SELECT COUNT(*) FROM tags");
    if (!count) return std::unexpected(std::move(count.error()));
    return std::string(palette[static_cast<std::size_t>(*count) % palette.size()]);
}

std::expected<bool, StoreError> folder_keywords(Connection& connection, std::int64_t folder_id) {
    // The folder's keywords column is read as an integer, and any nonzero value means true.
    auto value = query_int64(connection, Prepare::cached, "SELECT keywords FROM folders WHERE id = ?1", folder_id);
    if (!value) return std::unexpected(std::move(value.error()));
    return *value != 0;
}

std::expected<void, StoreError> set_folder_keywords(Connection& connection, std::int64_t folder_id, bool accepts) {
    // Unchanged, nothing is written: every folder pass stores it.
    return execute(connection, Prepare::cached, "UPDATE folders SET keywords = ?2 WHERE id = ?1 AND keywords IS NOT ?2",
                   folder_id, accepts);
}

}  // namespace ombrelin::store
