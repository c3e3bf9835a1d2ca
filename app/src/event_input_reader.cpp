/*
 * Reads calendar event input from JSON: an EventInput, its Recurrence, and the RecurrenceEnd that
 * the recurrence ends with. RecurrenceEnd is picked by a "type" member whose value is one of
 * "never", "until" or "count". Each reader is a function-local static, built on first use and
 * shared by later calls. The app-facing functions wrap read_json_value for each type, and
 * frequency_from_name turns a name into a Frequency by its position in the enum's name list.
 */
#include "app_bridge/event_input.hpp"

#include "mail_core/json_messages.hpp"
#include "mail_core/json_record.hpp"

namespace ombrelin::core {

namespace {

// Turns one variant's record into the common RecurrenceEnd, so the tagged reader can return a
// single type whichever variant matched. The record is taken by value and moved in.
template <class Variant>
RecurrenceEnd as_end(Variant fields) {
    return RecurrenceEnd(std::move(fields));
}

}  // namespace

JsonResult<RecurrenceEnd> JsonRead<RecurrenceEnd>::read(const JsonNode& node, const JsonReadContext& context) {
    // The "type" member selects which record reader reads the object. "never" lists no fields,
    // "until" reads a date and "count" reads a count. For example, type "count" with count 3
    // yields a RecurrenceCount holding 3, wrapped by as_end.
    static const auto reader =
        TaggedReader<RecurrenceEnd>("type", "internally tagged enum RecurrenceEnd")
            .variant("never", RecordReader<RecurrenceNever>("unit variant RecurrenceEnd::Never"),
                     as_end<RecurrenceNever>)
            .variant("until",
                     RecordReader<RecurrenceUntil>("struct variant RecurrenceEnd::Until")
                         .field("date", &RecurrenceUntil::date),
                     as_end<RecurrenceUntil>)
            .variant("count",
                     RecordReader<RecurrenceCount>("struct variant RecurrenceEnd::Count")
                         .field("count", &RecurrenceCount::count),
                     as_end<RecurrenceCount>);
    return reader.read(node, context);
}

JsonResult<Recurrence> JsonRead<Recurrence>::read(const JsonNode& node, const JsonReadContext& context) {
    // weekdays goes through field_with_default, so a recurrence may leave it out; frequency,
    // interval and end go through field.
    static const auto reader = RecordReader<Recurrence>("struct Recurrence")
                                   .field("frequency", &Recurrence::frequency)
                                   .field("interval", &Recurrence::interval)
                                   .field_with_default("weekdays", &Recurrence::weekdays)
                                   .field("end", &Recurrence::end);
    return reader.read(node, context);
}

JsonResult<EventInput> JsonRead<EventInput>::read(const JsonNode& node, const JsonReadContext& context) {
    // attendees and show_as use field_with_default, so an input may leave them out; every other
    // member goes through field.
    static const auto reader = RecordReader<EventInput>("struct EventInput")
                                   .field("calendar_id", &EventInput::calendar_id)
                                   .field("subject", &EventInput::subject)
                                   .field("start", &EventInput::start)
                                   .field("end", &EventInput::end)
                                   .field("all_day", &EventInput::all_day)
                                   .field("time_zone", &EventInput::time_zone)
                                   .field("location", &EventInput::location)
                                   .field("body", &EventInput::body)
                                   .field_with_default("attendees", &EventInput::attendees)
                                   .field("reminder_minutes", &EventInput::reminder_minutes)
                                   .field_with_default("show_as", &EventInput::show_as)
                                   .field("recurrence", &EventInput::recurrence);
    return reader.read(node, context);
}

}  // namespace ombrelin::core

namespace ombrelin::app {

core::JsonResult<EventInput> event_input_from_json(const nlohmann::json& value) {
    return core::read_json_value<EventInput>(value);
}

// Reads the optional form, so a successful result may still hold no recurrence.
core::JsonResult<std::optional<Recurrence>> recurrence_from_json(const nlohmann::json& value) {
    return core::read_json_value<std::optional<Recurrence>>(value);
}

core::JsonResult<RecurrenceEnd> recurrence_end_from_json(const nlohmann::json& value) {
    return core::read_json_value<RecurrenceEnd>(value);
}

// Linear search with exact, case-sensitive comparison. The match index is cast straight to
// Frequency, so the name list must be in enumerator order starting at 0; the name at index 2 gives
// Frequency value 2. An unknown name returns an error that lists every accepted name.
core::JsonResult<Frequency> frequency_from_name(std::string_view name) {
    const auto names = core::json_enum_names<Frequency>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<Frequency>(i);
    }
    return std::unexpected(core::JsonError{core::unknown_variant_message(name, names)});
}

}  // namespace ombrelin::app
