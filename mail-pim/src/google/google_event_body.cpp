/*
 * Builds the JSON body Google Calendar receives when an event is created or changed.
 * google_event_body first runs event_span, which checks the times and may move them onto a series
 * start date. It then writes the summary, start and end through google_event_time, location,
 * description, attendees, reminders and transparency. A "recurrence" array holding the single line
 * from google_recurrence_rule is added only when a recurrence is given. The helpers in the
 * anonymous namespace each write one fixed-shape member into the shared writer.
 */
#include "mail_pim/google_event_body.hpp"

#include "mail_pim/event_times.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>

namespace ombrelin::pim {

namespace {

// YYYYMMDD.
std::string compact_date(const core::CalendarDate& date) {
    // erase drops every '-', including any sign, so a negative year gets its minus put back in
    // front; 2026-03-07 becomes "20260307".
    std::string text = core::format_date(date);
    std::erase(text, '-');
    if (date.year < 0) text.insert(0, 1, '-');
    return text;
}

void write_attendees(core::JsonWriter& writer, const std::vector<core::Attendee>& attendees) {
    writer.key("attendees").begin_array();
    for (const core::Attendee& attendee : attendees) {
        writer.begin_object();
        writer.key("email").string(core::trim_white_space(attendee.email));
        // An attendee without a name is written with an empty displayName, not null.
        writer.key("displayName").string(attendee.name ? std::string_view(*attendee.name) : std::string_view());
        writer.key("optional").boolean(attendee.kind == core::AttendeeKind::optional);
        writer.end_object();
    }
    writer.end_array();
}

// A given reminder is one pop-up; none means no reminder at all, not the calendar's defaults.
void write_reminders(core::JsonWriter& writer, const std::optional<std::uint32_t>& minutes) {
    writer.key("reminders").begin_object();
    writer.key("useDefault").boolean(false);
    writer.key("overrides").begin_array();
    if (minutes) {
        writer.begin_object();
        writer.key("method").string("popup");
        writer.key("minutes").unsigned_integer(*minutes);
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
}

}  // namespace

std::string_view rrule_weekday_code(std::uint8_t weekday) {
    constexpr std::array<std::string_view, 7> codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    return weekday < codes.size() ? codes[weekday] : std::string_view();
}

std::string google_recurrence_rule(const core::Recurrence& recurrence, bool all_day) {
    constexpr std::array<std::string_view, 4> frequencies{"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    // The frequency's underlying value picks its name from the table, and an interval of 0 is
    // raised to 1. A weekly rule with interval 2 starts "RRULE:FREQ=WEEKLY;INTERVAL=2".
    std::string rule = "RRULE:FREQ=" + std::string(frequencies[static_cast<std::size_t>(recurrence.frequency)]) +
                       ";INTERVAL=" + std::to_string(std::max<std::uint32_t>(1, recurrence.interval));
    if (recurrence.frequency == core::Frequency::weekly) {
        // weekday_set sorts, dedupes and drops numbers above 6, so {4, 0, 4, 9} yields
        // ";BYDAY=MO,FR". An empty set writes no BYDAY part.
        const std::vector<std::uint8_t> days = weekday_set(recurrence.weekdays);
        for (std::size_t i = 0; i < days.size(); ++i) {
            rule += i == 0 ? ";BYDAY=" : ",";
            rule += rrule_weekday_code(days[i]);
        }
    }
    // An end that is neither a count nor an until date adds nothing to the rule.
    if (const auto* count = std::get_if<core::RecurrenceCount>(&recurrence.end)) {
        rule += ";COUNT=" + std::to_string(std::max<std::uint32_t>(1, count->count));
    } else if (const auto* until = std::get_if<core::RecurrenceUntil>(&recurrence.end)) {
        rule += ";UNTIL=" + compact_date(until->date);
        // Timed series end at the last second of the until date in UTC, giving
        // "UNTIL=20260307T235959Z". All-day series keep the bare date.
        if (!all_day) rule += "T235959Z";
    }
    return rule;
}

void google_event_time(core::JsonWriter& writer, const core::EventInput& input, const core::LocalDateTime& time) {
    writer.begin_object();
    if (input.all_day) {
        writer.key("date").string(core::format_date(time.date));
    } else {
        writer.key("dateTime").string(core::format_local_date_time(time));
        writer.key("timeZone").string(input.time_zone);
    }
    writer.end_object();
}

std::expected<std::string, core::CoreError> google_event_body(const core::EventInput& input,
                                                             const std::optional<core::Recurrence>& recurrence,
                                                             const std::optional<core::CalendarDate>& series_start) {
    const auto span = event_span(input, series_start);
    // A refusal from event_span is returned before anything is written.
    if (!span) return std::unexpected(span.error());
    core::JsonWriter writer;
    writer.begin_object();
    writer.key("summary").string(core::trim_white_space(input.subject));
    writer.key("start");
    google_event_time(writer, input, span->start);
    writer.key("end");
    google_event_time(writer, input, span->end);
    writer.key("location").string(input.location ? core::trim_white_space(*input.location) : std::string_view());
    writer.key("description").string(input.body ? std::string_view(*input.body) : std::string_view());
    write_attendees(writer, input.attendees);
    write_reminders(writer, input.reminder_minutes);
    // Every ShowAs value other than free is sent as "opaque".
    writer.key("transparency").string(input.show_as == core::ShowAs::free ? "transparent" : "opaque");
    if (recurrence) {
        writer.key("recurrence").begin_array();
        writer.string(google_recurrence_rule(*recurrence, input.all_day));
        writer.end_array();
    }
    writer.end_object();
    return writer.take();
}

}  // namespace ombrelin::pim
