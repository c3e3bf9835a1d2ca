/*
 * Serializes an EventInput, with an optional recurrence rule, into the Microsoft Graph event JSON
 * used by create and update requests. graph_event_body first asks event_span for the start and end
 * and fails with its error. It then writes the fixed members in order and passes the rule to
 * write_pattern and write_range, which both anchor on the span's start date. Times are written as
 * wall-clock values together with the zone name from windows_time_zone. graph_weekday_name also
 * serves the readers, mapping day numbers 0 for monday through 6 for sunday.
 */
#include "mail_pim/graph_event_body.hpp"

#include "mail_pim/event_times.hpp"

#include "mail_core/json_writer.hpp"
#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>

namespace ombrelin::pim {

namespace {

// Maps ShowAs to Graph's names. A value outside the listed enumerators falls back to "busy", the
// same default the event reader uses.
std::string_view show_as_name(core::ShowAs show_as) {
    switch (show_as) {
        case core::ShowAs::free: return "free";
        case core::ShowAs::tentative: return "tentative";
        case core::ShowAs::busy: return "busy";
        case core::ShowAs::oof: return "oof";
        case core::ShowAs::working_elsewhere: return "workingElsewhere";
        case core::ShowAs::unknown: return "unknown";
    }
    return "busy";
}

// Writes key: {dateTime, timeZone}. The same zone string is used for start, end and the recurrence
// range.
void write_time(core::JsonWriter& writer, std::string_view key, const core::LocalDateTime& time, std::string_view zone) {
    writer.key(key).begin_object();
    writer.key("dateTime").string(core::format_local_date_time(time));
    writer.key("timeZone").string(zone);
    writer.end_object();
}

// Every attendee is written, even one whose address trims to empty. A missing name is replaced by
// the trimmed address.
void write_attendees(core::JsonWriter& writer, const std::vector<core::Attendee>& attendees) {
    writer.key("attendees").begin_array();
    for (const core::Attendee& attendee : attendees) {
        const std::string_view address = core::trim_white_space(attendee.email);
        writer.begin_object();
        writer.key("emailAddress").begin_object();
        writer.key("address").string(address);
        writer.key("name").string(attendee.name ? std::string_view(*attendee.name) : address);
        writer.end_object();
        writer.key("type").value(attendee.kind);  // "required", "optional", "resource": Graph's names are ours
        writer.end_object();
    }
    writer.end_array();
}

void write_pattern(core::JsonWriter& writer, const core::Recurrence& recurrence, const core::CalendarDate& start) {
    // Indexed by the Frequency value, so the enumerators must keep the order daily, weekly,
    // monthly, yearly. Monthly and yearly rules are always sent as the absolute kinds.
    constexpr std::array<std::string_view, 4> types{"daily", "weekly", "absoluteMonthly", "absoluteYearly"};
    writer.key("pattern").begin_object();
    writer.key("type").string(types[static_cast<std::size_t>(recurrence.frequency)]);
    // An interval of 0 is sent as 1.
    writer.key("interval").unsigned_integer(std::max<std::uint32_t>(1, recurrence.interval));
    switch (recurrence.frequency) {
        case core::Frequency::daily: break;
        case core::Frequency::weekly: {
            std::vector<std::uint8_t> days = weekday_set(recurrence.weekdays);
            // A weekly rule without days repeats on the weekday of the start date.
            if (days.empty()) days.push_back(static_cast<std::uint8_t>(core::weekday(start)));
            writer.key("firstDayOfWeek").string("monday");
            writer.key("daysOfWeek").begin_array();
            for (const std::uint8_t day : days) writer.string(graph_weekday_name(day));
            writer.end_array();
            break;
        }
        // The day of month comes from the start date, not from the rule. A start on day 15 gives
        // dayOfMonth 15, and a yearly rule also takes the start's month, for example 3.
        case core::Frequency::monthly: writer.key("dayOfMonth").unsigned_integer(start.day); break;
        case core::Frequency::yearly:
            writer.key("dayOfMonth").unsigned_integer(start.day);
            writer.key("month").unsigned_integer(start.month);
            break;
    }
    writer.end_object();
}

// Every range type carries the series start date, and only the end differs between them.
void write_range(core::JsonWriter& writer, const core::RecurrenceEnd& end, const core::CalendarDate& start,
                 std::string_view zone) {
    writer.key("range").begin_object();
    if (const auto* until = std::get_if<core::RecurrenceUntil>(&end)) {
        writer.key("type").string("endDate");
        writer.key("startDate").string(core::format_date(start));
        writer.key("endDate").string(core::format_date(until->date));
    } else if (const auto* count = std::get_if<core::RecurrenceCount>(&end)) {
        writer.key("type").string("numbered");
        writer.key("startDate").string(core::format_date(start));
        // A count of 0 is sent as 1 occurrence.
        writer.key("numberOfOccurrences").unsigned_integer(std::max<std::uint32_t>(1, count->count));
    } else {
        // Neither an until date nor a count was given, so the series has no end.
        writer.key("type").string("noEnd");
        writer.key("startDate").string(core::format_date(start));
    }
    writer.key("recurrenceTimeZone").string(zone);
    writer.end_object();
}

}  // namespace

std::string_view graph_weekday_name(std::uint8_t weekday) {
    constexpr std::array<std::string_view, 7> names{"monday", "tuesday", "wednesday", "thursday",
                                                    "friday", "saturday", "sunday"};
    // Numbers outside 0 to 6 give an empty name. graph_weekdays relies on this table for the
    // reverse lookup.
    return weekday < names.size() ? names[weekday] : std::string_view();
}

// series_start only reaches event_span. The recurrence member is written only when a rule is
// given, so a body built without one has no recurrence member at all.
std::expected<std::string, core::CoreError> graph_event_body(const core::EventInput& input,
                                                            const std::optional<core::Recurrence>& recurrence,
                                                            const std::optional<core::CalendarDate>& series_start) {
    const auto span = event_span(input, series_start);
    if (!span) return std::unexpected(span.error());
    const std::string_view zone = windows_time_zone(input.time_zone);
    core::JsonWriter writer;
    writer.begin_object();
    writer.key("subject").string(core::trim_white_space(input.subject));
    write_time(writer, "start", span->start, zone);
    write_time(writer, "end", span->end, zone);
    writer.key("isAllDay").boolean(input.all_day);
    writer.key("location").begin_object();
    // A missing location is sent as an empty displayName rather than left out.
    writer.key("displayName").string(input.location ? core::trim_white_space(*input.location) : std::string_view());
    writer.end_object();
    writer.key("body").begin_object();
    writer.key("contentType").string("text");
    // The body is sent as plain text and untrimmed, unlike subject and location.
    writer.key("content").string(input.body ? std::string_view(*input.body) : std::string_view());
    writer.end_object();
    write_attendees(writer, input.attendees);
    // The reminder is on exactly when minutes are given. Without them, the minutes are sent as 0.
    writer.key("isReminderOn").boolean(input.reminder_minutes.has_value());
    writer.key("reminderMinutesBeforeStart").unsigned_integer(input.reminder_minutes.value_or(0));
    writer.key("showAs").string(show_as_name(input.show_as));
    if (recurrence) {
        writer.key("recurrence").begin_object();
        // Pattern and range both use the date part of the span's wall-clock start.
        write_pattern(writer, *recurrence, span->start.date);
        write_range(writer, recurrence->end, span->start.date, zone);
        writer.end_object();
    }
    writer.end_object();
    return writer.take();
}

}  // namespace ombrelin::pim
