/*
 * Checks the exact JSON text core::write_json produces for events and address lists. bare_event()
 * sets only the members every event needs. The first test expects each unset optional member
 * written as null, an empty attendees list and a fixed member order. The second fills every
 * optional member and expects all-day dates, nested attendee objects and escaped text. The address
 * test covers a null name, an escaped quote and an empty list.
 */
#include "mail_core/account.hpp"
#include "mail_core/calendar.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace ombrelin::app {
namespace {

using namespace std::chrono;
using core::Attendee;
using core::AttendeeKind;
using core::Event;
using core::ResponseStatus;
using core::ShowAs;

// Splits the day plus the offset into whole seconds and the leftover nanoseconds. floor keeps the
// leftover non-negative, so the cast to uint32 holds. For 2024-05-01 plus 500ms the result is
// midnight's seconds with 500000000 nanoseconds, which the writer shows as .500Z.
core::UtcTime at(sys_days day, nanoseconds extra = {}) {
    const auto since_epoch = day.time_since_epoch() + extra;
    const auto whole = floor<seconds>(since_epoch);
    return {whole.count(), static_cast<std::uint32_t>((since_epoch - whole).count())};
}

const char* const uuid_text = "0b1c2d3e-4f50-4617-8899-aabbccddeeff";

// A negative id shows that ids are written signed. An end half a second after the start shows that
// fractional seconds survive.
Event bare_event() {
    Event event;
    event.id = -5;
    event.calendar_id = 2;
    event.account_id = core::parse_uuid(uuid_text).value();
    event.remote_id = "AAMk=";
    event.kind = core::EventKind::single;
    event.subject = "Treffen";
    event.time = core::EventTime{core::EventTime::Timed{at(2024y / May / 1), at(2024y / May / 1, 500ms)}};
    event.is_organizer = false;
    event.my_response = ResponseStatus::not_responded;
    event.cancelled = false;
    event.show_as = ShowAs::working_elsewhere;
    return event;
}

TEST(EventWriter, AbsentValuesStayAsNull) {
    EXPECT_EQ(core::write_json(bare_event()),
              R"({"id":-5,"calendar_id":2,"account_id":"0b1c2d3e-4f50-4617-8899-aabbccddeeff","remote_id":"AAMk=",)"
              R"("series_id":null,"kind":"single","subject":"Treffen",)"
              R"("time":{"type":"timed","start":"2024-05-01T00:00:00Z","end":"2024-05-01T00:00:00.500Z"},)"
              R"("location":null,"body":null,"organizer":null,"is_organizer":false,"attendees":[],)"
              R"("my_response":"not_responded","cancelled":false,"online_url":null,"reminder_minutes":null,)"
              R"("show_as":"working_elsewhere"})");
}

// A reminder of 0 must come out as 0, not null. The body's newline must come out escaped as \n,
// and an attendee without a name as "name":null.
TEST(EventWriter, AllDayWithPeopleAndEveryOptionalValue) {
    Event event = bare_event();
    event.series_id = "S1";
    event.kind = core::EventKind::series_master;
    event.time = core::EventTime{core::EventTime::AllDay{{2024, 2, 29}, {2024, 3, 1}}};
    event.location = "Raum";
    event.body = "Tagesordnung\n1.";
    event.organizer = Attendee{"Chefin", "c@x.de", AttendeeKind::required, ResponseStatus::organizer};
    event.is_organizer = true;
    event.attendees = {Attendee{std::nullopt, "a@x.de", AttendeeKind::optional, ResponseStatus::tentative},
                       Attendee{"Raum 1", "r@x.de", AttendeeKind::resource, ResponseStatus::accepted}};
    event.my_response = ResponseStatus::organizer;
    event.cancelled = true;
    event.online_url = "https://meet.example.org/x";
    event.reminder_minutes = 0;
    event.show_as = ShowAs::oof;
    EXPECT_EQ(core::write_json(event),
              R"({"id":-5,"calendar_id":2,"account_id":"0b1c2d3e-4f50-4617-8899-aabbccddeeff","remote_id":"AAMk=",)"
              R"("series_id":"S1","kind":"series_master","subject":"Treffen",)"
              R"("time":{"type":"all_day","start":"2024-02-29","end":"2024-03-01"},)"
              R"("location":"Raum","body":"Tagesordnung\n1.",)"
              R"("organizer":{"name":"Chefin","email":"c@x.de","kind":"required","response":"organizer"},)"
              R"("is_organizer":true,"attendees":[)"
              R"({"name":null,"email":"a@x.de","kind":"optional","response":"tentative"},)"
              R"({"name":"Raum 1","email":"r@x.de","kind":"resource","response":"accepted"}],)"
              R"("my_response":"organizer","cancelled":true,"online_url":"https://meet.example.org/x",)"
              R"("reminder_minutes":0,"show_as":"oof"})");
}

TEST(AddressWriter, SuggestionsAsAList) {
    // The quotes inside the second name must be escaped in the output.
    const std::vector<core::Address> suggestions{{std::nullopt, "a@x.de"}, {"Bea \"B\"", "b@x.de"}};
    EXPECT_EQ(core::write_json(suggestions), R"([{"name":null,"email":"a@x.de"},{"name":"Bea \"B\"","email":"b@x.de"}])");
    // An empty list is written as [] rather than null.
    EXPECT_EQ(core::write_json(std::vector<core::Address>{}), "[]");
}

}  // namespace
}  // namespace ombrelin::app
