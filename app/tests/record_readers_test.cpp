/*
 * Checks how core::read_json_value turns JSON into contact fields, attendees and addresses, both
 * from objects and from fixed-order arrays. Each case pairs a JSON text with either the value it
 * must yield or the exact error message, and the shared table helper parses the text, runs the
 * reader and compares the result. The cases pin which keys may be missing, where null is accepted,
 * how extra keys and extra array elements are treated, and which error wins when several keys are
 * wrong.
 */
#include "mail_core/account.hpp"
#include "mail_core/calendar.hpp"
#include "mail_core/contact.hpp"
#include "reader_test_support.hpp"

namespace ombrelin::app {
namespace {

using core::Address;
using core::Attendee;
using core::AttendeeKind;
using core::ContactEmail;
using core::ContactFields;
using core::ResponseStatus;
using testing::expect_table;
using testing::message;
using testing::ReaderCase;

// Each with_* helper sets one member and leaves the rest default, so a case compares against a
// value that differs from ContactFields{} in that member only.
ContactFields with_given_name(std::string name) {
    ContactFields fields;
    fields.given_name = std::move(name);
    return fields;
}

ContactFields with_emails(std::vector<ContactEmail> emails) {
    ContactFields fields;
    fields.emails = std::move(emails);
    return fields;
}

ContactFields with_birthday(core::CalendarDate day) {
    ContactFields fields;
    fields.birthday = day;
    return fields;
}

ContactFields with_business_phones(std::vector<std::string> phones) {
    ContactFields fields;
    fields.business_phones = std::move(phones);
    return fields;
}

// Missing keys and null both leave scalar members empty, while a null list is an error even though
// a missing list reads as empty.
TEST(ContactFieldsReader, EveryKeyMayBeMissingButListsRefuseNull) {
    // Emails accept an object or an [address, name] pair, and the two forms may be mixed in one
    // list; the array form of ContactFields needs exactly 11 positions, and the short-array cases
    // pin the exact length each message reports.
    const ReaderCase<ContactFields> cases[] = {
        {R"({})", ContactFields{}},
        {R"({"given_name": ""})", with_given_name("")},
        {R"({"given_name": null, "notes": null, "birthday": null})", ContactFields{}},
        {R"({"given_name": 5})", message("invalid type: integer `5`, expected a string")},
        {R"({"emails": [{"address": "x"}]})", with_emails({{"x", std::nullopt}})},
        {R"({"emails": [["x", null]]})", with_emails({{"x", std::nullopt}})},
        {R"({"emails": [["x", "N"], {"name": "M", "address": "y"}]})", with_emails({{"x", "N"}, {"y", "M"}})},
        {R"({"emails": [{"name": "N"}]})", message("missing field `address`")},
        {R"({"emails": [["x"]]})", message("invalid length 1, expected struct ContactEmail with 2 elements")},
        {R"({"emails": [["x", null, 1]]})", message("invalid length 3, expected fewer elements in array")},
        {R"({"emails": ["x"]})", message(R"(invalid type: string "x", expected struct ContactEmail)")},
        {R"({"emails": {"address": "x"}})", message("invalid type: map, expected a sequence")},
        {R"({"emails": null})", message("invalid type: null, expected a sequence")},
        {R"({"business_phones": ["1", "2"]})", with_business_phones({"1", "2"})},
        {R"({"business_phones": "1"})", message(R"(invalid type: string "1", expected a sequence)")},
        {R"({"business_phones": [1]})", message("invalid type: integer `1`, expected a string")},
        {R"({"home_phones": null})", message("invalid type: null, expected a sequence")},
        {R"({"birthday": "2024-02-29"})", with_birthday({2024, 2, 29})},
        {R"({"birthday": "2023-02-29"})", message("input is out of range")},
        {R"({"birthday": ""})", message("premature end of input")},
        {R"({"birthday": "2024-02-29T00:00:00Z"})", message("trailing input")},
        {R"({"birthday": 20240229})", message("invalid type: integer `20240229`, expected a formatted date string")},
        // Keys are visited in byte order, so the first failing key in that order is reported.
        {R"({"surname": 1, "company": 2})", message("invalid type: integer `2`, expected a string")},
        {R"([null, null, null, [], null, [], [], null, null, null, null])", ContactFields{}},
        {R"([])", message("invalid length 0, expected struct ContactFields with 11 elements")},
        {R"([null, null, null])", message("invalid length 4, expected struct ContactFields with 11 elements")},
        {R"([null, null, null, [], null])", message("invalid length 7, expected struct ContactFields with 11 elements")},
        {R"([null, null, null, [], null, [], [], null, null, null])",
         message("invalid length 10, expected struct ContactFields with 11 elements")},
        {R"([null, null, null, [], null, [], [], null, null, null, null, null])",
         message("invalid length 12, expected fewer elements in array")},
        {R"("Anna")", message(R"(invalid type: string "Anna", expected struct ContactFields)")},
    };
    // The reader is passed as a function, so each case runs through the same call that production
    // code uses.
    expect_table(cases, core::read_json_value<ContactFields>);
}

// Keys that belong to the stored row and not to the fields, such as the id and remote id, are
// passed over without error.
TEST(ContactFieldsReader, WrittenContactReadsBackAsItsFields) {
    // The front end may pass a contact object from the address book unchanged as `fields`.
    const auto contact = nlohmann::json::parse(
        R"({"id":4,"account_id":"0b1c2d3e-4f50-4617-8899-aabbccddeeff","remote_id":"people/c1","name":"Anna Berg",)"
        R"("given_name":"Anna","surname":"Berg","display_name":null,"emails":[{"address":"a@b.de","name":null}],)"
        R"("mobile_phone":"+49 1","business_phones":["2","3"],"home_phones":[],"company":"Firma",)"
        R"("job_title":null,"birthday":"1980-02-29","notes":"n"})");
    // The address book's own key order differs from the reader's, so this also shows that reading
    // by key does not depend on order.
    const auto fields = core::read_json_value<ContactFields>(contact);
    ASSERT_TRUE(fields.has_value()) << fields.error().message;
    EXPECT_EQ(fields->given_name, "Anna");
    EXPECT_EQ(fields->surname, "Berg");
    // An explicit null for an optional text reads back as nullopt, the same as a missing key.
    EXPECT_EQ(fields->display_name, std::nullopt);
    // An email whose name is null reads with an empty optional name.
    EXPECT_EQ(fields->emails, (std::vector<ContactEmail>{{"a@b.de", std::nullopt}}));
    EXPECT_EQ(fields->mobile_phone, "+49 1");
    EXPECT_EQ(fields->business_phones, (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(fields->home_phones.empty());
    EXPECT_EQ(fields->company, "Firma");
    // A leap day in a leap year is accepted, whereas the table above refuses the same day in a
    // non-leap year.
    EXPECT_EQ(fields->birthday, (core::CalendarDate{1980, 2, 29}));
    EXPECT_EQ(fields->notes, "n");
}

// A missing kind falls back to required and a missing response to none, but an explicit null for
// either is refused. The array form is name, email, kind, response, and it may stop after the
// email.
TEST(AttendeeReader, KindAndResponseDefaultOnlyWhenMissing) {
    const Attendee plain{std::nullopt, "x", AttendeeKind::required, ResponseStatus::none};
    const ReaderCase<Attendee> cases[] = {
        {R"({"email": "x"})", plain},
        {R"([null, "x"])", plain},
        {R"({"name": null, "email": "x", "extra": [1]})", plain},
        {R"([null, "x", "optional"])", Attendee{std::nullopt, "x", AttendeeKind::optional, ResponseStatus::none}},
        {R"(["N", "x", "resource", "declined"])", Attendee{"N", "x", AttendeeKind::resource, ResponseStatus::declined}},
        {R"({"email": "x", "kind": "chair"})",
         message("unknown variant `chair`, expected one of `required`, `optional`, `resource`")},
        {R"({"email": "x", "kind": null})", message("invalid type: null, expected string or map")},
        {R"({"email": "x", "response": null})", message("invalid type: null, expected string or map")},
        {R"({"name": "N"})", message("missing field `email`")},
        {R"({"name": 1})", message("invalid type: integer `1`, expected a string")},
        {R"(["N"])", message("invalid length 1, expected struct Attendee with 4 elements")},
        {R"(["N", "x", "optional", "none", 1])", message("invalid length 5, expected fewer elements in array")},
        {R"("x")", message(R"(invalid type: string "x", expected struct Attendee)")},
    };
    // Extra object keys are ignored, but a fifth array element is refused.
    expect_table(cases, core::read_json_value<Attendee>);
}

// The array form is [name, email]; blank and empty strings are kept as given, and a null email is
// refused because the email is not optional.
TEST(AddressReader, NameFirstInTheArrayForm) {
    const ReaderCase<Address> cases[] = {
        {R"(["N", "x"])", Address{"N", "x"}},
        {R"({"email": "x", "name": null})", Address{std::nullopt, "x"}},
        {R"({"name": "N", "email": "x", "extra": 1})", Address{"N", "x"}},
        {R"({"name": " ", "email": ""})", Address{" ", ""}},
        {R"(["x"])", message("invalid length 1, expected struct Address with 2 elements")},
        {R"(["N", "x", null])", message("invalid length 3, expected fewer elements in array")},
        {R"({"name": "N"})", message("missing field `email`")},
        {R"({"email": null})", message("invalid type: null, expected a string")},
        {R"("x")", message(R"(invalid type: string "x", expected struct Address)")},
    };
    // Runs every Address case through the shared table helper.
    expect_table(cases, core::read_json_value<Address>);
}

}  // namespace
}  // namespace ombrelin::app
