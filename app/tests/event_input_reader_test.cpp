/*
 * Checks that the JSON readers for event input, recurrence and recurrence end build the right
 * values from both object and positional array forms, and reject bad input with exact error
 * messages. Most cases are rows in a table that pairs a JSON text with either the expected value
 * or the expected message. Expected values are built from one minimal input that matches the six
 * required fields, changed per row. A further test reads inputs written by the front end's event
 * editor. The last test shows that frequency names must match exactly.
 */
#include "app_bridge/event_input.hpp"
#include "reader_test_support.hpp"

#include <fstream>

namespace ombrelin::app {
namespace {

using core::Attendee;
using core::AttendeeKind;
using core::EditScope;
using core::ResponseStatus;
using core::ShowAs;
using testing::expect_table;
using testing::message;
using testing::ReaderCase;

// The value that the six keys in CORE alone should produce; every optional field keeps its
// default.
EventInput minimal_input() {
    EventInput input;
    input.calendar_id = 3;
    input.subject = "Treffen";
    input.start = "2025-05-01T10:00";
    input.end = "2025-05-01T11:00";
    input.all_day = false;
    input.time_zone = "Europe/Berlin";
    return input;
}

// Returns the minimal input with one edit applied, so each row states only how it differs.
template <class Change>
EventInput changed(Change change) {
    EventInput input = minimal_input();
    change(input);
    return input;
}

// The six required keys in object form, with the same values as minimal_input; rows append further
// keys after it, starting with a comma.
#define CORE                                                                                          \
    R"("calendar_id": 3, "subject": "Treffen", "start": "2025-05-01T10:00", "end": "2025-05-01T11:00", )" \
    R"("all_day": false, "time_zone": "Europe/Berlin")"
// The same six values in positional order: calendar_id, subject, start, end, all_day, time_zone.
#define ARRAY_CORE R"(3, "Treffen", "2025-05-01T10:00", "2025-05-01T11:00", false, "Europe/Berlin")"

TEST(EventInputReader, DefaultsCoverAbsentKeysOnly) {
    const Recurrence weekly{Frequency::weekly, 2, {}, RecurrenceNever{}};
    // Null for location, body, reminder_minutes or recurrence reads the same as leaving the key
    // out, but null attendees or show_as is rejected. A key given twice, like calendar_id after
    // CORE, takes the later value, and negative ids are accepted. For arrays that are too short, a
    // missing attendees or show_as slot is counted as filled: eight elements report 9 and ten
    // report 11.
    const ReaderCase<EventInput> cases[] = {
        {"{" CORE "}", minimal_input()},
        {"{" CORE R"(, "location": null, "body": null, "reminder_minutes": null, "recurrence": null})", minimal_input()},
        {"{" CORE R"(, "calendar_id": -3})", changed([](EventInput& e) { e.calendar_id = -3; })},
        {R"({"calendar_id": 3, "subject": "", "start": "2025-05-01", "end": "x", "all_day": false, "time_zone": ""})",
         changed([](EventInput& e) {
             // Only types are checked here: empty strings and start or end texts that are not
             // dates are kept as given.
             e.subject = "";
             e.start = "2025-05-01";
             e.end = "x";
             e.time_zone = "";
         })},
        {"{" CORE R"(, "reminder_minutes": 4294967295, "show_as": "free", "location": "Raum 1"})",
         changed([](EventInput& e) {
             // 4294967295 is the largest u32 and is accepted; 4294967296 is rejected further down.
             e.reminder_minutes = 4294967295U;
             e.show_as = ShowAs::free;
             e.location = "Raum 1";
         })},
        {"{" CORE R"(, "attendees": [{"email": "x"}, ["N", "y", "optional"]]})", changed([](EventInput& e) {
             // An attendee object with only an email gets no name, kind required and status none;
             // the array form gives name, email and kind by position.
             e.attendees = {Attendee{std::nullopt, "x", AttendeeKind::required, ResponseStatus::none},
                            Attendee{"N", "y", AttendeeKind::optional, ResponseStatus::none}};
         })},
        {"{" CORE R"(, "recurrence": {"frequency": "weekly", "interval": 2, "end": {"type": "never"}}})",
         changed([&](EventInput& e) { e.recurrence = weekly; })},
        {"{" CORE R"(, "recurrence": {"frequency": "weekly", "interval": 1, "weekdays": [7, 1, 1, 255], )"
                  R"("end": ["count", 5]}})",
         changed([](EventInput& e) { e.recurrence = Recurrence{Frequency::weekly, 1, {7, 1, 1, 255}, RecurrenceCount{5}}; })},
        {"[" ARRAY_CORE R"(, null, null, [], null, "busy", null])", minimal_input()},
        {"[" ARRAY_CORE R"(, "Raum", "Text", [], 10, {"oof": null}, ["daily", 1, [], ["never"]]])",
         changed([](EventInput& e) {
             // In the array form the six core values are followed by location, body, attendees,
             // reminder_minutes, show_as and recurrence, twelve in all, and show_as may also be a
             // map such as {"oof": null}.
             e.location = "Raum";
             e.body = "Text";
             e.reminder_minutes = 10;
             e.show_as = ShowAs::oof;
             // Weekdays are kept as given, so the row above keeps the duplicate 1 and the value
             // 255.
             e.recurrence = Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}};
         })},
        {R"({"calendar_id": 3, "subject": "s", "start": "a", "end": "b", "all_day": false})",
         message("missing field `time_zone`")},
        {R"({"calendar_id": 3, "start": "a", "end": "b", "all_day": false})", message("missing field `subject`")},
        {R"({})", message("missing field `calendar_id`")},
        {"{" CORE R"(, "calendar_id": 1.5})", message("invalid type: floating point `1.5`, expected i64")},
        {"{" CORE R"(, "calendar_id": 9223372036854775808})",
         message("invalid value: integer `9223372036854775808`, expected i64")},
        {"{" CORE R"(, "reminder_minutes": 4294967296})",
         message("invalid value: integer `4294967296`, expected u32")},
        {"{" CORE R"(, "reminder_minutes": -1})", message("invalid value: integer `-1`, expected u32")},
        {"{" CORE R"(, "reminder_minutes": 5.0})", message("invalid type: floating point `5.0`, expected u32")},
        {"{" CORE R"(, "attendees": null})", message("invalid type: null, expected a sequence")},
        {"{" CORE R"(, "attendees": [{"email": "x", "kind": "chair"}]})",
         message("unknown variant `chair`, expected one of `required`, `optional`, `resource`")},
        {"{" CORE R"(, "show_as": null})", message("invalid type: null, expected string or map")},
        {"{" CORE R"(, "all_day": "no"})", message(R"(invalid type: string "no", expected a boolean)")},
        {"{" CORE R"(, "start": 5})", message("invalid type: integer `5`, expected a string")},
        {"{" CORE R"(, "recurrence": 5})", message("invalid type: integer `5`, expected struct Recurrence")},
        // Byte order of the keys decides which of two wrong values is reported.
        {R"({"subject": 1, "body": 2, "all_day": 3})", message("invalid type: integer `3`, expected a boolean")},
        {"[" ARRAY_CORE "]", message("invalid length 6, expected struct EventInput with 12 elements")},
        {"[" ARRAY_CORE ", null, null]", message("invalid length 9, expected struct EventInput with 12 elements")},
        {"[" ARRAY_CORE ", null, null, [], null]",
         message("invalid length 11, expected struct EventInput with 12 elements")},
        {"[" ARRAY_CORE ", null, null, [], null, \"busy\"]",
         message("invalid length 11, expected struct EventInput with 12 elements")},
        {"[" ARRAY_CORE ", null, null, [], null, \"busy\", null, 1]",
         message("invalid length 13, expected fewer elements in array")},
        {"[" ARRAY_CORE ", null, null, null]", message("invalid type: null, expected a sequence")},
        {R"("event")", message(R"(invalid type: string "event", expected struct EventInput)")},
    };
    expect_table(cases, event_input_from_json);
}

