// Speed of the bridge's JSON: the largest results the front end asks for, and the largest argument.
// A message page should be written in well under 200 microseconds.
//
// Answers of 80 KB and more outgrow glibc's default mmap threshold, so with default settings a
// run alone pays for fresh pages on every answer; glibc raises the threshold after the first such
// free, which makes later benchmarks of one run look cheaper. Compare one benchmark at a time:
//   ./dev bench bridge_json_bench --benchmark_filter=write_100_messages
// and the same with the environment variable
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=16777216

#include "app_bridge/draft.hpp"
#include "app_bridge/record_writers.hpp"

#include "mail_core/calendar.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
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

// Writes the records as one answer per iteration and reports the answer's size.
template <class Records>
void measure_writing(benchmark::State& state, const Records& records) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = core::write_json(records);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void write_100_events(benchmark::State& state) {
    const auto events = events_page(100);
    measure_writing(state, events);
}
BENCHMARK(write_100_events)->Unit(benchmark::kMicrosecond);

std::string numbered(std::string_view text, int i) { return std::string(text) + std::to_string(i); }

// A page of the inbox as the list shows it: a named sender, a few recipients, a full preview.
std::vector<store::MessageSummary> messages_page(int count) {
    const std::string preview =
        "Guten Tag Frau Müller, anbei wie besprochen die überarbeitete Fassung des Angebots für das dritte "
        "Quartal. Die Änderungen betreffen vor allem die Lieferzeiten und die Staffelpreise ab 500 Stück. Bitte";
    std::vector<store::MessageSummary> page;
    for (int i = 0; i < count; ++i) {
        store::MessageSummary message;
        message.id = 250000 + i;
        message.account_id = bench_account();
        message.folder_id = 4;
        message.thread_id = 90000 + i / 3;
        message.uid = static_cast<std::uint32_t>(81000 + i);
        message.message_id = numbered("CAH7fQ3x=Yk2mP9vLq", i) + "@mail.example.com";
        message.subject = numbered("Re: Angebot für das dritte Quartal – Änderungen Nr. ", i);
        message.from = core::Address{numbered("Bettina Schäfer ", i), numbered("b.schaefer", i) + "@example.com"};
        message.to = {core::Address{"Anna Müller", "anna.mueller@example.org"},
                      core::Address{std::nullopt, "einkauf@example.org"}};
        message.cc = {core::Address{"Vertrieb", "vertrieb@example.com"}};
        message.date = std::chrono::sys_seconds{std::chrono::seconds{1714546800 - std::int64_t{i} * 1800}};
        message.snippet = preview;
        message.flags = core::MessageFlags::from_bits(i % 4 == 0 ? 0 : 1);
        message.has_attachments = i % 5 == 0;
        message.size = static_cast<std::uint32_t>(24000 + i * 37);
        if (i % 3 == 0) message.tags = {2, 5};
        page.push_back(std::move(message));
    }
    return page;
}

void write_100_messages(benchmark::State& state) {
    const auto page = messages_page(100);
    measure_writing(state, page);
}
BENCHMARK(write_100_messages)->Unit(benchmark::kMicrosecond);

store::SidebarData sidebar(int accounts, int folders_per_account) {
    store::SidebarData data;
    for (int a = 0; a < accounts; ++a) {
        store::SidebarAccount entry;
        entry.account.id = bench_account();
        entry.account.id.bytes[0] = static_cast<std::uint8_t>(a);
        entry.account.provider = core::Provider::custom;
        entry.account.address = core::Address{numbered("Anna Müller ", a), numbered("anna", a) + "@example.org"};
        entry.account.username = numbered("anna", a) + "@example.org";
        entry.account.imap = core::ServerConfig{"imap.example.org", 993, core::Security::tls};
        entry.account.smtp = core::ServerConfig{"smtp.example.org", 587, core::Security::start_tls};
        entry.account.color = "#2f7fd8";
        entry.account.signature = "Viele Grüße\nAnna";
        entry.account.sort_order = a;
        for (int f = 0; f < folders_per_account; ++f) {
            store::Folder folder;
            folder.id = a * 1000 + f;
            folder.account_id = entry.account.id;
            folder.path = numbered("Projekte/Kunden/Größere Vorgänge ", f);
            folder.name = numbered("Größere Vorgänge ", f);
            folder.role = f == 0 ? core::FolderRole::inbox : core::FolderRole::other;
            folder.uidvalidity = 1700000000U + static_cast<std::uint32_t>(f);
            folder.uidnext = 4000U + static_cast<std::uint32_t>(f);
            folder.highest_modseq = std::uint64_t{912345678901} + static_cast<std::uint64_t>(f);
            folder.unread = static_cast<std::uint32_t>(f % 7);
            folder.total = static_cast<std::uint32_t>(1000 + f);
            entry.folders.push_back(std::move(folder));
        }
        entry.inbox_unread = 3;
        data.accounts.push_back(std::move(entry));
    }
    data.unified_unread = 30;
    data.flagged = 12;
    return data;
}

void write_sidebar_10_accounts_50_folders(benchmark::State& state) {
    const auto data = sidebar(10, 50);
    measure_writing(state, data);
}
BENCHMARK(write_sidebar_10_accounts_50_folders)->Unit(benchmark::kMicrosecond);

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
