/*
 * Tests the JSON reading and writing of calendar events, contact fields, scopes and enumeration
 * arguments, plus the rule that picks a contact's display name. Each event test starts from a
 * minimal event, serialises it, edits the parsed copy through changed_event and reads the edited
 * text back. Tests either compare the value read back or pass the error through failure and
 * compare the message. Reading accepts members in any order, skips unknown members and also
 * accepts positional arrays, so the tests cover both forms.
 */
#include "mail_core/calendar.hpp"
#include "mail_core/contact.hpp"
#include "mail_core/scope.hpp"

#include <nlohmann/json.hpp>

#include <functional>

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The message without its place in the text; places are checked in the reader's own table.
template <class T>
std::string failure(const JsonResult<T>& result) {
    // A successful result gets a fixed marker string, so a test that expected a refusal fails with
    // a readable message instead of touching a missing error.
    if (result) return "read without failure";
    const std::string& message = result.error().message;
    // rfind returns npos when the message has no position suffix, and substr(0, npos) then keeps
    // the whole message.
    return message.substr(0, message.rfind(" at line "));
}

// Builds a ContactFields that is default apart from what the callback sets, so each table row
// names only the members it cares about.
ContactFields contact(const std::function<void(ContactFields&)>& fill) {
    ContactFields fields;
    fill(fields);
    return fields;
}

// Fills every member the reader requires and leaves the optional ones empty; the first test pins
// its exact written text.
Event minimal_event() {
    Event event;
    event.id = 1;
    event.calendar_id = 2;
    event.account_id = *parse_uuid("67e55044-10b1-426f-9247-bb680e5fe0c8");
    event.remote_id = "r";
    event.subject = "S";
    // The two seconds values are written as 2024-03-01T08:30:00Z and 09:30:00Z, as the first
    // test's expected text shows.
    event.time = EventTime{EventTime::Timed{{1709281800, 0}, {1709285400, 0}}};
    return event;
}

Event full_event() {
    Event event = minimal_event();
    // The lowest int64 value, written as an expression because the literal 9223372036854775808
    // does not fit a signed 64-bit integer.
    event.id = -9223372036854775807 - 1;
    event.calendar_id = -4;
    event.series_id = "series";
    event.kind = EventKind::exception;
    event.subject = "Planung \"Q2\"\n";
    // Nonzero nanoseconds and an end before the start show that the writer keeps both instants
    // exactly and the reader does not reorder or check them.
    event.time = EventTime{EventTime::Timed{{1709281800, 250000000}, {1709281799, 1}}};  // end before start
    event.location = "Raum 3";
    // An empty body must read back as an empty string, not as null, which the minimal event uses.
    event.body = "";
    event.organizer = Attendee{"Olga", "o@example.org", AttendeeKind::required, ResponseStatus::organizer};
    event.is_organizer = true;
    event.attendees = {Attendee{std::nullopt, "a@example.org", AttendeeKind::optional, ResponseStatus::accepted},
                       Attendee{"Bea", "b@example.org", AttendeeKind::required, ResponseStatus::not_responded},
                       Attendee{"Raum", "r@example.org", AttendeeKind::resource, ResponseStatus::declined}};
    event.my_response = ResponseStatus::tentative;
    event.cancelled = true;
    event.online_url = "https://meet.example.org/x";
    // Zero minutes must stay a present value and not collapse into the null reminder.
    event.reminder_minutes = 0;
    event.show_as = ShowAs::working_elsewhere;
    return event;
}

std::string changed_event(const std::function<void(ordered_json&)>& change) {
    // ordered_json keeps the writer's member order, so the dumped text still has fields in struct
    // order; the verbatim replacement in Refusals relies on that order.
    auto document = ordered_json::parse(write_event_json(minimal_event()));
    change(document);
    return document.dump();
}

