/*
 * Reads Microsoft Graph JSON for calendars, events, attendees and recurrence rules into the core
 * types. Each reader is lenient: unreadable members fall back to defaults through name_lookup
 * tables and the lenient_json helpers. Only a few gaps reject a record: an event without a
 * readable start and end, an attendee without an address, or a recurrence with an unknown pattern
 * type or an unreadable end. Event wall-clock times are stored as if UTC, so their meaning depends
 * on the zone that the request named in its Prefer header.
 */
#include "mail_pim/graph_events.hpp"

#include "mail_pim/graph_event_body.hpp"
#include "mail_pim/lenient_json.hpp"

#include <array>
#include <utility>

namespace ombrelin::pim {

using core::JsonNode;

namespace {

// Reads <member>.dateTime, which may carry fractional seconds. A missing or unparseable text gives
// none rather than an error.
std::optional<core::LocalDateTime> graph_date_time(const JsonNode& item, std::string_view member) {
    const std::string* text = json_text(json_path(&item, {member, "dateTime"}));
    if (text == nullptr) return std::nullopt;
    auto time = core::parse_local_date_time(*text, core::LocalTimeForm::fraction);
    if (!time) return std::nullopt;
    return *time;
}

std::optional<core::EventTime> graph_event_time(const JsonNode& item) {
    const auto start = graph_date_time(item, "start");
    const auto end = graph_date_time(item, "end");
    // Both ends are needed, and a missing one drops the whole event in graph_event_from_json.
    if (!start || !end) return std::nullopt;
    // Only a literal JSON true makes the event all-day. Timed values are taken as UTC wall-clock
    // times, so they match real UTC only when the response was requested in UTC.
    if (!json_is_true(json_member(&item, "isAllDay"))) {
        return core::EventTime{core::EventTime::Timed{core::local_as_utc(*start), core::local_as_utc(*end)}};
    }
    // All-day events keep dates only, and the end is at least the day after the start. A start and
    // end both on day 10 become the range 10 to 11, while an end on day 12 stays 12. If the
    // following day cannot be formed, the event is unreadable.
    const auto day_after = core::add_days(start->date, 1);
    if (!day_after) return std::nullopt;
    return core::EventTime{core::EventTime::AllDay{start->date, std::max(end->date, *day_after)}};
}

// The relative monthly and yearly kinds fold into the plain frequencies, so their week-of-month
// detail is lost. Any other type yields none.
std::optional<core::Frequency> graph_frequency(std::string_view type) {
    constexpr std::array<std::pair<std::string_view, std::optional<core::Frequency>>, 6> table{{
        {"daily", core::Frequency::daily},
        {"weekly", core::Frequency::weekly},
        {"absoluteMonthly", core::Frequency::monthly},
        {"relativeMonthly", core::Frequency::monthly},
        {"absoluteYearly", core::Frequency::yearly},
        {"relativeYearly", core::Frequency::yearly},
    }};
    return name_lookup(table, type, std::optional<core::Frequency>());
}

// Graph's day names, exactly; others are skipped, order and repetitions stay.
std::vector<std::uint8_t> graph_weekdays(const JsonNode* days) {
    std::vector<std::uint8_t> weekdays;
    const auto* elements = json_array(days);
    if (elements == nullptr) return weekdays;
    for (const JsonNode& day : *elements) {
        const std::string* name = json_text(&day);
        if (name == nullptr) continue;
        for (std::uint8_t weekday = 0; weekday < 7; ++weekday) {
            // The index that matches is the day number, 0 for monday through 6 for sunday.
            if (graph_weekday_name(weekday) == *name) weekdays.push_back(weekday);
        }
    }
    return weekdays;
}

// None when the range names an end that cannot be read.
std::optional<core::RecurrenceEnd> graph_recurrence_end(const JsonNode* range) {
    // A missing or unknown type counts as a series without end, not as an error.
    const std::string_view type = json_text_or_empty(json_member(range, "type"));
    if (type == "numbered") {
        const auto count = json_u32(json_member(range, "numberOfOccurrences"));
        // A numbered range without a readable unsigned count is unreadable. A count of 0 passes
        // through here unchanged.
        if (!count) return std::nullopt;
        return core::RecurrenceEnd(core::RecurrenceCount{*count});
    }
    if (type == "endDate") {
        const std::string* text = json_text(json_member(range, "endDate"));
        if (text == nullptr) return std::nullopt;
        // A malformed end date rejects the whole range.
        auto date = core::parse_date(*text);
        if (!date) return std::nullopt;
        return core::RecurrenceEnd(core::RecurrenceUntil{*date});
    }
    return core::RecurrenceEnd(core::RecurrenceNever{});
}

}  // namespace

// id and name are read with json_str. The colour is kept only when it starts with '#', and is
// otherwise left at its default.
RemoteCalendar graph_calendar_from_json(const JsonNode& item) {
    RemoteCalendar calendar;
    calendar.remote_id = json_str(item, "id");
    calendar.name = json_str(item, "name");
    const std::string* color = json_text(json_member(&item, "hexColor"));
    if (color != nullptr && color->starts_with('#')) calendar.color = *color;
    // Both flags are false unless the member is JSON true.
    calendar.can_edit = json_is_true(json_member(&item, "canEdit"));
    calendar.is_default = json_is_true(json_member(&item, "isDefaultCalendar"));
    return calendar;
}

// Unknown or empty status texts map to ResponseStatus::none.
core::ResponseStatus graph_response_status(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, core::ResponseStatus>, 5> table{{
        {"accepted", core::ResponseStatus::accepted},
        {"tentativelyAccepted", core::ResponseStatus::tentative},
        {"declined", core::ResponseStatus::declined},
        {"organizer", core::ResponseStatus::organizer},
        {"notResponded", core::ResponseStatus::not_responded},
    }};
    return name_lookup(table, text, core::ResponseStatus::none);
}

// Shared by attendees and the organizer. An entry without an address is dropped. The kind defaults
// to required when the type is missing or is neither optional nor resource.
std::optional<core::Attendee> graph_attendee_from_json(const JsonNode& value) {
    auto address = json_opt_str(json_path(&value, {"emailAddress", "address"}));
    if (!address) return std::nullopt;
    constexpr std::array<std::pair<std::string_view, core::AttendeeKind>, 2> kinds{{
        {"optional", core::AttendeeKind::optional},
        {"resource", core::AttendeeKind::resource},
    }};
    core::Attendee attendee;
    attendee.email = std::move(*address);
    attendee.name = json_opt_str(json_path(&value, {"emailAddress", "name"}));
    attendee.kind = name_lookup(kinds, json_text_or_empty(json_member(&value, "type")), core::AttendeeKind::required);
    attendee.response = graph_response_status(json_text_or_empty(json_path(&value, {"status", "response"})));
    return attendee;
}

// Returns none only when the time cannot be read; every other member falls back to a default.
std::optional<core::RemoteEvent> graph_event_from_json(const JsonNode& item) {
    auto time = graph_event_time(item);
    if (!time) return std::nullopt;
    constexpr std::array<std::pair<std::string_view, core::EventKind>, 3> kinds{{
        {"occurrence", core::EventKind::occurrence},
        {"exception", core::EventKind::exception},
        {"seriesMaster", core::EventKind::series_master},
    }};
    constexpr std::array<std::pair<std::string_view, core::ShowAs>, 6> show_as{{
        {"free", core::ShowAs::free},
        {"tentative", core::ShowAs::tentative},
        {"busy", core::ShowAs::busy},
        {"oof", core::ShowAs::oof},
        {"workingElsewhere", core::ShowAs::working_elsewhere},
        {"unknown", core::ShowAs::unknown},
    }};
    core::RemoteEvent event;
    event.time = std::move(*time);
    // A missing or unknown type means a single event.
    event.kind = name_lookup(kinds, json_text_or_empty(json_member(&item, "type")), core::EventKind::single);
    event.remote_id = json_str(item, "id");
    event.series_id = json_opt_str(json_member(&item, "seriesMasterId"));
    event.subject = json_str(item, "subject");
    event.location = json_opt_str(json_path(&item, {"location", "displayName"}));
    event.body = json_opt_str(json_path(&item, {"body", "content"}));
    // An organizer without an address leaves the organizer unset.
    if (const JsonNode* organizer = json_member(&item, "organizer")) event.organizer = graph_attendee_from_json(*organizer);
    event.is_organizer = json_is_true(json_member(&item, "isOrganizer"));
    if (const auto* attendees = json_array(json_member(&item, "attendees"))) {
        for (const JsonNode& element : *attendees) {
            if (auto attendee = graph_attendee_from_json(element)) event.attendees.push_back(std::move(*attendee));
        }
    }
    event.my_response = graph_response_status(json_text_or_empty(json_path(&item, {"responseStatus", "response"})));
    event.cancelled = json_is_true(json_member(&item, "isCancelled"));
    event.online_url = json_opt_str(json_path(&item, {"onlineMeeting", "joinUrl"}));
    // The online meeting link prefers onlineMeeting.joinUrl and falls back to onlineMeetingUrl.
    if (!event.online_url) event.online_url = json_opt_str(json_member(&item, "onlineMeetingUrl"));
    // Reminder minutes are set only when the reminder is on. In that case, a missing or unreadable
    // count becomes 15.
    if (json_is_true(json_member(&item, "isReminderOn"))) {
        event.reminder_minutes = json_u32(json_member(&item, "reminderMinutesBeforeStart")).value_or(15);
    }
    // Unknown availability falls back to busy, matching show_as_name on the writing side.
    event.show_as = name_lookup(show_as, json_text_or_empty(json_member(&item, "showAs")), core::ShowAs::busy);
    return event;
}

// Requires the recurrence to be an object with a known pattern type and a readable range end, and
// gives none otherwise. Weekdays are read for every frequency and stay empty when absent.
std::optional<core::Recurrence> graph_recurrence_from_json(const JsonNode& item) {
    const JsonNode* recurrence = json_member(&item, "recurrence");
    if (recurrence == nullptr || recurrence->kind != core::JsonKind::object) return std::nullopt;
    const JsonNode* pattern = json_member(recurrence, "pattern");
    const auto frequency = graph_frequency(json_text_or_empty(json_member(pattern, "type")));
    if (!frequency) return std::nullopt;
    auto end = graph_recurrence_end(json_member(recurrence, "range"));
    if (!end) return std::nullopt;
    core::Recurrence rule;
    rule.frequency = *frequency;
    rule.weekdays = graph_weekdays(json_member(pattern, "daysOfWeek"));
    rule.end = std::move(*end);
    // A missing interval and an interval of 0 both become 1.
    rule.interval = std::max<std::uint32_t>(1, json_u32(json_member(pattern, "interval")).value_or(1));
    return rule;
}

}  // namespace ombrelin::pim
