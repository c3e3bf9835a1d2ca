/*
 * Turns Google Calendar JSON (calendar list entries, attendees and events) into the program's
 * remote records. google_event_from_json does most of the work. It drops cancelled events that
 * have no summary and reads start and end through google_time and google_event_time. It then fills
 * the organizer, the attendees, the user's own answer, the meeting link, the smallest reminder
 * override, the series kind and the display fields. The JSON helpers are often given member
 * pointers that may be null, so a missing optional field becomes empty text or none rather than a
 * failure. Unreadable times, a missing attendee email and a free/busy-only calendar make the
 * matching function return none.
 */
#include "mail_pim/google_events.hpp"

#include "mail_pim/lenient_json.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace ombrelin::pim {

using core::JsonNode;

namespace {

// Looks the responseStatus text up in the table, so needsAction becomes not_responded; any other
// text, and an absent value read as empty text, falls back to ResponseStatus::none.
core::ResponseStatus google_response_status(const JsonNode* value) {
    constexpr std::array<std::pair<std::string_view, core::ResponseStatus>, 4> table{{
        {"accepted", core::ResponseStatus::accepted},
        {"tentative", core::ResponseStatus::tentative},
        {"declined", core::ResponseStatus::declined},
        {"needsAction", core::ResponseStatus::not_responded},
    }};
    return name_lookup(table, json_text_or_empty(value), core::ResponseStatus::none);
}

// A date-time (an RFC 3339 text converted to UTC) or a date; none when neither can be read.
struct GoogleTime {
    // Set when the time has a dateTime; date is then left empty, and for an all-day date it is the
    // reverse.
    std::optional<core::UtcTime> instant;
    std::optional<core::CalendarDate> date;
};

// A dateTime member wins whenever it is text: if that text is not valid RFC 3339 the result is
// none, and date is not tried. A time object with neither text member, or a missing time object,
// also gives none.
std::optional<GoogleTime> google_time(const JsonNode* time) {
    if (const std::string* text = json_text(json_member(time, "dateTime"))) {
        auto instant = core::parse_rfc3339(*text);
        if (!instant) return std::nullopt;
        return GoogleTime{*instant, std::nullopt};
    }
    const std::string* text = json_text(json_member(time, "date"));
    if (text == nullptr) return std::nullopt;
    auto date = core::parse_date(*text);
    if (!date) return std::nullopt;
    return GoogleTime{std::nullopt, *date};
}

// An end before the start is raised to it; an all-day end is at least the day after the start.
std::optional<core::EventTime> google_event_time(const JsonNode& event) {
    const auto start = google_time(json_member(&event, "start"));
    const auto end = google_time(json_member(&event, "end"));
    if (!start || !end) return std::nullopt;
    // Both ends must have the same form; a timed start with an all-day end (or the reverse)
    // reaches the date check below and gives none.
    if (start->instant && end->instant) {
        // For example, a start at 10:00 UTC with an end at 09:00 UTC becomes a zero-length event
        // from 10:00 to 10:00.
        return core::EventTime{core::EventTime::Timed{*start->instant, std::max(*end->instant, *start->instant)}};
    }
    if (!start->date || !end->date) return std::nullopt;
    // All-day ends are compared with the day after the start, so a start on day D with an end on D
    // or earlier becomes D to D+1, a one-day event.
    const auto day_after = core::add_days(*start->date, 1);
    // If the next day cannot be formed, the whole event is dropped.
    if (!day_after) return std::nullopt;
    return core::EventTime{core::EventTime::AllDay{*start->date, std::max(*end->date, *day_after)}};
}

// Gives the smallest minutes value among the overrides; for example, overrides of 10, 30 and 5
// give 5. The result is none when useDefault is true, when there is no overrides array, or when no
// entry has a readable minutes value.
std::optional<std::uint32_t> smallest_override(const JsonNode& event) {
    const JsonNode* reminders = json_member(&event, "reminders");
    if (json_is_true(json_member(reminders, "useDefault"))) return std::nullopt;
    std::optional<std::uint32_t> smallest;
    if (const auto* overrides = json_array(json_member(reminders, "overrides"))) {
        for (const JsonNode& entry : *overrides) {
            const auto minutes = json_u32(json_member(&entry, "minutes"));
            if (minutes && (!smallest || *minutes < *smallest)) smallest = minutes;
        }
    }
    return smallest;
}

// The first video entry point decides; then the hangout link.
std::optional<std::string> meeting_link(const JsonNode& event) {
    // Only the first video entry point is looked at: if it has no uri, later video entries are not
    // tried and hangoutLink is used instead.
    if (const auto* entries = json_array(json_path(&event, {"conferenceData", "entryPoints"}))) {
        const auto video = std::ranges::find_if(*entries, [](const JsonNode& entry) {
            return json_text_or_empty(json_member(&entry, "entryPointType")) == "video";
        });
        if (video != entries->end()) {
            if (auto uri = json_opt_str(json_member(&*video, "uri"))) return uri;
        }
    }
    return json_opt_str(json_member(&event, "hangoutLink"));
}

}  // namespace