TEST(RecurrenceReader, IntervalWeekdaysAndEnd) {
    // Null gives an empty optional. Frequency may be a string or a map such as {"monthly": null},
    // interval 0 is accepted, and weekdays may be left out of the object. A wrong value is
    // reported even where a required field is missing: {"weekdays": null} gives a type error, not
    // missing `frequency`. In the array form only weekdays is counted as filled when missing, so
    // ["daily", 1] reports length 3 while ["daily"] reports 1.
    const ReaderCase<std::optional<Recurrence>> cases[] = {
        {R"(null)", std::optional<Recurrence>{}},
        {R"({"frequency": "weekly", "interval": 2, "end": {"type": "never"}})",
         Recurrence{Frequency::weekly, 2, {}, RecurrenceNever{}}},
        {R"({"frequency": {"monthly": null}, "interval": 0, "weekdays": [], "end": {"type": "count", "count": 3}})",
         Recurrence{Frequency::monthly, 0, {}, RecurrenceCount{3}}},
        {R"(["yearly", 4294967295, [], ["never"]])", Recurrence{Frequency::yearly, 4294967295U, {}, RecurrenceNever{}}},
        // Inside the array a default only fills a missing tail, so the end cannot stand in for weekdays.
        {R"(["yearly", 1, ["never"]])", message(R"(invalid type: string "never", expected u8)")},
        {R"({"frequency": "fortnightly", "interval": 1, "end": {"type": "never"}})",
         message("unknown variant `fortnightly`, expected one of `daily`, `weekly`, `monthly`, `yearly`")},
        {R"({"interval": 1, "end": {"type": "never"}})", message("missing field `frequency`")},
        {R"({"frequency": "daily", "weekdays": []})", message("missing field `interval`")},
        {R"({"frequency": "daily", "interval": 1})", message("missing field `end`")},
        {R"({"frequency": "daily", "interval": -1})", message("invalid value: integer `-1`, expected u32")},
        {R"({"frequency": "daily", "interval": 1.0})", message("invalid type: floating point `1.0`, expected u32")},
        {R"({"weekdays": null})", message("invalid type: null, expected a sequence")},
        {R"({"weekdays": 1})", message("invalid type: integer `1`, expected a sequence")},
        {R"({"weekdays": [0, 256]})", message("invalid value: integer `256`, expected u8")},
        {R"({"weekdays": [-1]})", message("invalid value: integer `-1`, expected u8")},
        {R"({"weekdays": ["1"]})", message(R"(invalid type: string "1", expected u8)")},
        {R"(["daily", 1])", message("invalid length 3, expected struct Recurrence with 4 elements")},
        {R"(["daily", 1, []])", message("invalid length 3, expected struct Recurrence with 4 elements")},
        {R"(["daily"])", message("invalid length 1, expected struct Recurrence with 4 elements")},
        {R"(["daily", 1, [], ["never"], 0])", message("invalid length 5, expected fewer elements in array")},
        {R"("weekly")", message(R"(invalid type: string "weekly", expected struct Recurrence)")},
    };
    expect_table(cases, recurrence_from_json);
}