TEST(EventJson, WritesEveryMemberInFieldOrder) {
    EXPECT_EQ(write_event_json(minimal_event()),
              R"({"id":1,"calendar_id":2,"account_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","remote_id":"r",)"
              R"("series_id":null,"kind":"single","subject":"S","time":{"type":"timed","start":"2024-03-01T08:30:00Z",)"
              R"("end":"2024-03-01T09:30:00Z"},"location":null,"body":null,"organizer":null,"is_organizer":false,)"
              R"("attendees":[],"my_response":"none","cancelled":false,"online_url":null,"reminder_minutes":null,)"
              R"("show_as":"busy"})");
    // Round trip of both events: the text written must read back to an equal Event, and the text
    // is printed when it does not.
    for (const Event& event : {minimal_event(), full_event()}) {
        EXPECT_EQ(parse_event_json(write_event_json(event)), event) << write_event_json(event);
    }
    Event all_day = minimal_event();
    // The end has year -1, which is written with a sign and four digits as -0001.
    all_day.time = EventTime{EventTime::AllDay{{2024, 2, 29}, {-1, 3, 1}}};
    const std::string text = write_event_json(all_day);
    EXPECT_NE(text.find(R"("time":{"type":"all_day","start":"2024-02-29","end":"-0001-03-01"})"), std::string::npos);
    EXPECT_EQ(parse_event_json(text), all_day);
}

TEST(EventJson, ReadsMembersInAnyOrderAndSkipsUnknownOnes) {
    const auto written = ordered_json::parse(write_event_json(full_event()));
    ordered_json reversed = ordered_json::object();
    // An unknown member with nested arrays, objects and null is placed first, so the reader must
    // skip a whole nested value before any known field.
    reversed["recurrence"] = ordered_json::parse(R"({"rule":[1,{"x":null}]})");
    // Walks the written members backwards, so reversed holds recurrence followed by every event
    // field in reverse order.
    for (auto it = written.end(); it != written.begin();) {
        --it;
        reversed[it.key()] = it.value();
    }
    EXPECT_EQ(parse_event_json(reversed.dump()), full_event());
    // Same check through the path that reads an already parsed json value instead of text.
    EXPECT_EQ(read_json_value<Event>(json::parse(reversed.dump())), full_event());
}

TEST(EventJson, ArrayForms) {
    json values = json::array();
    const auto members = ordered_json::parse(write_event_json(full_event()));
    // Each member value is copied in field order, giving an 18-element positional array that must
    // read as the same event.
    for (const auto& value : members) values.push_back(json::parse(value.dump()));
    EXPECT_EQ(parse_event_json(values.dump()), full_event());
    // Dropping the last element, show_as, leaves 17, so the reader refuses it instead of using a
    // default.
    values.erase(values.size() - 1);
    EXPECT_EQ(failure(parse_event_json(values.dump())), "invalid length 17, expected struct Event with 18 elements");
    const auto read = parse_event_json(changed_event([](ordered_json& event) {
        // A positional attendee may stop early; the missing trailing elements take the defaults,
        // here kind required and response none.
        event["organizer"] = ordered_json::parse(R"([null,"o@x"])");
        event["attendees"] = ordered_json::parse(R"([["N","a@x","optional"],[null,"b@x","resource","declined"]])");
        // The time array puts the variant tag first, then start and end.
        event["time"] = ordered_json::parse(R"(["all_day","2024-02-29","2024-03-01"])");
    }));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->organizer, (Attendee{std::nullopt, "o@x"}));
    EXPECT_EQ(read->attendees, (std::vector<Attendee>{{"N", "a@x", AttendeeKind::optional, ResponseStatus::none},
                                                      {std::nullopt, "b@x", AttendeeKind::resource,
                                                       ResponseStatus::declined}}));
    EXPECT_EQ(read->time, (EventTime{EventTime::AllDay{{2024, 2, 29}, {2024, 3, 1}}}));
}

