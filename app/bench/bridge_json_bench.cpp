// Speed of the bridge's JSON: the largest results the front end asks for, and the largest argument.
// A message page should be written in well under 200 microseconds.
//
// Answers of 80 KB and more outgrow glibc's default mmap threshold, so with default settings a
// run alone pays for fresh pages on every answer; glibc raises the threshold after the first such
// free, which makes later benchmarks of one run look cheaper. Compare one benchmark at a time:
//   ./dev bench bridge_json_bench --benchmark_filter=write_100_messages
// and the same with the environment variable
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=16777216

#include "bridge_pages.hpp"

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

using bench::events_page;
using bench::messages_page;
using bench::sidebar;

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

void write_100_messages(benchmark::State& state) {
    const auto page = messages_page(100);
    measure_writing(state, page);
}
BENCHMARK(write_100_messages)->Unit(benchmark::kMicrosecond);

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