TEST(RecurrenceEndReader, TaggedByType) {
    // The object form is tagged by "type", which may come after other keys; fields that belong to
    // other variants are ignored, even with wrong types. In the array form the tag is the first
    // element, followed by that variant's fields. Dates must be exactly YYYY-MM-DD and exist in
    // the calendar, so 2024-02-29 is read but 2025-02-30 is out of range. An empty array reports
    // the missing tag.
    const ReaderCase<RecurrenceEnd> cases[] = {
        {R"({"type": "never"})", RecurrenceNever{}},
        {R"({"type": "never", "date": 5, "count": "x"})", RecurrenceNever{}},
        {R"({"type": "until", "date": "2025-12-31"})", RecurrenceUntil{{2025, 12, 31}}},
        {R"({"date": "2025-12-31", "type": "until", "count": 1})", RecurrenceUntil{{2025, 12, 31}}},
        {R"({"type": "count", "count": 10, "date": "x"})", RecurrenceCount{10}},
        {R"(["count", 5])", RecurrenceCount{5}},
        {R"(["until", "2024-02-29"])", RecurrenceUntil{{2024, 2, 29}}},
        {R"(["never"])", RecurrenceNever{}},
        {R"({"type": "until", "date": "2025-02-30"})", message("input is out of range")},
        {R"({"type": "until", "date": "2025-1x-01"})", message("input contains invalid characters")},
        {R"({"type": "until", "date": "2025-12"})", message("premature end of input")},
        {R"({"type": "until", "date": "2025-12-31 "})", message("trailing input")},
        {R"({"type": "until", "date": 20251231})",
         message("invalid type: integer `20251231`, expected a formatted date string")},
        {R"({"type": "until"})", message("missing field `date`")},
        {R"({"type": "count", "date": "2025-12-31"})", message("missing field `count`")},
        {R"({"type": "count", "count": -1})", message("invalid value: integer `-1`, expected u32")},
        {R"({"type": "count", "count": 4294967296})", message("invalid value: integer `4294967296`, expected u32")},
        {R"({})", message("missing field `type`")},
        {R"({"count": 3})", message("missing field `type`")},
        {R"({"type": "after"})", message("unknown variant `after`, expected one of `never`, `until`, `count`")},
        {R"({"type": 1})", message("invalid type: integer `1`, expected variant identifier")},
        {R"("never")", message(R"(invalid type: string "never", expected internally tagged enum RecurrenceEnd)")},
        {R"(null)", message("invalid type: null, expected internally tagged enum RecurrenceEnd")},
        {R"([])", message("missing field `type`")},
        {R"(["until"])", message("invalid length 0, expected struct variant RecurrenceEnd::Until with 1 element")},
        {R"(["count"])", message("invalid length 0, expected struct variant RecurrenceEnd::Count with 1 element")},
        {R"(["never", 1])", message("invalid length 1, expected 0 elements in sequence")},
        {R"(["count", 5, 6])", message("invalid length 2, expected 1 element in sequence")},
        {R"(["count", "5"])", message(R"(invalid type: string "5", expected u32)")},
    };
    expect_table(cases, recurrence_end_from_json);
}