TEST(EventJson, AbsentAndNullMembers) {
    // An absent optional member reads as nullopt, just as a null one does.
    const auto without_organizer = parse_event_json(changed_event([](ordered_json& event) { event.erase("organizer"); }));
    ASSERT_TRUE(without_organizer);
    EXPECT_EQ(without_organizer->organizer, std::nullopt);
    const auto attendee_defaults = parse_event_json(changed_event([](ordered_json& event) {
        event["attendees"] = ordered_json::parse(R"([{"email":"x"}])");
    }));
    ASSERT_TRUE(attendee_defaults);
    EXPECT_EQ(attendee_defaults->attendees, (std::vector<Attendee>{Attendee{std::nullopt, "x"}}));
    // Defaults are written out in full, so the written attendee names every member, including null
    // for the name.
    EXPECT_NE(write_event_json(*attendee_defaults)
                  .find(R"("attendees":[{"name":null,"email":"x","kind":"required","response":"none"}])"),
              std::string::npos);
    // 4294967295 is the largest u32 and must be accepted; Refusals checks that one more is
    // refused.
    const auto max_reminder = parse_event_json(changed_event([](ordered_json& event) { event["reminder_minutes"] = 4294967295u; }));
    ASSERT_TRUE(max_reminder);
    EXPECT_EQ(max_reminder->reminder_minutes, 4294967295u);
    const auto master = parse_event_json(changed_event([](ordered_json& event) {
        // An enumeration value may also come as an object with one member named after it and a
        // null value.
        event["kind"] = ordered_json::parse(R"({"series_master":null})");
    }));
    ASSERT_TRUE(master);
    EXPECT_EQ(master->kind, EventKind::series_master);
    const auto shifted = parse_event_json(changed_event([](ordered_json& event) {
        // An offset time is converted to UTC: 10:30 at +02:00 is written back as 08:30:00Z.
        event["time"]["start"] = "2024-03-01T10:30:00+02:00";
    }));
    ASSERT_TRUE(shifted);
    EXPECT_NE(write_event_json(*shifted).find(R"("start":"2024-03-01T08:30:00Z")"), std::string::npos);
    const auto type_last = parse_event_json(changed_event([](ordered_json& event) {
        // The type tag may come after the fields it selects, so the reader must not need it first.
        event["time"] = ordered_json::parse(R"({"start":"2024-02-29","end":"2024-03-01","type":"all_day"})");
    }));
    ASSERT_TRUE(type_last);
    EXPECT_EQ(type_last->time, (EventTime{EventTime::AllDay{{2024, 2, 29}, {2024, 3, 1}}}));
}