// Calendars with the freeBusyReader role are left out. summaryOverride, when present, replaces
// summary as the name. Only the writer and owner roles make the calendar editable.
std::optional<RemoteCalendar> google_calendar_from_json(const JsonNode& entry) {
    const std::string_view role = json_text_or_empty(json_member(&entry, "accessRole"));
    if (role == "freeBusyReader") return std::nullopt;
    RemoteCalendar calendar;
    calendar.remote_id = json_str(entry, "id");
    auto name = json_opt_str(json_member(&entry, "summaryOverride"));
    calendar.name = name ? std::move(*name) : json_str(entry, "summary");
    calendar.color = json_opt_str(json_member(&entry, "backgroundColor"));
    calendar.can_edit = role == "writer" || role == "owner";
    calendar.is_default = json_is_true(json_member(&entry, "primary"));
    return calendar;
}

// An attendee without an email is dropped. The resource flag wins over optional, and if neither is
// true, kind keeps the Attendee default.
std::optional<core::Attendee> google_attendee_from_json(const JsonNode& attendee) {
    auto address = json_opt_str(json_member(&attendee, "email"));
    if (!address) return std::nullopt;
    core::Attendee result;
    result.email = std::move(*address);
    result.name = json_opt_str(json_member(&attendee, "displayName"));
    if (json_is_true(json_member(&attendee, "resource"))) {
        result.kind = core::AttendeeKind::resource;
    } else if (json_is_true(json_member(&attendee, "optional"))) {
        result.kind = core::AttendeeKind::optional;
    }
    result.response = google_response_status(json_member(&attendee, "responseStatus"));
    return result;
}

std::optional<core::RemoteEvent> google_event_from_json(const JsonNode& event) {
    const bool cancelled = json_text_or_empty(json_member(&event, "status")) == "cancelled";
    const JsonNode* summary = json_member(&event, "summary");
    // A cancelled event whose summary is absent or null is dropped; a cancelled event that has a
    // summary is kept, with cancelled set.
    if (cancelled && (summary == nullptr || summary->kind == core::JsonKind::null)) return std::nullopt;
    auto time = google_event_time(event);
    // An event without a readable start and end is dropped entirely.
    if (!time) return std::nullopt;

    core::RemoteEvent result;
    result.time = std::move(*time);
    const JsonNode* organizer = json_member(&event, "organizer");
    if (auto email = json_opt_str(json_member(organizer, "email"))) {
        result.organizer = core::Attendee{json_opt_str(json_member(organizer, "displayName")), std::move(*email),
                                          core::AttendeeKind::required, core::ResponseStatus::organizer};
    }
    // A missing or null organizer means the user is treated as the organizer; otherwise only
    // organizer.self set to true makes them so.
    result.is_organizer = organizer == nullptr || organizer->kind == core::JsonKind::null ||
                          json_is_true(json_member(organizer, "self"));
    const auto* attendees = json_array(json_member(&event, "attendees"));
    if (attendees != nullptr) {
        for (const JsonNode& element : *attendees) {
            if (auto attendee = google_attendee_from_json(element)) result.attendees.push_back(std::move(*attendee));
        }
    }
    // As organizer, the user's response is organizer whatever their attendee entry says. Otherwise
    // the first attendee marked self gives the response, and with no such entry my_response keeps
    // its default.
    if (result.is_organizer) {
        result.my_response = core::ResponseStatus::organizer;
    } else if (attendees != nullptr) {
        const auto self = std::ranges::find_if(
            *attendees, [](const JsonNode& attendee) { return json_is_true(json_member(&attendee, "self")); });
        if (self != attendees->end()) result.my_response = google_response_status(json_member(&*self, "responseStatus"));
    }
    result.online_url = meeting_link(event);
    result.reminder_minutes = smallest_override(event);
    result.series_id = json_opt_str(json_member(&event, "recurringEventId"));
    result.remote_id = json_str(event, "id");
    // A recurringEventId makes the event an occurrence even if a recurrence array is also present;
    // with neither, kind keeps its default.
    if (result.series_id) {
        result.kind = core::EventKind::occurrence;
    } else if (json_array(json_member(&event, "recurrence")) != nullptr) {
        result.kind = core::EventKind::series_master;
    }
    // summary may be absent or null for an event that is not cancelled, and the subject is then
    // empty.
    result.subject = std::string(json_text_or_empty(summary));
    result.location = json_opt_str(json_member(&event, "location"));
    result.body = json_opt_str(json_member(&event, "description"));
    result.cancelled = cancelled;
    // Only a transparency of exactly transparent shows the event as free; an absent value or any
    // other value shows it as busy.
    result.show_as = json_text_or_empty(json_member(&event, "transparency")) == "transparent" ? core::ShowAs::free
                                                                                               : core::ShowAs::busy;
    return result;
}

}  // namespace ombrelin::pim
