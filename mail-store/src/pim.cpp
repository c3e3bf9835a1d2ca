/*
 * Keeps the calendar and contact cache: calendars per account, events with their start and end in
 * seconds for range queries, and contacts with a lower-cased search column. Single-row writers
 * (upsert_event, upsert_pim_contact) run in no transaction of their own; save_event,
 * save_pim_contact and the replace functions wrap them in in_transaction so that several rows
 * change together. Readers build the SQL from the column lists below and turn rows back into types
 * through the *_from_row helpers, which read every column, check the row's error once, then parse
 * the account uuid and any JSON data. Address suggestions run search_pim_contacts first and then
 * keep only word-prefix and email-prefix matches.
 */
#include "mail_store/pim.hpp"

#include "account_id.hpp"

#include "mail_store/address_book.hpp"
#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <chrono>

namespace ombrelin::store {

namespace {

// calendar_from_row reads these columns by position 0 to 7, so their order here and there must
// change together.
constexpr std::string_view calendar_columns =
    "SELECT id, account_id, remote_id, name, color, can_edit, is_default, hidden FROM pim_calendars";
// The join supplies the calendar's account, which event_from_row reads as column 2; the stored
// event row has no account of its own.
constexpr std::string_view event_query =
    "SELECT e.id, e.calendar_id, c.account_id, e.data FROM pim_events e JOIN pim_calendars c ON c.id = e.calendar_id";
// contact_from_row reads these by position 0 to 4.
constexpr std::string_view contact_columns = "SELECT id, account_id, remote_id, name, data FROM pim_contacts";

// Events are looked up 14 hours beyond the asked range, for all-day events stored at UTC midnight.
constexpr std::int64_t range_margin_seconds = 50400;

// Days since 1970-01-01 times 86400, i.e. UTC midnight of the date; for example 1970-01-03 is 2
// days, giving 172800.
std::int64_t day_seconds(const core::CalendarDate& date) {
    using namespace std::chrono;
    const year_month_day day{year{date.year}, month{date.month}, std::chrono::day{date.day}};
    return sys_days(day).time_since_epoch().count() * 86400;
}

struct EventSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

EventSpan event_span(const core::EventTime& time) {
    EventSpan span;
    // Timed events keep their seconds as given; all-day events use UTC midnight of their start and
    // end dates.
    if (const auto* timed = std::get_if<core::EventTime::Timed>(&time.value)) {
        span = {timed->start.seconds, timed->end.seconds};
    } else {
        const auto& all_day = std::get<core::EventTime::AllDay>(time.value);
        span = {day_seconds(all_day.start), day_seconds(all_day.end)};
    }
    // An end before the start is raised to the start, so the stored span is never negative; start
    // 100 with end 50 is stored as 100 to 100.
    span.end = std::max(span.end, span.start);
    return span;
}

// A stored value that cannot be read is a column conversion failure carrying the parser's text.
StoreError conversion_error(const std::string& message) { return StoreError::sqlite("conversion error: " + message); }

// Stored account ids are uuid text; text that does not parse becomes a conversion error rather
// than a default id.
std::expected<core::AccountId, StoreError> account_column(const std::string& text) {
    auto id = core::parse_uuid(text);
    if (!id) return std::unexpected(conversion_error(id.error()));
    return *id;
}

std::expected<Calendar, StoreError> calendar_from_row(Row& row) {
    Calendar calendar;
    calendar.id = row.int64(0);
    const std::string account = row.text(1);
    calendar.remote_id = row.text(2);
    calendar.name = row.text(3);
    calendar.color = row.optional_text(4);
    calendar.can_edit = row.boolean(5);
    calendar.is_default = row.boolean(6);
    calendar.hidden = row.boolean(7);
    // The row's error is checked once, after all columns are read, and before the account text is
    // parsed, so a column read failure is reported in place of a parse failure of empty text.
    if (row.error()) return std::unexpected(*row.error());
    auto id = account_column(account);
    if (!id) return std::unexpected(std::move(id.error()));
    calendar.account_id = *id;
    return calendar;
}

std::expected<core::Event, StoreError> event_from_row(Row& row) {
    const std::int64_t id = row.int64(0);
    const std::int64_t calendar_id = row.int64(1);
    const std::string account = row.text(2);
    const std::string data = row.text(3);
    if (row.error()) return std::unexpected(*row.error());
    auto event = core::parse_event_json(data);
    if (!event) return std::unexpected(conversion_error(event.error().message));
    auto account_id = account_column(account);
    if (!account_id) return std::unexpected(std::move(account_id.error()));
    // Id, calendar and account come from the columns and overwrite whatever the parsed JSON held
    // for them.
    event->id = id;
    event->calendar_id = calendar_id;
    event->account_id = *account_id;
    return std::move(*event);
}

std::expected<Contact, StoreError> contact_from_row(Row& row) {
    Contact contact;
    contact.id = row.int64(0);
    const std::string account = row.text(1);
    contact.remote_id = row.text(2);
    contact.name = row.text(3);
    const std::string data = row.text(4);
    if (row.error()) return std::unexpected(*row.error());
    auto id = account_column(account);
    if (!id) return std::unexpected(std::move(id.error()));
    contact.account_id = *id;
    // The contact's fields are kept as JSON; a record that no longer parses makes the whole read
    // fail.
    auto fields = core::parse_contact_fields_json(data);
    if (!fields) return std::unexpected(conversion_error(fields.error().message));
    contact.fields = std::move(*fields);
    return contact;
}

std::optional<std::string> account_text(const std::optional<core::AccountId>& account) {
    // No account binds NULL, which the "?1 IS NULL OR account_id = ?1" filters in this file read
    // as every account.
    if (!account) return std::nullopt;
    return core::to_string(*account);
}

bool begins_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// The name, or one of its words, begins with the text.
bool name_matches(std::string_view lower_name, std::string_view query) {
    if (begins_with(lower_name, query)) return true;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < lower_name.size()) {
        const std::size_t here = pos;
        const char32_t code_point = core::next_code_point(lower_name, pos);
        if (core::is_white_space(code_point)) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            word_start = here;
            if (begins_with(lower_name.substr(word_start), query)) return true;
        }
    }
    return false;
}

}  // namespace

