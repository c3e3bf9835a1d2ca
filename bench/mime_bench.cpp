// Parsing a 10 MB message with attachments: summary, full parse and one attachment's bytes.
// The counter peak_per_input is the peak of heap bytes in use during one call divided by the
// message size.
#include "allocation_peak.hpp"
#include "sample_mail.hpp"

#include "mail_core/message.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace ombrelin;

const std::string& sample_message() {
    static const std::string message = bench::message_with_attachments(10 << 20);
    return message;
}

template <typename Work>
void run(benchmark::State& state, Work work) {
    const std::string& raw = sample_message();
    for (auto _ : state) benchmark::DoNotOptimize(work(raw));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
    state.counters["peak_per_input"] =
        static_cast<double>(bench::peak_allocation([&] { benchmark::DoNotOptimize(work(raw)); })) /
        static_cast<double>(raw.size());
}

void parse_summary_10mb(benchmark::State& state) { run(state, [](const std::string& raw) { return core::parse_summary(raw); }); }
BENCHMARK(parse_summary_10mb)->Unit(benchmark::kMillisecond);

void parse_full_message_10mb(benchmark::State& state) {
    run(state, [](const std::string& raw) { return core::parse_full_message(raw); });
}
BENCHMARK(parse_full_message_10mb)->Unit(benchmark::kMillisecond);

void attachment_bytes_10mb(benchmark::State& state) {
    run(state, [](const std::string& raw) { return core::attachment_bytes(raw, 1); });
}
BENCHMARK(attachment_bytes_10mb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