// What the front end's event editor sends (written by its unit tests): the bridge must read it as
// the editor meant it.
TEST(EventInputReader, ReadsWhatTheEditorSends) {
    // The file named by OMBRELIN_UI_EDITOR_INPUTS must exist; the assertion prints its path if it
    // does not.
    std::ifstream file(OMBRELIN_UI_EDITOR_INPUTS);
    ASSERT_TRUE(file) << OMBRELIN_UI_EDITOR_INPUTS;
    const auto sent = nlohmann::json::parse(file);
    // Exactly two entries are expected, each with an "input" and a "scope".
    ASSERT_EQ(sent.size(), 2U);

    // Built from minimal_input, so the editor's entries must also carry the unchanged fields, such
    // as the Europe/Berlin time zone.
    EventInput weekly = minimal_input();
    weekly.calendar_id = 7;
    weekly.subject = "Jour fixe";
    weekly.start = "2025-03-11T09:00";
    weekly.end = "2025-03-11T09:30";
    weekly.location = "Raum 3";
    weekly.attendees = {Attendee{"Ida", "ida@example.org", AttendeeKind::required, ResponseStatus::none},
                        Attendee{std::nullopt, "max@example.org", AttendeeKind::optional, ResponseStatus::none}};
    weekly.reminder_minutes = 10;
    weekly.show_as = ShowAs::busy;
    weekly.recurrence = Recurrence{Frequency::weekly, 2, {1, 3}, RecurrenceCount{6}};

    EventInput all_day = minimal_input();
    all_day.calendar_id = 7;
    // The editor may send an empty subject, and the reader keeps it.
    all_day.subject = "";
    all_day.start = "2025-03-10";
    all_day.end = "2025-03-12";
    all_day.all_day = true;
    all_day.show_as = ShowAs::free;
    all_day.recurrence = Recurrence{Frequency::yearly, 1, {}, RecurrenceUntil{{2030, 3, 10}}};

    const std::pair<EventInput, EditScope> expected[] = {{weekly, EditScope::this_event}, {all_day, EditScope::series}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto input = event_input_from_json(sent[i].at("input"));
        ASSERT_TRUE(input.has_value()) << input.error().message;
        EXPECT_TRUE(*input == expected[i].first);
        // The scope sits next to the input and is read on its own, with the generic JSON reader.
        EXPECT_EQ(core::read_json_value<EditScope>(sent[i].at("scope")), expected[i].second);
    }
}

TEST(FrequencyName, ComparedByteForByte) {
    EXPECT_EQ(frequency_from_name("yearly"), Frequency::yearly);
    // "Daily" differs from "daily" only in case and is still rejected, with a message listing all
    // four accepted names.
    EXPECT_EQ(frequency_from_name("Daily").error().message,
              "unknown variant `Daily`, expected one of `daily`, `weekly`, `monthly`, `yearly`");
}

}  // namespace
}  // namespace ombrelin::app