TEST(EventJson, Refusals) {
    struct Row {
        std::function<void(ordered_json&)> change;
        std::string message;
    };
    // Replaces one member with parsed JSON, so each row states the bad value as JSON text.
    const auto set = [](std::string name, std::string value) {
        return [name, value](ordered_json& event) { event[name] = ordered_json::parse(value); };
    };
    // The time member's text goes in verbatim, so that it may repeat names.
    const auto time = [](std::string value) {
        // ordered_json cannot hold two members with the same name, so the raw text is stored as a
        // marked string and put back into the dumped text by the loop below.
        return [value](ordered_json& event) { event["time"] = "verbatim:" + value; };
    };
    const std::vector<Row> rows{
        {[](ordered_json& event) { event.erase("attendees"); }, "missing field `attendees`"},
        {set("attendees", "null"), "invalid type: null, expected a sequence"},
        {[](ordered_json& event) {
             // Both show_as and kind are removed, but the expected message names only kind.
             event.erase("kind");
             event.erase("show_as");
         },
         "missing field `kind`"},
        {set("reminder_minutes", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {set("reminder_minutes", "-1"), "invalid value: integer `-1`, expected u32"},
        {set("reminder_minutes", "15.0"), "invalid type: floating point `15.0`, expected u32"},
        {set("kind", R"("seriesMaster")"),
         "unknown variant `seriesMaster`, expected one of `single`, `occurrence`, `exception`, `series_master`"},
        {set("kind", R"("Single")"),
         "unknown variant `Single`, expected one of `single`, `occurrence`, `exception`, `series_master`"},
        {set("my_response", "null"), "expected value"},
        {set("subject", "null"), "invalid type: null, expected a string"},
        {set("id", "9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
        {set("account_id", R"("abc")"),
         "UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
        {set("attendees", R"([{"email":"x","kind":null}])"), "expected value"},
        {set("attendees", R"([{"name":"N"}])"), "missing field `email`"},
        {set("attendees", R"([["N"]])"), "invalid length 1, expected struct Attendee with 4 elements"},
        {set("attendees", R"([["N","e","required","none",1]])"), "trailing characters"},
        {time(R"("2024-03-01")"), "invalid type: string \"2024-03-01\", expected internally tagged enum EventTime"},
        {time(R"({"type":"allday","start":"2024-03-01","end":"2024-03-01"})"),
         "unknown variant `allday`, expected `timed` or `all_day`"},
        {time(R"({"start":"2024-03-01","end":"2024-03-01"})"), "missing field `type`"},
        {time(R"({"type":"all_day","start":"2024-03-01","type":"all_day","end":"2024-03-01"})"),
         "duplicate field `type`"},
        {time(R"({"type":1})"), "invalid type: integer `1`, expected variant identifier"},
        {time(R"({"type":"timed","end":"2024-03-01T08:30:00Z"})"), "missing field `start`"},
        {time(R"({"type":"timed","start":"2024-03-01T08:30:00Z","start":"2024-03-01T08:30:00Z"})"),
         "duplicate field `start`"},
        {time(R"({"type":"timed","start":"2024-03-01T08:30:00","end":"2024-03-01T08:30:00Z"})"),
         "premature end of input"},
        {time(R"({"type":"timed","start":"2024-03-01","end":"2024-03-01"})"), "premature end of input"},
        {time(R"({"type":"timed","start":1,"end":"2024-03-01"})"),
         "invalid type: integer `1`, expected a formatted date and time string"},
        {time(R"({"type":"all_day","start":"2023-02-29","end":"2024-03-01"})"), "input is out of range"},
        {time(R"({"type":"all_day","start":"2024-02-29T00:00:00Z","end":"2024-03-01"})"), "trailing input"},
        {time(R"([])"), "missing field `type`"},
        {time(R"(["timed","2024-03-01T08:30:00Z"])"),
         "invalid length 1, expected struct variant EventTime::Timed with 2 elements"},
        {time(R"(["timed","2024-03-01T08:30:00Z","2024-03-01T08:30:00Z",1])"),
         "invalid length 3, expected 2 elements in sequence"},
    };
    for (const Row& row : rows) {
        // Rows that use the time helper still contain the marked string at this point.
        std::string text = changed_event(row.change);
        if (const auto at = text.find("\"verbatim:"); at != std::string::npos) {
            // In field order the time member is followed by location, so the marked string ends
            // just before ",\"location\"".
            const auto end = text.find(",\"location\"", at);
            // Parsing the quoted text undoes JSON escaping; substr(9) drops the nine characters of
            // "verbatim:" and leaves the raw time text.
            const auto value = ordered_json::parse(text.substr(at, end - at)).get<std::string>().substr(9);
            // The quoted string is swapped for the raw text, which may repeat names or be
            // malformed on purpose.
            text.replace(at, end - at, value);
        }
        // The whole text is printed when a message differs, so the failing row can be seen.
        EXPECT_EQ(failure(parse_event_json(text)), row.message) << text;
    }
}

TEST(ContactJson, EmptyObjectAndFullRoundTrip) {
    // Every contact member is optional, so an empty object reads as the default ContactFields.
    const auto empty = parse_contact_fields_json("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ContactFields{});
    EXPECT_EQ(write_contact_fields_json(*empty),
              R"({"given_name":null,"surname":null,"display_name":null,"emails":[],"mobile_phone":null,)"
              R"("business_phones":[],"home_phones":[],"company":null,"job_title":null,"birthday":null,"notes":null})");
    // The second address has no name, home_phones is empty and the notes end in a newline,
    // covering null, empty array and escaping in one round trip.
    const ContactFields full{"Vivi", "Vuzo", "V. V.", {{"v@example.org", "Privat"}, {"w@example.org", std::nullopt}},
                             "+49 170", {"1", "2"}, {}, "Firma", "Chefin", CalendarDate{1980, 2, 29}, "Notiz\n"};
    EXPECT_EQ(parse_contact_fields_json(write_contact_fields_json(full)), full);
    EXPECT_EQ(read_json_value<ContactFields>(json::parse(write_contact_fields_json(full))), full);
    // The birthday is written as a plain date with no time part.
    EXPECT_NE(write_contact_fields_json(full).find(R"("birthday":"1980-02-29")"), std::string::npos);
}

TEST(ContactJson, ReadingRules) {
    // An email object may leave out its name, and an explicit null notes reads the same as an
    // absent one.
    const auto only_address = parse_contact_fields_json(R"({"emails":[{"address":"x"}],"notes":null})");
    ASSERT_TRUE(only_address);
    EXPECT_EQ(only_address->emails, (std::vector<ContactEmail>{ContactEmail{"x", std::nullopt}}));
    EXPECT_EQ(only_address->notes, std::nullopt);
    EXPECT_NE(write_contact_fields_json(*only_address).find(R"("emails":[{"address":"x","name":null}])"),
              std::string::npos);
    // Unknown nested members are skipped and whitespace after the closing brace, including a
    // newline, is accepted as the end of input.
    const auto surname = parse_contact_fields_json(R"({"x":{"y":[{"z":{}}]},"surname":"S"} )"
                                                   "\n  ");
    ASSERT_TRUE(surname);
    EXPECT_EQ(*surname, contact([](ContactFields& fields) { fields.surname = "S"; }));
    EXPECT_EQ(parse_contact_fields_json(R"({"birthday":"1980-02-29"})")->birthday, (CalendarDate{1980, 2, 29}));
    // Contact emails also have a positional form, address first, then name.
    EXPECT_EQ(read_json_value<ContactFields>(json::parse(R"({"emails":[["x",null]]})"))->emails,
              (std::vector<ContactEmail>{ContactEmail{"x", std::nullopt}}));

    struct Row {
        std::string input;
        std::string message;
    };
    for (const Row& row : std::vector<Row>{
             {R"({"emails":[{"name":"N"}]})", "missing field `address`"},
             {R"({"emails":null})", "invalid type: null, expected a sequence"},
             {R"({"emails":{"address":"x"}})", "invalid type: map, expected a sequence"},
             {R"({"emails":[["x"]]})", "invalid length 1, expected struct ContactEmail with 2 elements"},
             {R"({"business_phones":[1]})", "invalid type: integer `1`, expected a string"},
             {R"({"given_name":5})", "invalid type: integer `5`, expected a string"},
             {R"({"surname":"a","surname":"a"})", "duplicate field `surname`"},
             {R"({"birthday":"1981-02-29"})", "input is out of range"},
             {R"({"birthday":"29.02.1980"})", "input contains invalid characters"},
             {R"({"birthday":"1980-02-29T10:00:00Z"})", "trailing input"},
             {R"({"birthday":""})", "premature end of input"},
             {R"({} x)", "trailing characters"},
             {R"(["a","b","c"])", "invalid length 4, expected struct ContactFields with 11 elements"},
             {R"([null,null,null,[],null,[],[],null,null,null,null,null])", "trailing characters"},
             {R"("a")", "invalid type: string \"a\", expected struct ContactFields"}}) {
        EXPECT_EQ(failure(parse_contact_fields_json(row.input)), row.message) << row.input;
    }
    EXPECT_EQ(failure(read_json_value<ContactFields>(json::parse(R"([null,null,null,[],null,[],[],null,null,null,null,null])"))),
              "invalid length 12, expected fewer elements in array");
}

TEST(ContactDisplayName, PicksTheFirstPartThatApplies) {
    struct Row {
        ContactFields fields;
        std::string name;
    };
    for (const Row& row : std::vector<Row>{
             {contact([](ContactFields& f) { f.display_name = "  Raro Voze \u3000"; }), "Raro Voze"},
             {contact([](ContactFields& f) {
                  // A display name that is only blanks is skipped; given name and surname are
                  // trimmed and joined with one space.
                  f.given_name = " Vivi ";
                  f.surname = "Vuzo";
                  f.display_name = " \t";
              }),
              "Vivi Vuzo"},
             {contact([](ContactFields& f) { f.surname = "Vuzo"; }), "Vuzo"},
             {contact([](ContactFields& f) {
                  f.given_name = "";
                  // Both name parts are blank, the no-break space counting as blank, so the first
                  // email address is used as it stands, leading space included.
                  f.surname = "\u00a0 ";
                  f.emails = {{" a@b", "N"}};
                  f.company = "C";
              }),
              " a@b"},
             {contact([](ContactFields& f) {
                  // The first email address wins even when it is empty, so the company is not
                  // reached.
                  f.emails = {{"", std::nullopt}};
                  f.company = "Firma";
              }),
              ""},
             {contact([](ContactFields& f) { f.company = " Firma "; }), " Firma "},
             {contact([](ContactFields& f) {
                  // Phone, job title and notes never make a name, so the result is empty.
                  f.mobile_phone = "1";
                  f.job_title = "J";
                  f.notes = "N";
              }),
              ""},
             {ContactFields{}, ""}}) {
        EXPECT_EQ(contact_display_name(row.fields), row.name);
    }
}

TEST(ScopeJson, ReadsFromParsedArguments) {
    struct Row {
        std::string input;
        std::optional<Scope> scope;
        std::string message;
    };
    for (const Row& row : std::vector<Row>{
             {R"({"kind":"folder","folder":12})", Scope::folder(12), ""},
             {R"({"folder":12,"kind":"folder","page":3})", Scope::folder(12), ""},
             {R"({"kind":"unified","folder":3})", Scope::unified(), ""},
             {R"({"kind":"flagged"})", Scope::flagged(), ""},
             {R"(["tag",-7])", Scope::tag(-7), ""},
             {R"(["unified"])", Scope::unified(), ""},
             {R"({"kind":"Folder","folder":12})", {},
              "unknown variant `Folder`, expected one of `unified`, `flagged`, `folder`, `tag`"},
             {R"({"kind":"folder"})", {}, "missing field `folder`"},
             {R"({"kind":"folder","folder":"12"})", {}, "invalid type: string \"12\", expected i64"},
             {R"({"kind":"folder","folder":12.0})", {}, "invalid type: floating point `12.0`, expected i64"},
             {R"({"kind":5})", {}, "invalid type: integer `5`, expected variant identifier"},
             {R"({"folder":1})", {}, "missing field `kind`"},
             {R"([])", {}, "missing field `kind`"},
             {R"(["tag"])", {}, "invalid length 0, expected struct variant Scope::Tag with 1 element"},
             {R"(["folder",1,2])", {}, "invalid length 2, expected 1 element in sequence"},
             {R"(["unified",1])", {}, "invalid length 1, expected 0 elements in sequence"},
             {R"("unified")", {}, "invalid type: string \"unified\", expected internally tagged enum Scope"}}) {
        const auto read = read_json_value<Scope>(json::parse(row.input));
        // A row with a scope expects success; a row without one expects exactly its message.
        if (row.scope) {
            EXPECT_EQ(read, *row.scope) << row.input;
        } else {
            EXPECT_EQ(failure(read), row.message) << row.input;
        }
    }
}

TEST(ScopeJson, WrittenFormReadsBack) {
    // Every kind, including a negative tag, must read back from its own written text.
    for (const Scope& scope : {Scope::unified(), Scope::flagged(), Scope::folder(12), Scope::tag(-1)}) {
        EXPECT_EQ(read_json_text<Scope>(write_json(scope)), scope) << write_json(scope);
    }
    // Only the members of the written kind appear; unified has no folder member.
    EXPECT_EQ(write_json(Scope::folder(12)), R"({"kind":"folder","folder":12})");
    EXPECT_EQ(write_json(Scope::unified()), R"({"kind":"unified"})");
}

TEST(EnumerationArguments, NameOrSingleMemberObject) {
    EXPECT_EQ(read_json_value<FlagKind>(json("seen")), FlagKind::seen);
    // The single-member object form works for enumeration arguments too, but only with a null
    // value.
    EXPECT_EQ(read_json_value<FlagKind>(json::parse(R"({"seen":null})")), FlagKind::seen);
    for (const char* input : {R"("Seen")", R"("SEEN")", R"(" seen")", R"({"seen":true})",
                              R"({"seen":null,"flagged":null})", "0"}) {
        EXPECT_FALSE(read_json_value<FlagKind>(json::parse(input))) << input;
    }
    EXPECT_EQ(read_json_value<MessageFilter>(json("attachments")), MessageFilter::attachments);
    EXPECT_EQ(failure(read_json_value<MessageFilter>(json("attachment"))),
              "unknown variant `attachment`, expected one of `all`, `unread`, `flagged`, `attachments`");
    // The display name of a value differs from its JSON name not_responded used in the tables
    // above.
    EXPECT_EQ(value_name(ResponseStatus::not_responded), "NotResponded");
}

}  // namespace
}  // namespace ombrelin::core
