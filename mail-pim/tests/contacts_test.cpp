/*
 * Tests the two contact mappings, one between ContactFields and Graph contact JSON and one between
 * ContactFields and Google People person JSON, in both directions. Reader tests pass JSON text
 * through test::json into graph_contact_from_json or google_person_from_json and compare the
 * result with an expected RemoteContact or ContactFields. Writer tests compare the exact string
 * that graph_contact_body or google_person_body return, so member order and whitespace are part of
 * what is checked. The round-trip tests write the shared anna() contact and read it back, after
 * first clearing or adjusting the fields each service does not keep.
 */
#include "mail_pim/graph_contacts.hpp"
#include "mail_pim/google_people.hpp"

#include "pim_test_support.hpp"

namespace ombrelin::pim {
namespace {

using core::CalendarDate;
using core::ContactEmail;
using core::ContactFields;
using test::json;

// A contact with every field set.
ContactFields anna() {
    // Every string here is already trimmed. The Graph "everything" row can therefore expect
    // exactly these values after the reader has trimmed its padded input.
    ContactFields fields;
    fields.given_name = "Anna";
    fields.surname = "Muster";
    fields.display_name = "Anna Muster";
    // One address has a name and one has none, so readers and writers meet both cases with the
    // same fixture.
    fields.emails = {ContactEmail{"anna@example.com", "Anna"}, ContactEmail{"a.m@example.com", std::nullopt}};
    fields.mobile_phone = "+49 170 1";
    fields.business_phones = {"030 1"};
    fields.home_phones = {"030 2", "030 3"};
    fields.company = "Beispiel GmbH";
    fields.job_title = "Chefin";
    fields.birthday = CalendarDate{1990, 5, 17};
    fields.notes = "Notiz";
    return fields;
}

// Each row is read with graph_contact_from_json and compared whole with its expected
// RemoteContact. In "everything", strings are trimmed, and an address that is blank, missing or
// not an object is dropped. A name of " " becomes nullopt, the non-string phone 5 is skipped, and
// " Notiz\n" becomes "Notiz". In "blank and mistyped", members of the wrong JSON type read as
// absent instead of failing the item.
TEST(GraphContacts, ItemsReadLeniently) {
    struct Row {
        std::string name;
        std::string item;
        RemoteContact expected;
    };
    // Builds fields that hold only a birthday, for the rows that test nothing else.
    const auto birthday = [](std::optional<CalendarDate> date) {
        ContactFields fields;
        fields.birthday = date;
        return fields;
    };
    // A birthday counts only when its first ten bytes read as YYYY-MM-DD and form a real date.
    // "1990-05-17T11:59:00Z" keeps only the date, and 2000-02-29 is a leap day, so it is kept.
    // 2023-02-29, "17.05.1990" and "1990-5-17" all leave the birthday unset.
    const std::vector<Row> rows{
        {"everything",
         R"({"id":"AAMkK","givenName":" Anna ","surname":"Muster","displayName":" Anna Muster ",)"
         R"("emailAddresses":[{"address":" anna@example.com ","name":" Anna "},{"address":"   ","name":"Leer"},)"
         R"({"address":"a.m@example.com","name":" "},{"name":"ohne Adresse"},"text"],)"
         R"("mobilePhone":" +49 170 1 ","businessPhones":[" 030 1 "," ",5],"homePhones":["030 2","030 3"],)"
         R"("companyName":"Beispiel GmbH","jobTitle":"Chefin","birthday":"1990-05-17T00:00:00Z","personalNotes":" Notiz\n"})",
         RemoteContact{"AAMkK", anna()}},
        {"nothing", R"({})", RemoteContact{}},
        {"blank and mistyped", R"({"id":7,"givenName":" ","surname":null,"emailAddresses":{},"businessPhones":"030","companyName":[]})",
         RemoteContact{}},
        {"birthday exactly ten bytes", R"({"birthday":"2000-02-29"})", RemoteContact{"", birthday(CalendarDate{2000, 2, 29})}},
        {"birthday with a time", R"({"birthday":"1990-05-17T11:59:00Z"})", RemoteContact{"", birthday(CalendarDate{1990, 5, 17})}},
        {"German birthday", R"({"birthday":"17.05.1990"})", RemoteContact{}},
        {"short birthday", R"({"birthday":"1990-5-17"})", RemoteContact{}},
        {"tenth byte inside a character", "{\"birthday\":\"1990-05-1\xC3\xA4\"}", RemoteContact{}},
        {"invalid birthday", R"({"birthday":"2023-02-29T00:00:00Z"})", RemoteContact{}},
    };
    for (const Row& row : rows) {
        // Labels any failure inside this iteration with the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(graph_contact_from_json(json(row.item)), row.expected);
    }
}

// The writer's output is compared byte for byte. In "empty", every member is still written, with
// "" for strings, [] for lists and null for the birthday. In "names", display_name is unset, so it
// is built from the trimmed given name and surname: "Anna" + " " + "Muster". That built name is
// also given to the address that has none. A name of "" stays "", and " B " is written untrimmed.
// Blank addresses and empty phones are dropped. A blank mobile is written as "". The birthday is
// written as the date at T11:59:00Z.
TEST(GraphContacts, BodiesCarryEveryMember) {
    struct Row {
        std::string name;
        ContactFields fields;
        std::string body;
    };
    ContactFields names;
    names.given_name = " Anna ";
    names.surname = "Muster";
    names.emails = {ContactEmail{" anna@example.com ", std::nullopt}, ContactEmail{"a@example.com", ""},
                    ContactEmail{"  ", "Leer"}, ContactEmail{"b@example.com", " B "}};
    names.mobile_phone = "  ";
    names.business_phones = {" 030 1 ", ""};
    names.home_phones = {"030 2"};
    names.birthday = CalendarDate{2000, 2, 29};
    names.notes = " Notiz ";
    // A blank display name beside a company: the expected body writes the untrimmed company "
    // Firma " as displayName and the trimmed "Firma" as companyName.
    ContactFields company;
    company.display_name = "  ";
    company.company = " Firma ";
    company.job_title = "Chefin";
    const std::vector<Row> rows{
        {"empty", ContactFields{},
         R"({"givenName":"","surname":"","displayName":"","emailAddresses":[],"mobilePhone":"","businessPhones":[],)"
         R"("homePhones":[],"companyName":"","jobTitle":"","birthday":null,"personalNotes":""})"},
        {"names", names,
         R"({"givenName":"Anna","surname":"Muster","displayName":"Anna Muster","emailAddresses":[)"
         R"({"address":"anna@example.com","name":"Anna Muster"},{"address":"a@example.com","name":""},)"
         R"({"address":"b@example.com","name":" B "}],"mobilePhone":"","businessPhones":["030 1"],"homePhones":["030 2"],)"
         R"("companyName":"","jobTitle":"","birthday":"2000-02-29T11:59:00Z","personalNotes":"Notiz"})"},
        {"company fallback", company,
         R"({"givenName":"","surname":"","displayName":" Firma ","emailAddresses":[],"mobilePhone":"","businessPhones":[],)"
         R"("homePhones":[],"companyName":"Firma","jobTitle":"Chefin","birthday":null,"personalNotes":""})"},
    };
    // A failing row is reported with its name through the streamed message.
    for (const Row& row : rows) EXPECT_EQ(graph_contact_body(row.fields), row.body) << row.name;
}

TEST(GraphContacts, AWrittenContactReadsBackToTheSameFields) {
    // An address without a name is written with the contact's name, so this one has its own.
    ContactFields fields = anna();
    fields.emails[1].name = "Privat";
    // A leap day checks that the date survives being written as a date-time at 11:59 and read back
    // through its first ten bytes.
    fields.birthday = CalendarDate{2000, 2, 29};
    // The body carries no id, so the expected contact has an empty remote_id.
    EXPECT_EQ(graph_contact_from_json(json(graph_contact_body(fields))), (RemoteContact{"", fields}));
}

// Only the first element of names and of organizations is read. So "Zweite" and "Zweite Firma" are
// ignored, and company stays unset. Email values are trimmed, their displayName is not read, and
// blank or missing values are dropped. The biography value is trimmed. etag has no effect on the
// fields.
TEST(GooglePeople, PersonsReadLeniently) {
    struct Row {
        std::string name;
        std::string person;
        ContactFields expected;
    };
    // Takes a callable that edits an empty ContactFields, so each row states only the members it
    // expects to be set.
    const auto fields_with = [](auto set) {
        ContactFields fields;
        set(fields);
        return fields;
    };
    const auto birthday = [&](std::optional<CalendarDate> date) {
        return fields_with([&](ContactFields& f) { f.birthday = date; });
    };
    // The first "mobile" number becomes mobile_phone. The later "mobile" number "2" is expected at
    // the very end of home_phones, after "12". "workMobile" and "work" go to business_phones. An
    // untyped entry, "home", "main", "other" and a non-string type all go to home_phones.
    // "workFax", the capitalised "Mobile", a blank value and the non-string value 11 are dropped.
    // Among the birthdays, a missing or non-numeric year gives 1604. An invalid first date is
    // skipped in favour of the next one. -5 is kept, and a year beyond int32, month 13, a
    // fractional day or text alone leave the birthday unset.
    const std::vector<Row> rows{
        {"names and more",
         R"({"resourceName":"people/c1","etag":"%x","names":[{"givenName":" Anna ","familyName":"Muster","displayName":"Anna Muster"},)"
         R"({"givenName":"Zweite"}],"emailAddresses":[{"value":" anna@example.com ","displayName":"Anna"},{"value":" "},{"type":"home"}],)"
         R"("organizations":[{"title":" Chefin "},{"name":"Zweite Firma"}],"biographies":[{"value":" Notiz ","contentType":"TEXT_PLAIN"}]})",
         fields_with([](ContactFields& f) {
             f.given_name = "Anna";
             f.surname = "Muster";
             f.display_name = "Anna Muster";
             f.emails = {ContactEmail{"anna@example.com", std::nullopt}};
             f.job_title = "Chefin";
             f.notes = "Notiz";
         })},
        {"phones",
         R"({"phoneNumbers":[{"value":"1","type":"mobile"},{"value":"2","type":"mobile"},{"value":" 3 "},)"
         R"({"value":"4","type":"workMobile"},{"value":"5","type":"workFax"},{"value":"6","type":"Mobile"},)"
         R"({"value":"7","type":"home"},{"value":"8","type":"main"},{"value":"9","type":"other"},{"value":"10","type":"work"},)"
         R"({"value":" ","type":"mobile"},{"value":11,"type":"home"},{"value":"12","type":7}]})",
         fields_with([](ContactFields& f) {
             f.mobile_phone = "1";
             f.home_phones = {"3", "7", "8", "9", "12", "2"};
             f.business_phones = {"4", "10"};
         })},
        {"no names", R"({"names":[],"organizations":{},"biographies":[]})", ContactFields{}},
        {"first name element not an object", R"({"names":["Anna",{"givenName":"Zweite"}]})", ContactFields{}},
        {"birthday without a year", R"({"birthdays":[{"date":{"month":2,"day":29}}]})", birthday(CalendarDate{1604, 2, 29})},
        {"invalid first birthday", R"({"birthdays":[{"date":{"year":2023,"month":2,"day":29}},{"date":{"year":1990,"month":7,"day":14}}]})",
         birthday(CalendarDate{1990, 7, 14})},
        {"year of another type", R"({"birthdays":[{"date":{"year":"1990","month":7,"day":14}}]})", birthday(CalendarDate{1604, 7, 14})},
        {"negative year", R"({"birthdays":[{"date":{"year":-5,"month":7,"day":14}}]})", birthday(CalendarDate{-5, 7, 14})},
        {"year beyond the supported dates",
         R"({"birthdays":[{"date":{"year":2147483648,"month":7,"day":14}},{"date":{"year":99999999999999999999,"month":1,"day":1}}]})",
         ContactFields{}},
        {"month and day unreadable",
         R"({"birthdays":[{"date":{"year":1990,"month":13,"day":1}},{"date":{"year":1990,"month":7,"day":14.0}},)"
         R"({"date":{"year":1990,"month":-7,"day":14}},{"text":"14. Juli"},{"date":{"month":4294967298,"day":1}}]})",
         ContactFields{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RemoteContact contact = google_person_from_json(json(row.person));
        // Only the fields are compared here; remote_id is checked separately below.
        EXPECT_EQ(contact.fields, row.expected);
    }
    // resourceName becomes remote_id only when it is a string; the number 9 leaves it empty.
    EXPECT_EQ(google_person_from_json(json(R"({"resourceName":"people/c9"})")).remote_id, "people/c9");
    EXPECT_EQ(google_person_from_json(json(R"({"resourceName":9})")).remote_id, "");
}

// names always holds exactly one element. familyName is written only when given_name or surname
// has a value, even an empty one. Without a given name, givenName falls back to the trimmed
// display name and then to the first email address, untrimmed. Email values are trimmed, blank
// ones are dropped, and names are not written. Phones are written mobile first, then business as
// "work", then home. Blank entries are dropped. A job title alone writes an organization with an
// empty name. Blank notes write no biography.
TEST(GooglePeople, BodiesCarryAllSixFields) {
    struct Row {
        std::string name;
        ContactFields fields;
        std::string body;
    };
    // The members every row ends with when nothing past the names is set.
    const std::string empty_rest = R"("emailAddresses":[],"phoneNumbers":[],"organizations":[],"biographies":[],"birthdays":[]})";
    // Same builder as in the reader test: the callable sets the few fields a row needs.
    const auto with = [](auto set) {
        ContactFields fields;
        set(fields);
        return fields;
    };
    const std::vector<Row> rows{
        {"nothing", ContactFields{}, R"({"names":[{"givenName":""}],)" + empty_rest},
        {"given name only", with([](ContactFields& f) { f.given_name = " Anna "; }),
         R"({"names":[{"givenName":"Anna","familyName":""}],)" + empty_rest},
        {"empty given name", with([](ContactFields& f) { f.given_name = ""; }),
         R"({"names":[{"givenName":"","familyName":""}],)" + empty_rest},
        {"display name only", with([](ContactFields& f) { f.display_name = " Anna M. "; }),
         R"({"names":[{"givenName":"Anna M."}],)" + empty_rest},
        {"addresses only",
         with([](ContactFields& f) { f.emails = {ContactEmail{" a@example.com ", "Anna"}, ContactEmail{" ", std::nullopt}}; }),
         R"({"names":[{"givenName":" a@example.com "}],"emailAddresses":[{"value":"a@example.com"}],)"
         R"("phoneNumbers":[],"organizations":[],"biographies":[],"birthdays":[]})"},
        {"phones in order",
         with([](ContactFields& f) {
             f.surname = "Muster";
             f.home_phones = {"3"};
             f.business_phones = {" 030 1 ", ""};
             f.mobile_phone = "  ";
         }),
         R"({"names":[{"givenName":"","familyName":"Muster"}],"emailAddresses":[],"phoneNumbers":[)"
         R"({"value":"030 1","type":"work"},{"value":"3","type":"home"}],"organizations":[],"biographies":[],"birthdays":[]})"},
        {"mobile first",
         with([](ContactFields& f) {
             f.given_name = "A";
             f.mobile_phone = " 170 ";
             f.home_phones = {"3"};
         }),
         R"({"names":[{"givenName":"A","familyName":""}],"emailAddresses":[],"phoneNumbers":[)"
         R"({"value":"170","type":"mobile"},{"value":"3","type":"home"}],"organizations":[],"biographies":[],"birthdays":[]})"},
        {"job title without company, blank notes, birthday",
         with([](ContactFields& f) {
             f.given_name = "A";
             f.job_title = " Chefin ";
             f.notes = "  ";
             f.birthday = CalendarDate{1990, 7, 14};
         }),
         R"({"names":[{"givenName":"A","familyName":""}],"emailAddresses":[],"phoneNumbers":[],)"
         R"("organizations":[{"name":"","title":"Chefin"}],"biographies":[],"birthdays":[{"date":{"year":1990,"month":7,"day":14}}]})"},
        {"notes and the year 1604",
         with([](ContactFields& f) {
             f.given_name = "A";
             f.notes = " Notiz ";
             f.birthday = CalendarDate{1604, 2, 29};
         }),
         R"({"names":[{"givenName":"A","familyName":""}],"emailAddresses":[],"phoneNumbers":[],"organizations":[],)"
         R"("biographies":[{"value":"Notiz","contentType":"TEXT_PLAIN"}],"birthdays":[{"date":{"year":1604,"month":2,"day":29}}]})"},
    };
    for (const Row& row : rows) EXPECT_EQ(google_person_body(row.fields), row.body) << row.name;
}

TEST(GooglePeople, AWrittenContactReadsBackToTheSameFields) {
    // The display name and the names of addresses do not travel to People.
    ContactFields fields = anna();
    fields.display_name.reset();
    for (ContactEmail& email : fields.emails) email.name.reset();
    // 1604 is the year the reader gives a birthday that has none. 1604 is a leap year, so 29
    // February in it must survive the written date object unchanged.
    fields.birthday = CalendarDate{1604, 2, 29};
    // Only the fields are compared, since the written body carries no resourceName.
    EXPECT_EQ(google_person_from_json(json(google_person_body(fields))).fields, fields);
}

}  // namespace
}  // namespace ombrelin::pim
