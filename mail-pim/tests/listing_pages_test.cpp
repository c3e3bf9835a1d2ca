// Whole listing pages as the providers send them, read item by item as the listings read them.
#include "mail_pim/google_events.hpp"
#include "mail_pim/google_people.hpp"
#include "mail_pim/graph_events.hpp"
#include "mail_pim/lenient_json.hpp"

#include "pim_test_support.hpp"

#include <ombrelin_testing/temp_dir.hpp>

// The expected records name only the members that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ombrelin::pim {
namespace {

using core::Attendee;
using core::AttendeeKind;
using core::CalendarDate;
using core::ContactEmail;
using core::ContactFields;
using core::EventKind;
using core::RemoteEvent;
using core::ResponseStatus;
using core::ShowAs;
using test::all_day;
using test::timed;

// The page's items through a reader, those it yields nothing for left out.
template <class Reader>
auto read_page(std::string_view file, std::string_view key, Reader reader) {
    // OMBRELIN_PIM_PAGES_DIR names the directory of recorded pages; the whole file is read and
    // parsed before any item is looked at.
    const core::JsonNode page = test::json(testing::read_file(std::string(OMBRELIN_PIM_PAGES_DIR) + "/" + std::string(file)));
    // The record type is what the reader's result dereferences to, with const and reference
    // removed, so a reader returning std::optional<RemoteEvent> fills a std::vector<RemoteEvent>.
    std::vector<std::decay_t<decltype(*reader(page))>> records;
    // The page must hold an array under key; its items are visited in page order.
    for (const core::JsonNode& item : *json_array(json_member(&page, key))) {
        // Items the reader yields nothing for are dropped, so the expected vectors list only
        // readable items, in page order.
        if (auto record = reader(item)) records.push_back(std::move(*record));
    }
    return records;
}

TEST(ListingPages, GraphCalendarView) {
    // The signed-in user as the Graph organizer fields read: required, with no response status.
    const Attendee me{"Ich", "ich@contoso.com", AttendeeKind::required, ResponseStatus::none};
    // Members left out keep their defaults. The second event covers a single all-day date, ending
    // on the next day, and the third is a cancelled occurrence carrying its series id.
    const std::vector<RemoteEvent> expected{
        RemoteEvent{.remote_id = "AAMkADc3MWUyMGQ0LTEw=",
                    .subject = "Projektbesprechung",
                    .time = timed("2024-05-06T07:30:00Z", "2024-05-06T08:15:00Z"),
                    .location = "Raum K\xC3\xB6ln 2",
                    .body = "Agenda folgt.",
                    .organizer = Attendee{"Sabine Keller", "sabine.keller@contoso.com", AttendeeKind::required, ResponseStatus::none},
                    .attendees = {Attendee{"Jonas Weber", "jonas.weber@contoso.com", AttendeeKind::required, ResponseStatus::accepted},
                                  Attendee{"Besprechungsraum", "raum2@contoso.com", AttendeeKind::optional, ResponseStatus::none}},
                    .my_response = ResponseStatus::tentative,
                    .online_url = "https://teams.microsoft.com/l/meetup-join/19%3ameeting",
                    .reminder_minutes = 15,
                    .show_as = ShowAs::tentative},
        RemoteEvent{.remote_id = "AAMkADc3MWUyMGQ0LTEx=",
                    .subject = "Betriebsausflug",
                    .time = all_day("2024-06-14", "2024-06-15"),
                    .organizer = me,
                    .is_organizer = true,
                    .my_response = ResponseStatus::organizer,
                    .show_as = ShowAs::oof},
        RemoteEvent{.remote_id = "AAMkADc3MWUyMGQ0LTEy=",
                    .series_id = "AAMkADc3MWUyMGQ0LTAw=",
                    .kind = EventKind::occurrence,
                    .subject = "Jour fixe",
                    .time = timed("2024-05-07T12:00:00Z", "2024-05-07T12:30:00Z"),
                    .organizer = me,
                    .is_organizer = true,
                    .attendees = {Attendee{std::nullopt, "team@contoso.com", AttendeeKind::required, ResponseStatus::declined}},
                    .my_response = ResponseStatus::organizer,
                    .cancelled = true,
                    .online_url = "https://contoso.example/meet",
                    .reminder_minutes = 15},
    };
    // value is the member holding the item array in a Graph listing.
    EXPECT_EQ(read_page("graph_calendar_view.json", "value", graph_event_from_json), expected);
}

TEST(ListingPages, GoogleEvents) {
    // On the Google side, the owner's own organizer entry reads with status organizer, unlike the
    // Graph organizer, which has none.
    const Attendee anna{std::nullopt, "anna.muster@gmail.com", AttendeeKind::required, ResponseStatus::organizer};
    // The occurrence's remote id is its series id followed by an instance suffix, and the room
    // attendee reads as kind resource.
    const std::vector<RemoteEvent> expected{
        RemoteEvent{.remote_id = "0f6pmek4t6vu4cpvvtnd0h0000",
                    .subject = "Zahnarzt",
                    .time = timed("2024-05-06T07:30:00Z", "2024-05-06T08:15:00Z"),
                    .location = "Hauptstra\xC3\x9F" "e 5, Berlin",
                    .body = "Kontrolle",
                    .organizer = anna,
                    .is_organizer = true,
                    .my_response = ResponseStatus::organizer},
        RemoteEvent{.remote_id = "5k3hmq2d8v7c1b0a9e8f7g6h5i_20240507T100000Z",
                    .series_id = "5k3hmq2d8v7c1b0a9e8f7g6h5i",
                    .kind = EventKind::occurrence,
                    .subject = "Team-Standup",
                    .time = timed("2024-05-07T10:00:00Z", "2024-05-07T10:15:00Z"),
                    .organizer = Attendee{"Lea Lead", "lead@example.com", AttendeeKind::required, ResponseStatus::organizer},
                    .attendees = {Attendee{"Lea Lead", "lead@example.com", AttendeeKind::required, ResponseStatus::accepted},
                                  Attendee{std::nullopt, "anna.muster@gmail.com", AttendeeKind::required, ResponseStatus::tentative},
                                  Attendee{"Raum 3", "c_1888@resource.calendar.google.com", AttendeeKind::resource,
                                           ResponseStatus::accepted}},
                    .my_response = ResponseStatus::tentative,
                    .online_url = "https://meet.google.com/abc-defg-hij",
                    .reminder_minutes = 10},
        RemoteEvent{.remote_id = "7h2j4k6l8m0n2p4q6r8s0t2u4v",
                    .subject = "Urlaub",
                    .time = all_day("2024-07-01", "2024-07-13"),
                    .organizer = anna,
                    .is_organizer = true,
                    .my_response = ResponseStatus::organizer,
                    .show_as = ShowAs::free},
    };
    // items is the array member of a Google events page.
    EXPECT_EQ(read_page("google_events.json", "items", google_event_from_json), expected);
}

TEST(ListingPages, PeopleConnections) {
    ContactFields jonas;
    jonas.given_name = "Jonas";
    jonas.surname = "Weber";
    jonas.display_name = "Jonas Weber";
    jonas.emails = {ContactEmail{"jonas.weber@example.com", std::nullopt}, ContactEmail{"jonas@privat.example", std::nullopt}};
    jonas.mobile_phone = "+49 170 1234567";
    jonas.business_phones = {"030 987654"};
    jonas.home_phones = {"030 111222"};
    jonas.company = "Beispiel GmbH";
    jonas.job_title = "Entwickler";
    // A birthday is read into a CalendarDate of year, month and day.
    jonas.birthday = CalendarDate{1988, 11, 3};
    jonas.notes = "Kennt sich mit Heizungen aus.";
    ContactFields oma;
    oma.given_name = "Oma";
    oma.display_name = "Oma";
    // A leap-day birthday keeps the year the page gives.
    oma.birthday = CalendarDate{1604, 2, 29};
    ContactFields firma;
    // A connection with no name fields still yields a record, holding just its email and company.
    firma.emails = {ContactEmail{"info@firma.example", std::nullopt}};
    firma.company = "Firma AG";
    // Resource names pair with their fields, in page order.
    const std::vector<RemoteContact> expected{{"people/c5163417203461987212", jonas}, {"people/c729384756", oma},
                                              {"people/c1000", firma}};
    // The people reader returns a plain record, so it is wrapped in an optional to fit read_page,
    // and every connection is kept.
    EXPECT_EQ(read_page("people_connections.json", "connections",
                        [](const core::JsonNode& person) { return std::optional(google_person_from_json(person)); }),
              expected);
}

}  // namespace
}  // namespace ombrelin::pim
