// Speed of the bridge's JSON: the largest results the front end asks for, and the largest argument.

#include "app_bridge/draft.hpp"

#include "mail_core/calendar.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ombrelin::app {
namespace {

core::AccountId bench_account() { return core::parse_uuid("0b1c2d3e-4f50-4617-8899-aabbccddeeff").value(); }

core::Attendee attendee(int i) {
    return {"Teilnehmerin " + std::to_string(i), "person" + std::to_string(i) + "@example.org",
            core::AttendeeKind::required, core::ResponseStatus::accepted};
}

// A week of a busy calendar: about as much text per row as a message list row.
std::vector<core::Event> events_page(int count) {
    std::vector<core::Event> events;
    for (int i = 0; i < count; ++i) {
        core::Event event;
        event.id = 1000 + i;
        event.calendar_id = 3;
        event.account_id = bench_account();
        event.remote_id = "AAMkAGI2TG93AAA=" + std::to_string(i);
        event.kind = core::EventKind::occurrence;
        event.subject = "Abstimmung über die Änderungen im Projekt Nummer " + std::to_string(i);
        const std::int64_t start = 1714546800 + std::int64_t{i} * 3600;
        event.time = core::EventTime{core::EventTime::Timed{{start, 0}, {start + 1800, 0}}};
        event.location = "Besprechungsraum Süd";
        event.body = "Bitte die überarbeitete Fassung vorher lesen.\nViele Grüße";
        event.organizer = attendee(0);
        event.attendees = {attendee(1), attendee(2)};
        event.my_response = core::ResponseStatus::accepted;
        event.reminder_minutes = 15;
        events.push_back(std::move(event));
    }
    return events;
}

void write_100_events(benchmark::State& state) {
    const auto events = events_page(100);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = core::write_json(events);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_100_events)->Unit(benchmark::kMicrosecond);

nlohmann::json draft_with_recipients(int count) {
    nlohmann::json to = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        to.push_back({{"name", "Empfänger " + std::to_string(i)}, {"email", "person" + std::to_string(i) + "@example.org"}});
    }
    return {{"account", "0b1c2d3e-4f50-4617-8899-aabbccddeeff"},
            {"to", to},
            {"cc", nlohmann::json::array()},
            {"bcc", nlohmann::json::array()},
            {"subject", "Einladung zum Sommerfest"},
            {"text", std::string(2000, 'x')},
            {"html", nullptr},
            {"in_reply_to", "<a@example.org>"},
            {"references", {"<z@example.org>", "<a@example.org>"}},
            {"attachments", {"/home/u/Einladung.pdf"}}};
}

void read_draft_with_50_recipients(benchmark::State& state) {
    const nlohmann::json draft = draft_with_recipients(50);
    for (auto _ : state) {
        auto result = draft_from_json(draft);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(read_draft_with_50_recipients)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ombrelin::app

BENCHMARK_MAIN();