std::string contact_search_text(const core::ContactFields& fields) {
    // Display name, given name, surname, company and every email address are joined with spaces
    // and lower-cased, so a substring LIKE on the result hits any of them; a part may appear twice
    // when the display name repeats it.
    std::vector<std::string> parts{core::contact_display_name(fields)};
    for (const auto* part : {&fields.given_name, &fields.surname, &fields.company}) {
        if (*part) parts.push_back(**part);
    }
    for (const core::ContactEmail& email : fields.emails) parts.push_back(email.address);
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ' ';
        text += parts[i];
    }
    return core::to_lower_full(text);
}

// Makes the account's calendars equal the given list by remote id: stored A and B with a list of B
// and C deletes A, updates B and inserts C. Deleted calendars take their events with them through
// ON DELETE CASCADE once foreign keys are on. The result is the account's list read after the
// transaction commits.
std::expected<std::vector<Calendar>, StoreError> sync_calendars(Connection& connection, const core::AccountId& account,
                                                                std::span<const Calendar> calendars) {
    const std::string account_id = core::to_string(account);
    auto synced = in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        auto existing = bound_statement(connection, Prepare::cached,
                                        "SELECT id, remote_id FROM pim_calendars WHERE account_id=?1", account_id);
        if (!existing) return std::unexpected(std::move(existing.error()));
        // Ids to delete are gathered first and deleted only after the reading statement has
        // finished and been reset, so no row is deleted while the cached statement is still
        // stepping over the table.
        std::vector<std::int64_t> gone;
        auto read = for_each_row(*existing, [&](Row& row) -> std::expected<void, StoreError> {
            const std::int64_t id = row.int64(0);
            const std::string remote_id = row.text(1);
            if (row.error()) return std::unexpected(*row.error());
            const bool listed = std::any_of(calendars.begin(), calendars.end(),
                                            [&](const Calendar& c) { return c.remote_id == remote_id; });
            if (!listed) gone.push_back(id);
            return {};
        });
        if (!read) return read;
        existing->reset();
        for (const std::int64_t id : gone) {
            if (auto done = execute(connection, Prepare::cached, "DELETE FROM pim_calendars WHERE id=?1", id); !done) {
                return done;
            }
        }
        for (const Calendar& calendar : calendars) {
            // Neither the insert nor the update names hidden, so a calendar the user switched off
            // stays off across syncs and a new one starts visible by the column default.
            if (auto done = execute(connection, Prepare::cached,
                                    "INSERT INTO pim_calendars (account_id, remote_id, name, color, can_edit, "
                                    "is_default) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(account_id, remote_id) "
                                    "DO UPDATE SET name=excluded.name, color=excluded.color, "
                                    "can_edit=excluded.can_edit, is_default=excluded.is_default",
                                    account_id, calendar.remote_id, calendar.name, calendar.color, calendar.can_edit,
                                    calendar.is_default);
                !done) {
                return done;
            }
        }
        return {};
    });
    if (!synced) return std::unexpected(std::move(synced.error()));
    return list_calendars(connection, account);
}

