/*
 * Defines the types of one cached calendar event and their JSON forms. A provider's event is a
 * RemoteEvent, whose time is an EventTime holding either UTC instants or calendar days, and whose
 * organizer and attendees are Attendee values. Event extends it with the cache's local ids. The
 * JsonEnumNames specializations give the text names of the four enums. The JsonRead and JsonWrite
 * specializations, together with write_event_json and parse_event_json, convert these types to and
 * from JSON text.
 */
#pragma once
// One calendar event as the system caches it and shows it.

#include "mail_core/date_time.hpp"
#include "mail_core/json_enum.hpp"
#include "mail_core/json_reader.hpp"
#include "mail_core/json_writer.hpp"
#include "mail_core/uuid.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrelin::core {

enum class EventKind { single, occurrence, exception, series_master };
enum class ResponseStatus { none, organizer, accepted, tentative, declined, not_responded };
enum class AttendeeKind { required, optional, resource };
enum class ShowAs { free, tentative, busy, oof, working_elsewhere, unknown };

// Each names array lists one text per enumerator, in declaration order and with the enumerator
// count as its size, so adding, removing or reordering an enumerator means changing its array the
// same way.
template <>
struct JsonEnumNames<EventKind> {
    static constexpr std::array<std::string_view, 4> names{"single", "occurrence", "exception", "series_master"};
};
template <>
struct JsonEnumNames<ResponseStatus> {
    static constexpr std::array<std::string_view, 6> names{"none",      "organizer", "accepted",
                                                           "tentative", "declined",  "not_responded"};
};
template <>
struct JsonEnumNames<AttendeeKind> {
    static constexpr std::array<std::string_view, 3> names{"required", "optional", "resource"};
};
template <>
struct JsonEnumNames<ShowAs> {
    static constexpr std::array<std::string_view, 6> names{"free", "tentative",         "busy",
                                                           "oof",  "working_elsewhere", "unknown"};
};

// The name of a response in diagnostic texts: "None", "Organizer", ..., "NotResponded".
std::string_view value_name(ResponseStatus status);

struct Attendee {
    std::optional<std::string> name;
    std::string email;
    AttendeeKind kind = AttendeeKind::required;
    ResponseStatus response = ResponseStatus::none;
    friend bool operator==(const Attendee&, const Attendee&) = default;
};

// When an event takes place: UTC instants, or calendar days for an all-day event. The end is
// not checked against the start.
struct EventTime {
    struct Timed {
        UtcTime start;
        UtcTime end;
        friend bool operator==(const Timed&, const Timed&) = default;
    };
    struct AllDay {
        CalendarDate start;
        CalendarDate end;
        friend bool operator==(const AllDay&, const AllDay&) = default;
    };
    // A default-constructed EventTime holds Timed with both instants at 1970-01-01T00:00:00Z,
    // because a variant default-constructs its first alternative.
    std::variant<Timed, AllDay> value;
    friend bool operator==(const EventTime&, const EventTime&) = default;
};

// An event as a calendar provider returns it.
struct RemoteEvent {
    std::string remote_id;
    // Set for events tied to a series, such as occurrences and exceptions; a single event may have
    // none.
    std::optional<std::string> series_id;
    EventKind kind = EventKind::single;
    std::string subject;
    EventTime time;
    std::optional<std::string> location;
    std::optional<std::string> body;
    // Kept apart from attendees; is_organizer separately records whether the account itself
    // organizes the event.
    std::optional<Attendee> organizer;
    bool is_organizer = false;
    std::vector<Attendee> attendees;
    // The account's own response, distinct from the response stored on any Attendee.
    ResponseStatus my_response = ResponseStatus::none;
    bool cancelled = false;
    std::optional<std::string> online_url;
    std::optional<std::uint32_t> reminder_minutes;  // 0 is a reminder at the start
    ShowAs show_as = ShowAs::busy;
    friend bool operator==(const RemoteEvent&, const RemoteEvent&) = default;
};

// A provider's event with the three local ids the cache gives it.
struct Event : RemoteEvent {
    std::int64_t id = 0;
    std::int64_t calendar_id = 0;
    AccountId account_id;
    // The defaulted comparison checks the RemoteEvent part first, then id, calendar_id and
    // account_id, so two copies of one remote event in different calendars compare unequal.
    friend bool operator==(const Event&, const Event&) = default;
};

std::string write_event_json(const Event& event);
std::expected<Event, JsonError> parse_event_json(std::string_view text);

template <>
struct JsonRead<Attendee> {
    static JsonResult<Attendee> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<Attendee> {
    static void write(JsonWriter& writer, const Attendee& attendee);
};
template <>
struct JsonRead<EventTime> {
    static JsonResult<EventTime> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<EventTime> {
    static void write(JsonWriter& writer, const EventTime& time);
};
template <>
struct JsonRead<Event> {
    static JsonResult<Event> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<Event> {
    static void write(JsonWriter& writer, const Event& event);
};

}  // namespace ombrelin::core
