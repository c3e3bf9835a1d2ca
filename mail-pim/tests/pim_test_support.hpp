/*
 * All fakes share one server certificate from a single CA made on first use, and settings_for aims
 * every API base of a client at one fake origin, so one fake can answer Graph and Google clients
 * alike. Helpers that read text throw or call value(), so malformed test input fails the test at
 * once instead of producing an empty value. expect_events runs a reader over a table of items
 * built from per-row members and compares each result with the base event as the row alters it.
 */
#pragma once
// What the provider tests share: the test CA with a server certificate, clients pointed at the
// fakes, JSON parsing, and readable printing of the records in failure messages.

#include "mail_pim/client.hpp"
#include "mail_pim/records.hpp"

#include "mail_core/calendar.hpp"
#include "mail_core/contact.hpp"
#include "mail_core/event_input.hpp"
#include "mail_core/json_reader.hpp"
#include "mail_core/remote_event.hpp"

#include <ombrelin_testing/fake_web_apis.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrelin::pim::test {

struct Certificates {
    // Members are built in declaration order: the directory, then the CA inside it, then the
    // certificate that CA issues; each one needs the one before it.
    testing::TempDir dir{"ombrelin-pim"};
    testing::TestCa ca{dir.path()};
    testing::ServerCertificate server = ca.issue();
};

inline Certificates& certificates() {
    // A function-local static, built on the first call and shared by every test in the process, so
    // the CA and certificate are made only once.
    static Certificates shared;
    return shared;
}

inline PimSettings settings_for(const std::string& origin) {
    PimSettings settings;
    settings.graph_base = origin + std::string(testing::FakeGraph::base_path);
    settings.calendar_base = origin + std::string(testing::FakeGoogle::calendar_path);
    settings.people_base = origin + std::string(testing::FakeGoogle::people_path);
    // Clients trust only this CA, which issued the certificate the fakes serve.
    settings.ca_file = certificates().ca.certificate();
    settings.total_limit = std::chrono::seconds(20);
    return settings;
}

inline GraphClient graph_client(const testing::FakeWebApi& fake, std::string token = "graph-token") {
    // value() throws if the client cannot be made, which fails the calling test.
    return new_graph_client(std::move(token), settings_for(fake.origin())).value();
}

inline GoogleClient google_client(const testing::FakeWebApi& fake, std::string token = "google-token") {
    return new_google_client(std::move(token), settings_for(fake.origin())).value();
}

inline core::JsonNode json(std::string_view text) {
    auto node = core::parse_json_tree(text);
    // A parse failure throws with the parser's message, so a mistyped test JSON stops the test
    // instead of feeding an empty node to the reader.
    if (!node) throw std::invalid_argument("test JSON: " + node.error().message);
    return std::move(*node);
}

inline core::UtcTime utc(std::string_view rfc3339) { return core::parse_rfc3339(rfc3339).value(); }

inline core::EventTime timed(std::string_view start, std::string_view end) {
    return core::EventTime{core::EventTime::Timed{utc(start), utc(end)}};
}

inline core::EventTime all_day(std::string_view start, std::string_view end) {
    return core::EventTime{core::EventTime::AllDay{core::parse_date(start).value(), core::parse_date(end).value()}};
}

// A row of an event reader's table: members added to a base item (a member given again counts
// with its last value), and how the event differs from the base item's; no change means the
// item yields no event.
using EventChange = std::function<void(core::RemoteEvent&)>;
// unchanged expects the base event as it is, while nothing expects no event at all.
inline const EventChange unchanged = [](core::RemoteEvent&) {};
inline const EventChange nothing = nullptr;

struct EventRow {
    std::string name;
    std::string members;
    EventChange change;
};

template <class Reader, class Item>
void expect_events(const std::vector<EventRow>& rows, Item item, const core::RemoteEvent& base, Reader reader) {
    for (const EventRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<core::RemoteEvent> expected;
        // Without a change the expected value stays empty, so the reader must return no event for
        // that row.
        if (row.change) {
            expected = base;
            row.change(*expected);
        }
        // item turns the row's members into JSON text, which is parsed and then handed to the
        // reader.
        EXPECT_EQ(reader(json(item(row.members))), expected);
    }
}

}  // namespace ombrelin::pim::test

namespace ombrelin::core {

// These overloads sit in each type's own namespace so that googletest finds them by
// argument-dependent lookup when it prints a failed comparison.
inline void PrintTo(const RemoteEvent& event, std::ostream* out) { *out << write_event_json(into_event(event, 0, {})); }
inline void PrintTo(const ContactFields& fields, std::ostream* out) { *out << write_contact_fields_json(fields); }
inline void PrintTo(const CoreError& error, std::ostream* out) { *out << fmt_core_error(error); }

}  // namespace ombrelin::core

namespace ombrelin::pim {

inline void PrintTo(const RemoteContact& contact, std::ostream* out) {
    *out << contact.remote_id << ' ' << core::write_contact_fields_json(contact.fields);
}
// A calendar without a colour prints "-" in its place.
inline void PrintTo(const RemoteCalendar& calendar, std::ostream* out) {
    *out << calendar.remote_id << " '" << calendar.name << "' " << calendar.color.value_or("-") << " edit "
         << calendar.can_edit << " default " << calendar.is_default;
}

}  // namespace ombrelin::pim