std::expected<std::vector<Calendar>, StoreError> list_calendars(Connection& connection,
                                                                const std::optional<core::AccountId>& account) {
    // Per account, default calendars come first, then the rest by name ignoring case.
    const std::string sql = std::string(calendar_columns) +
                            " WHERE ?1 IS NULL OR account_id = ?1 ORDER BY account_id, is_default DESC, name COLLATE NOCASE";
    auto statement = bound_statement(connection, Prepare::cached, sql, account_text(account));
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_all<Calendar>(*statement, calendar_from_row);
}

std::expected<Calendar, StoreError> calendar_by_id(Connection& connection, std::int64_t calendar_id) {
    auto statement =
        bound_statement(connection, Prepare::cached, std::string(calendar_columns) + " WHERE id=?1", calendar_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_one<Calendar>(*statement, calendar_from_row);
}

std::expected<void, StoreError> update_calendar_hidden(Connection& connection, std::int64_t calendar_id, bool hidden) {
    return execute(connection, Prepare::cached, "UPDATE pim_calendars SET hidden=?2 WHERE id=?1", calendar_id, hidden);
}

std::expected<std::int64_t, StoreError> upsert_event(Connection& connection, std::int64_t calendar_id,
                                                     const core::Event& event) {
    const EventSpan span = event_span(event.time);
    // RETURNING gives the row id for a new event and for one updated on conflict alike, so callers
    // get a stable id either way. The span columns serve range queries; the full event lives in
    // the JSON.
    return query_int64(connection, Prepare::cached,
                       "INSERT INTO pim_events (calendar_id, remote_id, series_id, start_ts, end_ts, data) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(calendar_id, remote_id) DO UPDATE SET "
                       "series_id=excluded.series_id, start_ts=excluded.start_ts, end_ts=excluded.end_ts, "
                       "data=excluded.data RETURNING id",
                       calendar_id, event.remote_id, event.series_id, span.start, span.end,
                       core::write_event_json(event));
}

std::expected<std::int64_t, StoreError> save_event(Connection& connection, std::int64_t calendar_id,
                                                   const core::Event& event) {
    return in_transaction(connection, [&] { return upsert_event(connection, calendar_id, event); });
}

std::expected<void, StoreError> replace_events_in_window(Connection& connection, std::int64_t calendar_id,
                                                         const core::UtcTime& from, const core::UtcTime& to,
                                                         std::span<const core::Event> events) {
    // Events overlapping the window, starting before its end and ending after its start, are
    // deleted and the given events written in their place, in one transaction. For a window 100 to
    // 200, an event 50 to 150 is deleted, one 200 to 300 is kept. Events in the list are written
    // even when they lie outside the window.
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        if (auto done = execute(connection, Prepare::cached,
                                "DELETE FROM pim_events WHERE calendar_id=?1 AND start_ts < ?3 AND end_ts > ?2",
                                calendar_id, from.seconds, to.seconds);
            !done) {
            return done;
        }
        for (const core::Event& event : events) {
            if (auto id = upsert_event(connection, calendar_id, event); !id) return std::unexpected(std::move(id.error()));
        }
        return {};
    });
}

std::expected<void, StoreError> delete_event_series(Connection& connection, std::int64_t calendar_id,
                                                    std::string_view series_id) {
    // Removes the series' occurrences and also the event whose own remote id equals the series id.
    return execute(connection, Prepare::cached,
                   "DELETE FROM pim_events WHERE calendar_id=?1 AND (series_id=?2 OR remote_id=?2)", calendar_id,
                   series_id);
}

std::expected<void, StoreError> delete_event_by_id(Connection& connection, std::int64_t event_id) {
    return execute(connection, Prepare::cached, "DELETE FROM pim_events WHERE id=?1", event_id);
}

