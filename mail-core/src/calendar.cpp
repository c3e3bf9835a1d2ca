/*
 * Reads and writes calendar attendees, event times and events as JSON, and gives the text name of
 * a response status. Each reader is built once as a function-local static from RecordReader and
 * TaggedReader descriptions. Each writer emits the same member names in the same order as its
 * reader. An EventTime becomes a single object whose "type" member, "timed" or "all_day", chooses
 * the variant the reader rebuilds, so the tag strings in the reader and the writer must stay
 * equal.
 */
#include "mail_core/calendar.hpp"

#include "mail_core/json_record.hpp"

namespace ombrelin::core {

// Indexes the table by the enum's ordinal, so the table must follow ResponseStatus's declaration
// order and the status must be one of these six values.
std::string_view value_name(ResponseStatus status) {
    constexpr std::array<std::string_view, 6> names{"None",      "Organizer", "Accepted",
                                                    "Tentative", "Declined",  "NotResponded"};
    return names[static_cast<std::size_t>(status)];
}

// Kind and response go through field_with_default while name and email go through field; the
// writer always emits all four members.
JsonResult<Attendee> JsonRead<Attendee>::read(const JsonNode& node, const JsonReadContext& context) {
    static const auto reader = RecordReader<Attendee>("struct Attendee")
                                   .field("name", &Attendee::name)
                                   .field("email", &Attendee::email)
                                   .field_with_default("kind", &Attendee::kind)
                                   .field_with_default("response", &Attendee::response);
    return reader.read(node, context);
}

void JsonWrite<Attendee>::write(JsonWriter& writer, const Attendee& attendee) {
    writer.begin_object()
        .member("name", attendee.name)
        .member("email", attendee.email)
        .member("kind", attendee.kind)
        .member("response", attendee.response)
        .end_object();
}

JsonResult<EventTime> JsonRead<EventTime>::read(const JsonNode& node, const JsonReadContext& context) {
    using Timed = EventTime::Timed;
    using AllDay = EventTime::AllDay;
    // The "type" member selects a variant. That variant's start and end are read as a record, and
    // its lambda wraps the record back into an EventTime.
    static const auto reader =
        TaggedReader<EventTime>("type", "internally tagged enum EventTime")
            .variant("timed",
                     RecordReader<Timed>("struct variant EventTime::Timed")
                         .field("start", &Timed::start)
                         .field("end", &Timed::end),
                     [](Timed timed) { return EventTime{timed}; })
            .variant("all_day",
                     RecordReader<AllDay>("struct variant EventTime::AllDay")
                         .field("start", &AllDay::start)
                         .field("end", &AllDay::end),
                     [](AllDay all_day) { return EventTime{all_day}; });
    return reader.read(node, context);
}

void JsonWrite<EventTime>::write(JsonWriter& writer, const EventTime& time) {
    writer.begin_object();
    // std::visit picks the active alternative, and the tag is written before start and end, for
    // example {"type":"all_day","start":...,"end":...}.
    std::visit(
        [&writer](const auto& span) {
            using Span = std::decay_t<decltype(span)>;
            writer.key("type")
                .string(std::is_same_v<Span, EventTime::Timed> ? "timed" : "all_day")
                .member("start", span.start)
                .member("end", span.end);
        },
        time.value);
    writer.end_object();
}

// All eighteen members are read with field rather than field_with_default; the writer below lists
// the same names in the same order.
JsonResult<Event> JsonRead<Event>::read(const JsonNode& node, const JsonReadContext& context) {
    static const auto reader = RecordReader<Event>("struct Event")
                                   .field("id", &Event::id)
                                   .field("calendar_id", &Event::calendar_id)
                                   .field("account_id", &Event::account_id)
                                   .field("remote_id", &Event::remote_id)
                                   .field("series_id", &Event::series_id)
                                   .field("kind", &Event::kind)
                                   .field("subject", &Event::subject)
                                   .field("time", &Event::time)
                                   .field("location", &Event::location)
                                   .field("body", &Event::body)
                                   .field("organizer", &Event::organizer)
                                   .field("is_organizer", &Event::is_organizer)
                                   .field("attendees", &Event::attendees)
                                   .field("my_response", &Event::my_response)
                                   .field("cancelled", &Event::cancelled)
                                   .field("online_url", &Event::online_url)
                                   .field("reminder_minutes", &Event::reminder_minutes)
                                   .field("show_as", &Event::show_as);
    return reader.read(node, context);
}

void JsonWrite<Event>::write(JsonWriter& writer, const Event& event) {
    writer.begin_object()
        .member("id", event.id)
        .member("calendar_id", event.calendar_id)
        .member("account_id", event.account_id)
        .member("remote_id", event.remote_id)
        .member("series_id", event.series_id)
        .member("kind", event.kind)
        .member("subject", event.subject)
        .member("time", event.time)
        .member("location", event.location)
        .member("body", event.body)
        .member("organizer", event.organizer)
        .member("is_organizer", event.is_organizer)
        .member("attendees", event.attendees)
        .member("my_response", event.my_response)
        .member("cancelled", event.cancelled)
        .member("online_url", event.online_url)
        .member("reminder_minutes", event.reminder_minutes)
        .member("show_as", event.show_as)
        .end_object();
}

// Text wrappers over the Event writer and reader; a parse failure comes back as the JsonError.
std::string write_event_json(const Event& event) { return write_json(event); }

std::expected<Event, JsonError> parse_event_json(std::string_view text) { return read_json_text<Event>(text); }

}  // namespace ombrelin::core