std::expected<core::Event, StoreError> event_by_id(Connection& connection, std::int64_t event_id) {
    auto statement =
        bound_statement(connection, Prepare::cached, std::string(event_query) + " WHERE e.id=?1", event_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_one<core::Event>(*statement, event_from_row);
}

std::expected<std::vector<core::Event>, StoreError> events_in_range(
    Connection& connection, const core::UtcTime& from, const core::UtcTime& to,
    const std::optional<std::vector<std::int64_t>>& calendars) {
    // The range is widened by the 14-hour margin on both sides: from 1000 to 2000 queries start_ts
    // < 52400 and end_ts > -49400, so results can lie up to 14 hours outside the asked range.
    // Order is by start, longer events first on the same start.
    auto statement = bound_statement(
        connection, Prepare::cached,
        std::string(event_query) + " WHERE e.start_ts < ?2 AND e.end_ts > ?1 ORDER BY e.start_ts, e.end_ts DESC",
        from.seconds - range_margin_seconds, to.seconds + range_margin_seconds);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto events = read_all<core::Event>(*statement, event_from_row);
    // No calendar list keeps every calendar; a list is applied in memory after reading, so an
    // empty list yields no events.
    if (!events || !calendars) return events;
    std::erase_if(*events, [&](const core::Event& event) {
        return std::find(calendars->begin(), calendars->end(), event.calendar_id) == calendars->end();
    });
    return events;
}

std::expected<std::int64_t, StoreError> upsert_pim_contact(Connection& connection, const core::AccountId& account,
                                                           const Contact& contact) {
    // The name column holds the display name computed from the fields, and search the text from
    // contact_search_text, both refreshed on every upsert.
    return query_int64(connection, Prepare::cached,
                       "INSERT INTO pim_contacts (account_id, remote_id, name, search, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                       "ON CONFLICT(account_id, remote_id) DO UPDATE SET name=excluded.name, search=excluded.search, "
                       "data=excluded.data RETURNING id",
                       core::to_string(account), contact.remote_id, core::contact_display_name(contact.fields),
                       contact_search_text(contact.fields), core::write_contact_fields_json(contact.fields));
}

std::expected<std::int64_t, StoreError> save_pim_contact(Connection& connection, const core::AccountId& account,
                                                         const Contact& contact) {
    return in_transaction(connection, [&] { return upsert_pim_contact(connection, account, contact); });
}

std::expected<void, StoreError> replace_pim_contacts(Connection& connection, const core::AccountId& account,
                                                     std::span<const Contact> contacts) {
    // All of the account's contacts are deleted and the given ones written in one transaction, so
    // readers see the old set or the new one; an empty span empties the account.
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        if (auto done = execute(connection, Prepare::cached, "DELETE FROM pim_contacts WHERE account_id=?1",
                                core::to_string(account));
            !done) {
            return done;
        }
        for (const Contact& contact : contacts) {
            if (auto id = upsert_pim_contact(connection, account, contact); !id) {
                return std::unexpected(std::move(id.error()));
            }
        }
        return {};
    });
}

std::expected<std::vector<Contact>, StoreError> search_pim_contacts(Connection& connection,
                                                                    const std::optional<core::AccountId>& account,
                                                                    std::string_view text) {
    // The trimmed, lower-cased text goes through strip_like_wildcards and is wrapped in % on both
    // sides, a substring match on the search column; an empty text becomes "%%" and matches every
    // contact.
    const std::string query = strip_like_wildcards(core::to_lower_full(core::trim_white_space(text)));
    auto statement = bound_statement(
        connection, Prepare::cached,
        std::string(contact_columns) +
            " WHERE (?1 IS NULL OR account_id = ?1) AND search LIKE ?2 ORDER BY name COLLATE NOCASE",
        account_text(account), "%" + query + "%");
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_all<Contact>(*statement, contact_from_row);
}

std::expected<Contact, StoreError> pim_contact_by_id(Connection& connection, std::int64_t contact_id) {
    auto statement =
        bound_statement(connection, Prepare::cached, std::string(contact_columns) + " WHERE id=?1", contact_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_one<Contact>(*statement, contact_from_row);
}

std::expected<void, StoreError> delete_pim_contact(Connection& connection, std::int64_t contact_id) {
    return execute(connection, Prepare::cached, "DELETE FROM pim_contacts WHERE id=?1", contact_id);
}

std::expected<std::vector<core::Address>, StoreError> pim_address_suggestions(Connection& connection,
                                                                              std::string_view text,
                                                                              std::uint32_t limit) {
    const std::string query = core::to_lower_full(core::trim_white_space(text));
    // Unlike search_pim_contacts, an empty or all white-space text gives no suggestions.
    if (query.empty()) return std::vector<core::Address>{};
    auto contacts = search_pim_contacts(connection, std::nullopt, query);
    if (!contacts) return std::unexpected(std::move(contacts.error()));
    std::vector<core::Address> addresses;
    for (const Contact& contact : *contacts) {
        // The SQL match is a substring one; this narrows it to a word prefix of the name or a
        // prefix of an address. "nn" finds "ann" in the search column but neither test passes, so
        // the contact adds nothing.
        const bool by_name = name_matches(core::to_lower_full(contact.name), query);
        for (const core::ContactEmail& email : contact.fields.emails) {
            if (!by_name && !core::to_lower_full(email.address).starts_with(query)) continue;
            // Every address of a name-matching contact is offered; an empty name is left out
            // rather than sent as an empty string.
            addresses.push_back({.name = contact.name.empty() ? std::nullopt : std::optional(contact.name),
                                 .email = email.address});
        }
        // The limit is looked at only after a whole contact, so one contact can push the count
        // past it; the resize below trims the surplus. With a limit of 0 the first contact's
        // addresses are added and then all removed.
        if (addresses.size() >= limit) break;
    }
    if (addresses.size() > limit) addresses.resize(limit);
    return addresses;
}

}  // namespace ombrelin::store
